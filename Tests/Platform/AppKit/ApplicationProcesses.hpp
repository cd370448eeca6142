#pragma once
// What the workspace tests share: bundles around the TinyApp fixture in a temporary folder, opening them, waiting
// for what a started program reports, and ending every program a test started.
#include "Platform/AppKit/LinuxWorkspace.hpp"
#include "Platform/Foundation/PropertyListSerialization.hpp"
#include "Tests/Support/Eventually.hpp"

#include "Tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::testing {

// "key=value" lines of a TinyApp report; a key may repeat ("argument", "open").
using Report = std::multimap<std::string, std::string>;

using platform::eventually;

// Whether the process is gone or at least no unreaped child of this process.
bool isReaped(ProcessIdentifier processIdentifier);

class ApplicationProcesses : public ::testing::Test {
protected:
    void TearDown() override;

    struct BundleSpec {
        std::string name = "Tiny";
        std::optional<std::string> identifier = "dev.brennick.tests.Tiny";
        std::string executableName = "tinyapp";
        PropertyListSerialization::Format format = PropertyListSerialization::Format::xml;
        bool writeInfoPlist = true;
        bool copyExecutable = true;
    };

    // `<folder>/<name>.app` holding a copy of TinyApp under the executable name.
    URL makeBundle(const BundleSpec& spec);
    void writeInfoPlist(const URL& bundle, const PropertyListDictionary& info,
                        PropertyListSerialization::Format format = PropertyListSerialization::Format::xml);

    // Opens through the completion-handler form and remembers the record, so TearDown ends it. Rethrows the open's
    // error.
    std::shared_ptr<RunningApplication> open(const URL& bundle, OpenConfiguration configuration = {});
    // The same for a new instance that writes its report to the returned path.
    std::shared_ptr<RunningApplication> openReporting(const URL& bundle, std::string& reportPath,
                                                      std::vector<std::string> moreArguments = {});
    Report waitForReport(const std::string& path);

    std::shared_ptr<RunningApplication> findRunning(ProcessIdentifier processIdentifier);

    TemporaryDirectory folder_{"quillon-apps"};
    LinuxWorkspace workspace_;
    std::vector<std::shared_ptr<RunningApplication>> started_;
    int reports_ = 0;
};

} // namespace platform::testing
