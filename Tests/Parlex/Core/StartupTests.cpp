// Start-up: the bundle identifier base read from the extension service application beside the main bundle, and
// start-up itself in this process, serving the name on a runtime folder of the test's own.
#include "Parlex/Sources/ExtensionServiceBundle.hpp"
#include "Parlex/Sources/Program.hpp"
#include "Platform/Foundation/PropertyListSerialization.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Tests/Parlex/Core/ParlexTestSupport.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <variant>

namespace parlex::test {
namespace {

namespace fs = std::filesystem;
using platform::PropertyListDictionary;
using platform::PropertyListSerialization;
using testing::ElementsAre;
using testing::HasSubstr;

// A main bundle folder, with or without the extension service application inside it.
class MainBundleFolder {
public:
    platform::URL url() const { return platform::URL::fileURLWithPath(folder_.path()); }

    // The Contents folder of the service application beside the main bundle, where its Info.plist
    // goes.
    fs::path contents() const { return fs::path(folder_.path()) / "Quillon Extension.app" / "Contents"; }

    void writeInfo(const PropertyListDictionary& info,
                   PropertyListSerialization::Format format = PropertyListSerialization::Format::xml) const {
        writeRaw(PropertyListSerialization::data(platform::PropertyListValue(info), format));
    }
    // Creates the folders first. Binary mode writes binary property lists byte for byte.
    void writeRaw(const std::string& bytes) const {
        fs::create_directories(contents());
        std::ofstream(contents() / "Info.plist", std::ios::binary) << bytes;
    }

private:
    platform::TemporaryDirectory folder_{"parlex-bundle"};
};

// `name` becomes the generated test's suffix through the naming lambda below.
struct BaseCase {
    const char* name;
    std::function<void(const MainBundleFolder&)> arrange;
    std::string expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const BaseCase& value, std::ostream* out) {
    *out << value.name;
}

class BundleIdentifierBaseTest : public testing::TestWithParam<BaseCase> {};

TEST_P(BundleIdentifierBaseTest, ComesFromTheApplicationBesideTheMainBundle) {
    MainBundleFolder folder;
    GetParam().arrange(folder);
    EXPECT_EQ(ExtensionServiceBundle::bundleIdentifierBase(folder.url()), GetParam().expected);
}

// Expected whenever the application, its Info.plist or a string entry is missing, or the file
// cannot be parsed. An empty string entry is kept as is.
const std::string fallback = "dev.brennick.QuillonForXcode";

INSTANTIATE_TEST_SUITE_P(
    Cases, BundleIdentifierBaseTest,
    testing::Values(
        BaseCase{"XmlText",
                 [](const MainBundleFolder& f) {
                     f.writeInfo({{"BUNDLE_IDENTIFIER_BASE", "com.example.A"}});
                 },
                 "com.example.A"},
        BaseCase{"BinaryText",
                 [](const MainBundleFolder& f) {
                     // Binary format and an extra key: only the one entry matters.
                     f.writeInfo({{"BUNDLE_IDENTIFIER_BASE", "com.example.B"}, {"CFBundleIdentifier", "x"}},
                                 PropertyListSerialization::Format::binary);
                 },
                 "com.example.B"},
        BaseCase{"EmptyText",
                 [](const MainBundleFolder& f) {
                     f.writeInfo({{"BUNDLE_IDENTIFIER_BASE", ""}});
                 },
                 ""},
        BaseCase{"NoApplication", [](const MainBundleFolder&) {}, fallback},
        BaseCase{"NoInfoPlist", [](const MainBundleFolder& f) { fs::create_directories(f.contents()); }, fallback},
        BaseCase{"NoEntry",
                 [](const MainBundleFolder& f) {
                     f.writeInfo({{"CFBundleIdentifier", "x"}});
                 },
                 fallback},
        BaseCase{"Number",
                 [](const MainBundleFolder& f) {
                     // Number, boolean and array values all give the fallback, even an array
                     // holding a string.
                     f.writeInfo({{"BUNDLE_IDENTIFIER_BASE", 42}});
                 },
                 fallback},
        BaseCase{"Boolean",
                 [](const MainBundleFolder& f) {
                     f.writeInfo({{"BUNDLE_IDENTIFIER_BASE", true}});
                 },
                 fallback},
        BaseCase{"Array",
                 [](const MainBundleFolder& f) {
                     f.writeInfo({{"BUNDLE_IDENTIFIER_BASE", platform::PropertyListArray{"com.example.C"}}});
                 },
                 fallback},
        BaseCase{"Corrupt", [](const MainBundleFolder& f) { f.writeRaw("<plist><dict><key>BUNDLE_"); }, fallback},
        // A folder where the file should be cannot be read, whoever runs the test.
        BaseCase{"Unreadable", [](const MainBundleFolder& f) { fs::create_directories(f.contents() / "Info.plist"); },
                 fallback}),
    [](const testing::TestParamInfo<BaseCase>& info) { return info.param.name; });

// The service name is the base plus ".Parlex" and the application identifier is the base plus
// ".ExtensionService". An empty base keeps the leading dot, and the application URL is the folder
// plus the application's name.
TEST(ExtensionServiceBundleTest, FormsTheNamesFromTheBase) {
    EXPECT_EQ(ExtensionServiceBundle::machServiceName("com.example"), "com.example.Parlex");
    EXPECT_EQ(ExtensionServiceBundle::machServiceName(""), ".Parlex");
    EXPECT_EQ(ExtensionServiceBundle::applicationIdentifier("com.example"), "com.example.ExtensionService");
    EXPECT_EQ(ExtensionServiceBundle::applicationURL(platform::URL::fileURLWithPath("/a/b")).path(),
              "/a/b/Quillon Extension.app");
}

// Service names live in $XDG_RUNTIME_DIR/xpc: each test gets a folder of its own.
class StartupTest : public ParlexTest {
protected:
    // Saves any previous value so the destructor can put it back; the third argument 1 overwrites
    // it.
    StartupTest() {
        if (const char* previous = std::getenv("XDG_RUNTIME_DIR")) {
            previousRuntime_ = previous;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    // The listeners are invalidated in the body, while `runtime_` and its folder still exist;
    // members are destroyed only after the body.
    ~StartupTest() override {
        for (const auto& objects : started) {
            objects->serviceListener->invalidate();
        }
        if (previousRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", previousRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    // A failed start yields null, with the exit recorded by the fake terminator. A successful one
    // is kept in `started` so its objects live until the fixture ends.
    Program::Objects* start() {
        auto objects = Program::start(bundle.url(), application, surroundings);
        if (!objects) {
            return nullptr;
        }
        started.push_back(std::move(objects));
        return started.back().get();
    }

    // A served name shows as an entry of that name under the runtime folder's `xpc` folder.
    bool serves(const std::string& name) const { return fs::exists(fs::path(runtime_.path()) / "xpc" / name); }

    MainBundleFolder bundle;
    platform::MainQueue queue;
    platform::Application application{queue};
    std::vector<std::unique_ptr<Program::Objects>> started;

private:
    platform::TemporaryDirectory runtime_{"parlex-run"};
    std::optional<std::string> previousRuntime_;
};

// Start-up logs one line and records no exit. The shared event handler is not made yet, since no
// client has connected.
TEST_F(StartupTest, ServesTheNameOfTheBaseAndSaysSoOnce) {
    bundle.writeInfo({{"BUNDLE_IDENTIFIER_BASE", "dev.brennick.startup"}});

    const Program::Objects* objects = start();

    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->bundleIdentifierBase, "dev.brennick.startup");
    EXPECT_EQ(objects->machServiceName, "dev.brennick.startup.Parlex");
    EXPECT_TRUE(serves("dev.brennick.startup.Parlex"));
    EXPECT_EQ(application.delegate(), objects->appDelegate);
    EXPECT_EQ(objects->app, &application);
    EXPECT_THAT(messages(), ElementsAre("Parlex started"));
    EXPECT_TRUE(allInfo());
    EXPECT_FALSE(objects->sharedEventHandler->isMade());
    EXPECT_TRUE(terminator.terminations().empty());
}

// No Info.plist is written, so start-up uses the fallback base. The call sends a fresh endpoint,
// and either the error handler or the reply settles the promise, so waiting on it tells which one
// ran.
TEST_F(StartupTest, AClientOfTheNameReachesTheHandlerThatStartUpPrepared) {
    const Program::Objects* objects = start(); // no application: the default base
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->machServiceName, "dev.brennick.QuillonForXcode.Parlex");

    const auto client = platform::xpc::Connection::machService(objects->machServiceName);
    client.setRemoteObjectInterface(xpcshared::ParlexXPCServiceProtocol::interface());
    client.resume();
    std::promise<bool> replied;
    client.remoteObjectProxyWithErrorHandler([&](const platform::NSErrorValue&) { replied.set_value(false); })
        .call(xpcshared::ParlexXPCServiceProtocol::updateServiceEndpointSelector, {makeEndpoint()},
              [&](platform::xpc::Arguments) { replied.set_value(true); });
    auto answer = replied.get_future();
    ASSERT_EQ(answer.wait_for(platform::test::safetyNet), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    // The handler is made only once the first connection is accepted.
    EXPECT_TRUE(objects->sharedEventHandler->isMade());
    EXPECT_THAT(messages(), ElementsAre("Parlex started", "Accepted new connection."));
    client.invalidate();
}

// Records, as each "Parlex started" is logged, whether the service takes connections already. Start-up runs on the
// test's thread, and so does this sink.
class StartOrderSink final : public platform::UnifiedLogSink {
public:
    // `serving_` is asked at the moment the line is logged, not afterwards.
    explicit StartOrderSink(std::function<bool()> serving) : serving_(std::move(serving)) {}
    void log(const platform::OSLogEntry& entry) noexcept override {
        if (entry.message == "Parlex started") {
            servingWhenStarted.push_back(serving_());
        }
    }
    void signpost(const platform::OSSignpostEntry&) noexcept override {}
    bool signpostsEnabled() const noexcept override { return false; }

    std::vector<bool> servingWhenStarted;

private:
    std::function<bool()> serving_;
};

// A logger of its own sends lines to the probe but shares the fixture's writer and environment, so
// only the sink differs from a normal start.
TEST_F(StartupTest, ParlexStartedIsLoggedOnlyOnceTheListenerIsResumed) {
    bundle.writeInfo({{"BUNDLE_IDENTIFIER_BASE", "dev.brennick.order"}});
    const auto probe = std::make_shared<StartOrderSink>([this] { return serves("dev.brennick.order.Parlex"); });
    const logger::Logger ordered(base, "Parlex", probe, writer, "UTC");

    // The objects are moved into `started` below, so the destructor invalidates their listener.
    auto objects = Program::start(bundle.url(), application,
                                  Surroundings{.environment = surroundings.environment, .logger = ordered});

    ASSERT_NE(objects, nullptr);
    started.push_back(std::move(objects));
    EXPECT_EQ(probe->servingWhenStarted, std::vector<bool>{true}) << "logged once, with the name already served";
}

// An empty base is not replaced by the fallback: the bare ".Parlex" name is served.
TEST_F(StartupTest, AnEmptyBaseServesTheBareSuffix) {
    bundle.writeInfo({{"BUNDLE_IDENTIFIER_BASE", ""}});
    const Program::Objects* objects = start();
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->machServiceName, ".Parlex");
    EXPECT_TRUE(serves(".Parlex"));
}

// The second start finds the name taken. It returns null and records exit status 1. The sink then
// holds only the first start's line and one error naming the service. The same message goes to
// standard error with a "parlex: " prefix, and the first start keeps serving the name.
TEST_F(StartupTest, ASecondStartOnAServedNameLogsWhyAndEndsWithStatusOne) {
    bundle.writeInfo({{"BUNDLE_IDENTIFIER_BASE", "dev.brennick.twice"}});
    ASSERT_NE(start(), nullptr);

    testing::internal::CaptureStderr();
    const Program::Objects* second = start();
    const std::string standardError = testing::internal::GetCapturedStderr();

    EXPECT_EQ(second, nullptr);
    EXPECT_THAT(terminator.terminations(), ElementsAre(1));
    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 2u) << "no second \"Parlex started\"";
    EXPECT_EQ(entries[1].type, platform::OSLogType::error);
    EXPECT_THAT(entries[1].message, HasSubstr("dev.brennick.twice.Parlex"));
    EXPECT_THAT(entries[1].message, HasSubstr("held by another process"));
    EXPECT_EQ(standardError, "parlex: " + entries[1].message + "\n");
    EXPECT_TRUE(serves("dev.brennick.twice.Parlex")) << "the first keeps its name";
}

} // namespace
} // namespace parlex::test
