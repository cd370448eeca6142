#include "Helper/Commands/Helper.hpp"

#include "Platform/Runtime/Error.hpp"

#include <CLI/CLI.hpp>

#include <exception>
#include <ostream>

namespace helper {

namespace {

int reportRunError(std::ostream& err, const std::string& description) {
    err << "Error: " << description << '\n' << std::flush;
    return 1;
}

} // namespace

int Helper::main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 const ReloadLaunchAgent::Surroundings& surroundings) {
    CLI::App app("Helper CLI for Brennick for Xcode", "helper");
    app.require_subcommand(0, 1);
    // The parser's message, then the help of the command that was being read, which starts with its usage.
    app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
        return "Error: " + std::string(error.what()) + "\n" + failed->help();
    });

    ReloadLaunchAgent reloadLaunchAgent;
    CLI::App* reload = app.add_subcommand("reload-launch-agent", "Reload the launch agent");
    reload
        ->add_option("--service-identifier", reloadLaunchAgent.serviceIdentifier,
                     "The service identifier of the service.")
        ->required()
        ->type_name("<service-identifier>");

    try {
        // CLI11 consumes its argument vector from the back.
        app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    } catch (const CLI::ParseError& error) {
        // Asking for help is a ParseError too, one that CLI11 reports as a success.
        return app.exit(error, out, err) == static_cast<int>(CLI::ExitCodes::Success) ? 0 : usageErrorStatus;
    }

    if (!reload->parsed()) {
        out << app.help() << std::flush;
        return 0;
    }
    try {
        reloadLaunchAgent.run(surroundings);
    } catch (const platform::Error& error) {
        return reportRunError(err, error.localizedDescription());
    } catch (const std::exception& error) {
        return reportRunError(err, error.what());
    }
    return 0;
}

} // namespace helper
