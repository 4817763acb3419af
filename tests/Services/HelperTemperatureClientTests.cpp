/*
 * Tests PrivilegedSMCHelperService, which checks a helper file, runs it with a time-out and parses
 * its JSON into temperature rows. Fixture scripts are copied into a HelperSandbox, and clientFor
 * trusts the test user as owner so those copies pass the file check. The ok.sh fixture records its
 * request in com.pylonix.helper.calls beside it, which lets the tests prove that an unusable
 * helper was never started.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "Services/HelperTestSupport.h"
#include "Services/PrivilegedSMCHelperService.h"

using namespace pylonix;
using pylonix::testing::HelperSandbox;

namespace {
// Long enough for a script to start on a loaded machine.
PrivilegedSMCHelperService clientFor(const std::string& path, double timeout = 10.0) {
    return PrivilegedSMCHelperService{.helperPath = path, .timeout = timeout, .trustedOwnerUserID = ::getuid()};
}
}  // namespace

// The helper is run with the request read-temperatures-json, and its rows come back in its own
// order.
TEST(PrivilegedSMCHelperService, ReturnsTheHelpersListUnchanged) {
    HelperSandbox sandbox;
    const auto client = clientFor(sandbox.add("ok.sh"));
    EXPECT_TRUE(client.isAvailable());
    const std::vector<TemperatureSensor> expected{{"TC0P", "CPU Proximity", 51.5},
                                                  {"Tp09", "CPU Efficiency Core 1", 47.25}};
    EXPECT_EQ(client.readTemperatures(), expected);
    EXPECT_EQ(sandbox.read("com.pylonix.helper.calls"), "read-temperatures-json\n");
}

// Readings outside the plausible range are dropped, while 149.9 is kept.
TEST(PrivilegedSMCHelperService, DropsReadingsNoSensorCanGive) {
    HelperSandbox sandbox;
    const auto client = clientFor(sandbox.add("implausible-temperatures.sh"));
    const std::vector<TemperatureSensor> expected{{"T1", "CPU", 48.5}, {"T5", "Hot", 149.9}};
    EXPECT_EQ(client.readTemperatures(), expected);
}

// The first six helpers pass the file check but fail at run time. The last two fail the check
// itself, so isAvailable is false and nothing runs.
TEST(PrivilegedSMCHelperService, EveryFailureGivesAnEmptyList) {
    struct Case {
        const char* what;
        const char* fixture;
        mode_t mode;
        bool available;
    };
    const Case cases[] = {
        {"text that is not JSON", "bad-json.sh", 0755, true},
        {"no output", "silent.sh", 0755, true},
        {"a status reply instead of an array", "status-without-path.sh", 0755, true},
        {"valid JSON but exit status 2", "fails-with-message.sh", 0755, true},
        {"exit status 3", "fails-silently.sh", 0755, true},
        {"never finishes", "hangs.sh", 0755, true},
        {"not executable", "ok.sh", 0644, false},
        {"writable by the group", "ok.sh", 0775, false},
    };
    for (const auto& c : cases) {
        HelperSandbox sandbox;
        // A hanging helper gives nothing whenever it is cut off: a short time-out keeps the test quick.
        const double timeout = std::string(c.fixture) == "hangs.sh" ? 0.3 : 10.0;
        const auto client = clientFor(sandbox.add(c.fixture, "com.pylonix.helper", c.mode), timeout);
        EXPECT_EQ(client.isAvailable(), c.available) << c.what;
        EXPECT_TRUE(client.readTemperatures().empty()) << c.what;
        EXPECT_FALSE(sandbox.exists("com.pylonix.helper.calls")) << c.what << ": an unusable helper was run";
    }
}

// The lambda holds client and stop by reference, which stays valid because the future is waited on
// before they go out of scope. The 10-second bound is far below the 600-second time-out, so only
// the stop can make the run ready in time.
TEST(PrivilegedSMCHelperService, AStopEndsAHangingRun) {
    HelperSandbox sandbox;
    const auto client = clientFor(sandbox.add("hangs.sh"), 600);  // only the stop can end it in time
    std::stop_source stop;
    auto reading = std::async(std::launch::async, [&] { return client.readTemperatures(stop.get_token()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(reading.get().empty());
}

// A path with nothing at it and a helper owned by another uid both give an empty list without a
// run.
TEST(PrivilegedSMCHelperService, MissingOrForeignHelperIsNeverRun) {
    HelperSandbox sandbox;
    EXPECT_TRUE(clientFor(sandbox.path("com.pylonix.helper")).readTemperatures().empty());

    const std::string helper = sandbox.add("ok.sh");
    auto foreign = clientFor(helper);
    foreign.trustedOwnerUserID = ::getuid() + 1;
    EXPECT_FALSE(foreign.isAvailable());
    EXPECT_TRUE(foreign.readTemperatures().empty());
    EXPECT_FALSE(sandbox.exists("com.pylonix.helper.calls"));
}

// A default client points at the installed path, trusts only uid 0 and has a positive time-out.
// helperPathUnder with "/" must give that same path, with no doubled slash.
TEST(PrivilegedSMCHelperService, DefaultsToTheInstalledHelperAsRoot) {
    const PrivilegedSMCHelperService client;
    EXPECT_EQ(client.helperPath, "/usr/local/libexec/pylonix/pylonix-helper");
    // Readers over a fixture tree look inside the tree, never at the real helper.
    EXPECT_EQ(PrivilegedSMCHelperService::helperPathUnder("/tmp/tree"), "/tmp/tree/usr/local/libexec/pylonix/pylonix-helper");
    EXPECT_EQ(PrivilegedSMCHelperService::helperPathUnder("/"), client.helperPath);
    EXPECT_EQ(client.trustedOwnerUserID, 0u);
    EXPECT_GT(client.timeout, 0);
}
