#pragma once
// A platform environment of fakes for one test.
#include "Platform/AppKit/Environment.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Tests/Support/FakeAccessibilityTrust.hpp"
#include "Tests/Support/FakeMachineModel.hpp"
#include "Tests/Support/FakeProcessTerminator.hpp"
#include "Tests/Support/FakeWorkspace.hpp"
#include "Tests/Support/ManualClock.hpp"
#include "Tests/Support/RecordingTraceSink.hpp"

namespace platform::test {

// The services a test brings itself to a TestEnvironment; null: the fake.
struct OwnServices {
    Clock* clock = nullptr;
    Workspace* workspace = nullptr;
    ProcessTerminator* terminator = nullptr;
    TraceSink* standardOutput = nullptr;
    NotificationCenter* notificationCenter = nullptr;
    NotificationCenter* distributedNotificationCenter = nullptr;
    AccessibilityTrust* accessibilityTrust = nullptr;
    MachineModel* machineModel = nullptr;
};

// Owns a fake of every service of the environment, each a member the test scripts or reads: a hand-driven clock, a
// scripted workspace, a terminator that records, a recording of the trace lines, two in-process centres (the
// distributed one stands in for the user's other processes), a trust query and a machine model that answer as told.
// A test that brings some services of its own (its own clock, a real distributed centre) names them in
// OwnServices; the fakes fill the rest. Must outlive the objects made on its environment; its members are as
// thread-safe as each fake says.
class TestEnvironment {
public:
    Environment environment(const OwnServices& own = {}) {
        return Environment{
            .clock = pick(own.clock, clock),
            .workspace = pick(own.workspace, workspace),
            .terminator = pick(own.terminator, terminator),
            .standardOutput = pick(own.standardOutput, standardOutput),
            .notificationCenter = pick(own.notificationCenter, notificationCenter),
            .distributedNotificationCenter = pick(own.distributedNotificationCenter, distributedNotificationCenter),
            .accessibilityTrust = pick(own.accessibilityTrust, accessibilityTrust),
            .machineModel = pick(own.machineModel, machineModel),
        };
    }

    ManualClock clock;
    FakeWorkspace workspace;
    FakeProcessTerminator terminator;
    RecordingTraceSink standardOutput;
    NotificationCenter notificationCenter;
    NotificationCenter distributedNotificationCenter;
    FakeAccessibilityTrust accessibilityTrust;
    FakeMachineModel machineModel;

private:
    template <typename Service, typename Fake> static Service& pick(Service* own, Fake& fake) {
        return own != nullptr ? *own : fake;
    }
};

} // namespace platform::test
