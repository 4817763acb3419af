/*
 * Tests how ProTelemetryService reports a helper's status, reads telemetry snapshots from it and
 * installs it. Each test builds a HelperSandbox holding fixture scripts and points a service at it
 * through serviceFor, which trusts the current user as owner so that files the test creates can
 * pass the ownership check. Results are compared as whole structs. The sandbox's
 * "com.pylonix.helper.calls" file shows which verb a helper was run with, and its absence shows
 * that an untrusted helper was never started. The install tests swap in fake elevation and install
 * programs and read back the arguments the elevation fixture recorded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Services/HelperTestSupport.h"
#include "Services/ProTelemetryService.h"

using namespace pylonix;
using pylonix::testing::HelperSandbox;

namespace {

// Time-outs long enough for a script to start on a loaded machine; the
// helpers that hang get a shorter one (`hangingTimeout`) to keep tests quick.
constexpr double hangingTimeout = 2.0;

// Sets the trusted owner to the running user's uid, so an unprivileged test run still passes the
// ownership check. The status and telemetry timeouts share one value, 10 s unless a caller passes
// another.
ProTelemetryService serviceFor(const std::string& helperPath, double timeout = 10.0) {
    return ProTelemetryService{.helperPath = helperPath,
                               .trustedOwnerUserID = ::getuid(),
                               .statusTimeout = timeout,
                               .telemetryTimeout = timeout};
}

// Only "hangs.sh" gets the short timeout. The null check comes first because the "no helper" case
// passes a null fixture, and strcmp must not see a null pointer.
double timeoutFor(const char* fixture) {
    return fixture && std::strcmp(fixture, "hangs.sh") == 0 ? hangingTimeout : 10.0;
}

// Keeps only the pieces that end in a NUL, so trailing text after the last NUL is dropped. For
// example, "a\0b c\0" gives {"a", "b c"}, and empty text gives an empty vector. Splitting on NUL
// keeps arguments that contain spaces or quotes whole.
std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

// Checks the fields every failed read must carry. The sampledAt bounds show that a placeholder is
// stamped with the time of the read and is not taken from any helper output.
void expectPlaceholder(const ProTelemetrySnapshot& snapshot, Date before, const std::string& what) {
    EXPECT_FALSE(snapshot.isAvailable) << what;
    // A failed read has no source, and names no other platform's sampler.
    EXPECT_EQ(snapshot.source, "none") << what;
    EXPECT_EQ(snapshot.sampleIntervalMilliseconds, 1000) << what;
    EXPECT_TRUE(snapshot.processes.empty()) << what;
    EXPECT_FALSE(snapshot.cpuPowerWatts || snapshot.gpuPowerWatts || snapshot.anePowerWatts) << what;
    EXPECT_GE(snapshot.sampledAt, before) << what;
    EXPECT_LE(snapshot.sampledAt, currentDate()) << what;
}

}  // namespace

// ---- status ----------------------------------------------------------------

TEST(ProTelemetryServiceStatus, NoFileMeansNotInstalledWithoutRunningAnything) {
    HelperSandbox sandbox;
    const std::string path = sandbox.path("com.pylonix.helper");
    // With no file to stat, the owner and group are -1 and every flag is false. The error is the
    // only text besides the path.
    EXPECT_EQ(serviceFor(path).helperStatus(), (HelperStatus{.isInstalled = false,
                                                            .isExecutable = false,
                                                            .isSetuidRoot = false,
                                                            .ownerUserID = -1,
                                                            .groupID = -1,
                                                            .supportsProTelemetry = false,
                                                            .path = path,
                                                            .error = "Helper is not installed"}));
}

TEST(ProTelemetryServiceStatus, ReadsTheFileAndTakesVersionAndSupportFromTheReply) {
    HelperSandbox sandbox;
    // The setuid bit is set, but the file belongs to whoever runs the test, so it is setuid-root
    // only under root.
    const std::string path = sandbox.add("ok.sh", "com.pylonix.helper", 04755);
    struct stat file {};
    ASSERT_EQ(::lstat(path.c_str(), &file), 0);

    const HelperStatus status = serviceFor(path).helperStatus();
    EXPECT_TRUE(status.isInstalled);
    EXPECT_TRUE(status.isExecutable);
    EXPECT_EQ(status.ownerUserID, ::getuid());
    EXPECT_EQ(status.groupID, file.st_gid);
    EXPECT_EQ(status.isSetuidRoot, ::getuid() == 0);
    EXPECT_EQ(status.installedVersion, "1.4.0");
    EXPECT_TRUE(status.supportsProTelemetry);
    EXPECT_EQ(status.path, path);  // the reply's own "path" is ignored
    EXPECT_FALSE(status.error);
    // Usability follows isSetuidRoot here, because the owner and the permission checks already
    // pass.
    EXPECT_EQ(status.isUsable(), ::getuid() == 0);
    // Exactly one run, with the status verb, shows that the file checks came first and the helper
    // was asked once.
    EXPECT_EQ(sandbox.read("com.pylonix.helper.calls"), "status-json\n");
}

TEST(ProTelemetryServiceStatus, ARootOwnedSetuidHelperIsUsableAndAForeignOneIsNot) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to own the helper as root and as user 501";
    HelperSandbox sandbox;
    const std::string path = sandbox.add("ok.sh", "com.pylonix.helper", 04755);
    // Leaves trustedOwnerUserID at its default, which the defaults test shows is 0, so only a
    // root-owned helper is trusted.
    const ProTelemetryService service{.helperPath = path};  // trusts root only
    EXPECT_TRUE(service.helperStatus().isUsable());

    ASSERT_EQ(::chown(path.c_str(), 501, 20), 0);
    ASSERT_EQ(::chmod(path.c_str(), 04755), 0);  // chown cleared the setuid bit
    const HelperStatus foreign = service.helperStatus();
    EXPECT_TRUE(foreign.isInstalled);
    EXPECT_EQ(foreign.ownerUserID, 501);
    EXPECT_FALSE(foreign.isSetuidRoot);
    EXPECT_FALSE(foreign.isUsable());
    EXPECT_EQ(foreign.error, "Helper is not owned by root");
}

TEST(ProTelemetryServiceStatus, FailedOrUnreadableReplies) {
    struct Case {
        const char* what;
        const char* fixture;
        mode_t mode;
        bool executable;
        std::optional<std::string> error;  // "*" = the start error, whatever its wording
    };
    const Case cases[] = {
        {"invalid JSON, exit 0", "bad-json.sh", 0755, true, std::nullopt},
        {"reply without path", "status-without-path.sh", 0755, true, std::nullopt},
        {"exit 3, silent", "fails-silently.sh", 0755, true, "Helper exited with status 3"},
        {"exit 0, silent", "silent.sh", 0755, true, "Helper exited with status 0"},
        {"exit 2 with a message", "fails-with-message.sh", 0755, true, "sampling failed: powermetrics busy"},
        // Stopped at its deadline: judged like any other run, so its partial output is the text.
        {"hangs", "hangs.sh", 0755, true, "{\"isAvailable\":true,"},
        {"not executable", "ok.sh", 0644, false, "*"},
        {"group-writable", "ok.sh", 0775, true, "Helper is writable by group or others"},
    };
    // Every case has a helper file, so isInstalled holds even when the run fails or never starts.
    for (const auto& c : cases) {
        HelperSandbox sandbox;
        const HelperStatus status =
            serviceFor(sandbox.add(c.fixture, "com.pylonix.helper", c.mode), timeoutFor(c.fixture)).helperStatus();
        EXPECT_TRUE(status.isInstalled) << c.what;
        EXPECT_EQ(status.isExecutable, c.executable) << c.what;
        EXPECT_FALSE(status.installedVersion) << c.what;
        EXPECT_FALSE(status.supportsProTelemetry) << c.what;
        EXPECT_FALSE(status.isUsable()) << c.what;
        // A helper that cannot be executed fails to start instead of exiting. The check only
        // asserts that the message is not an exit-status message, whatever its exact wording.
        if (c.error == "*") {
            ASSERT_TRUE(status.error) << c.what;
            EXPECT_EQ(status.error->find("Helper exited"), std::string::npos) << *status.error;
        } else {
            EXPECT_EQ(status.error, c.error) << c.what;
        }
        // The ok.sh cases would log a call if they ran, so an absent log shows the service refused
        // to start a helper that was not executable or was group-writable.
        EXPECT_FALSE(sandbox.exists("com.pylonix.helper.calls")) << c.what << ": an unusable helper was run";
    }
}

// ---- telemetry ---------------------------------------------------------------

TEST(ProTelemetryServiceSnapshot, ReturnsTheHelpersSampleUnchanged) {
    HelperSandbox sandbox;
    // Runs the helper with the default 10 s timeout. "ok.sh" is also written as the sandbox path
    // the helper is expected at.
    const ProTelemetrySnapshot snapshot = serviceFor(sandbox.add("ok.sh")).readSnapshot();
    const ProTelemetrySnapshot expected{
        .isAvailable = true,
        .source = "powermetrics",
        .sampledAt = *parseIso8601("2026-01-05T09:30:00Z"),
        .sampleIntervalMilliseconds = 1000,
        .processes = {{.pid = 412, .name = "WindowServer", .energyImpact = 38.5, .cpuTimePercent = 12.0},
                      {.pid = -1, .name = "kernel_task", .wakeupsPerSecond = 820, .isAggregate = true}},
        .cpuPowerWatts = 3.25,
        .gpuPowerWatts = 1.5,
    };
    // Equality over the whole struct means no field was added, dropped or rewritten between the
    // helper's JSON and the snapshot.
    EXPECT_EQ(snapshot, expected);
    EXPECT_EQ(sandbox.read("com.pylonix.helper.calls"), "read-pro-telemetry-json\n");
}

TEST(ProTelemetryServiceSnapshot, FailuresGivePlaceholders) {
    struct Case {
        const char* what;
        const char* fixture;  // nullptr: no helper file
        mode_t mode;
        std::string error;
        std::optional<std::string> raw;
    };
    const Case cases[] = {
        {"exit 2 with a message", "fails-with-message.sh", 0755, "sampling failed: powermetrics busy", std::nullopt},
        {"exit 3, silent", "fails-silently.sh", 0755, "Helper exited with status 3", std::nullopt},
        {"exit 0, silent", "silent.sh", 0755, "Helper exited with status 0", std::nullopt},
        {"hangs", "hangs.sh", 0755, "{\"isAvailable\":true,", std::nullopt},
        // Ended at the output limit; the message is its first line, not megabytes of trace.
        {"floods standard error", "floods-and-fails.sh", 0755, "sampling failed: sensor bus stuck", std::nullopt},
        {"no helper", nullptr, 0, "Helper is not installed", std::nullopt},
        {"group-writable", "ok.sh", 0775, "Helper is writable by group or others", std::nullopt},
    };
    for (const auto& c : cases) {
        HelperSandbox sandbox;
        // The "no helper" case passes only the expected path, so the service finds no file there
        // at all.
        const std::string path =
            c.fixture ? sandbox.add(c.fixture, "com.pylonix.helper", c.mode) : sandbox.path("com.pylonix.helper");
        // This is taken before the read, so expectPlaceholder can bound the placeholder's
        // timestamp from both sides.
        const Date before = currentDate();
        const ProTelemetrySnapshot snapshot = serviceFor(path, timeoutFor(c.fixture)).readSnapshot();
        expectPlaceholder(snapshot, before, c.what);
        EXPECT_EQ(snapshot.error, c.error) << c.what;
        EXPECT_EQ(snapshot.rawSampleSummary, c.raw) << c.what;
        EXPECT_FALSE(sandbox.exists("com.pylonix.helper.calls")) << c.what << ": an untrusted helper was run";
    }
}

// A run past its deadline still counts if the helper exits cleanly with a full sample. The hang is
// judged by exit status, not by the clock alone.
TEST(ProTelemetryServiceSnapshot, ARunPastItsDeadlineIsJudgedByItsExitStatus) {
    // Asked to stop after its deadline, this helper exits 0 with a whole sample: that sample counts.
    HelperSandbox sandbox;
    const ProTelemetrySnapshot snapshot =
        serviceFor(sandbox.add("ignores-termination.sh"), hangingTimeout).readSnapshot();
    EXPECT_TRUE(snapshot.isAvailable);
    EXPECT_FALSE(snapshot.error);
    EXPECT_EQ(snapshot.sampledAt, *parseIso8601("2026-01-05T09:30:00Z"));
}

TEST(ProTelemetryServiceSnapshot, ErrorTextsAreTrimmedOfUnicodeSpaceToo) {
    HelperSandbox sandbox;
    const ProTelemetrySnapshot snapshot = serviceFor(sandbox.add("fails-with-unicode-space.sh")).readSnapshot();
    // Only leading and trailing space is trimmed. The non-breaking space inside the message stays
    // as it is.
    EXPECT_EQ(snapshot.error, "busy \xC2\xA0 still");
}

TEST(ProTelemetryServiceSnapshot, UndecodableOutputIsKeptRawForDiagnosis) {
    HelperSandbox sandbox;
    const Date before = currentDate();
    const ProTelemetrySnapshot snapshot = serviceFor(sandbox.add("bad-json.sh")).readSnapshot();
    expectPlaceholder(snapshot, before, "bad JSON");
    // The raw text is kept exactly as the helper wrote it, with its trailing newline, while error
    // texts elsewhere are trimmed.
    EXPECT_EQ(snapshot.rawSampleSummary, "powermetrics: sample not ready\n");  // untrimmed
    ASSERT_TRUE(snapshot.error);
    EXPECT_TRUE(snapshot.error->starts_with("Failed to decode helper telemetry: ")) << *snapshot.error;

    // A well-formed reply to another verb is not a sample either.
    const ProTelemetrySnapshot wrongShape = serviceFor(sandbox.add("status-without-path.sh")).readSnapshot();
    ASSERT_TRUE(wrongShape.error);
    EXPECT_TRUE(wrongShape.error->starts_with("Failed to decode helper telemetry: ")) << *wrongShape.error;
    EXPECT_TRUE(wrongShape.rawSampleSummary && wrongShape.rawSampleSummary->starts_with("{\"isInstalled\""));
}

// ---- installation --------------------------------------------------------------

namespace {

// The helper path sits under the sandbox, so installing never touches a system directory. Both
// tools are replaced by fixtures in the constructor.
struct InstallSetup {
    HelperSandbox sandbox;
    ProTelemetryService service;

    // The service is assigned after the sandbox exists, because every path it holds is built from
    // the sandbox. The member order gives that order.
    explicit InstallSetup(const char* elevationFixture = "fake-elevation.sh") {
        service = serviceFor(sandbox.path("Library/PrivilegedHelperTools/com.pylonix.helper"));
        service.elevationToolPath = sandbox.add(elevationFixture, "bin/elevate");
        service.installProgramPath = sandbox.add("fake-install.sh", "bin/install");
    }
    // The elevation fixture writes its argument vector to "bin/elevation-args". Splitting on NUL
    // restores the exact arguments it received.
    std::vector<std::string> elevationArguments() const { return splitNul(sandbox.read("bin/elevation-args")); }
};

}  // namespace

TEST(ProTelemetryServiceInstall, RunsOneInstallCallUnderTheElevationTool) {
    InstallSetup setup;
    // Quotes, spaces and shell syntax in the path reach the program verbatim.
    const std::string source = setup.sandbox.add("ok.sh", "It's \"the\" app $(touch pwned)/PylonixHelper");

    const HelperInstallResult result = setup.service.installBundledHelper(source);
    // The elevation tool receives the install program and its flags as separate arguments: owner
    // and group root, mode 4755, and "--" before the paths, so a path starting with "-" cannot be
    // read as an option.
    const std::vector<std::string> expectedArguments{
        setup.service.installProgramPath, "-D", "-o", "root", "-g", "root", "-m", "4755", "--", source,
        setup.service.helperPath};
    EXPECT_EQ(setup.elevationArguments(), expectedArguments);
    // Checks both the sandbox and the working directory, because a shell expanding "$(touch
    // pwned)" would create the file relative to wherever it ran.
    EXPECT_FALSE(setup.sandbox.exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    struct stat installed {};
    ASSERT_EQ(::lstat(setup.service.helperPath.c_str(), &installed), 0);
    // The fake install program applied the requested mode, so the copy is setuid even when it is
    // not owned by root.
    EXPECT_EQ(installed.st_mode & 07777, 04755u);
    // Only root can own the copy as root, which the status check demands.
    if (::getuid() == 0)
        EXPECT_EQ(result, (HelperInstallResult{true, "Pro Telemetry helper installed"}));
    else
        EXPECT_EQ(result, (HelperInstallResult{false, "Helper copied, but status check failed: unknown error"}));
}

TEST(ProTelemetryServiceInstall, ACopiedHelperThatFailsItsStatusIsReported) {
    InstallSetup setup;
    // The copy succeeds, but the status check after it runs the copied script, which exits 3. That
    // exit text is appended to the failure message.
    const HelperInstallResult result =
        setup.service.installBundledHelper(setup.sandbox.add("fails-silently.sh", "app/PylonixHelper"));
    EXPECT_EQ(result, (HelperInstallResult{false, "Helper copied, but status check failed: Helper exited with status 3"}));
}

TEST(ProTelemetryServiceInstall, RefusedOrUnavailableAuthorisationIsAFailure) {
    struct Case {
        const char* what;
        const char* elevationFixture;  // nullptr: the tool does not exist
        std::string message;
        bool toolRan;
    };
    const Case cases[] = {
        {"prompt dismissed", "refusing-elevation.sh", "Helper installation failed", true},
        {"not authorised", "unauthorised-elevation.sh", "Error executing command as another user: Not authorized",
         true},
        {"no elevation tool", nullptr, "", false},
    };
    for (const auto& c : cases) {
        InstallSetup setup(c.elevationFixture ? c.elevationFixture : "fake-elevation.sh");
        // Points the tool path at a file that does not exist, so the install fails at launch and
        // the message names the missing path.
        if (!c.elevationFixture) setup.service.elevationToolPath = setup.sandbox.path("bin/missing-tool");
        const HelperInstallResult result =
            setup.service.installBundledHelper(setup.sandbox.add("ok.sh", "app/PylonixHelper"));
        EXPECT_FALSE(result.succeeded) << c.what;
        if (c.elevationFixture)
            EXPECT_EQ(result.message, c.message) << c.what;
        else
            EXPECT_NE(result.message.find("bin/missing-tool"), std::string::npos) << result.message;
        // The argument file exists only if the elevation fixture actually ran, which separates a
        // refused prompt from a tool that never started.
        EXPECT_EQ(setup.sandbox.exists("bin/elevation-args"), c.toolRan) << c.what;
        // No outcome in these cases may leave a helper at the install path.
        EXPECT_FALSE(std::filesystem::exists(setup.service.helperPath)) << c.what;
    }
}

TEST(ProTelemetryServiceInstall, OnlyARegularFileIsInstalled) {
    InstallSetup setup;
    const std::string real = setup.sandbox.add("ok.sh", "app/PylonixHelper");
    std::filesystem::create_symlink(real, setup.sandbox.path("app/link"));
    // Covers a symlink to a valid helper, a directory and a missing path. Each is rejected before
    // elevation, and the message quotes the path it was given.
    for (const std::string& source :
         {setup.sandbox.path("app/link"), setup.sandbox.path("app"), setup.sandbox.path("app/missing")}) {
        const HelperInstallResult result = setup.service.installBundledHelper(source);
        EXPECT_FALSE(result.succeeded) << source;
        EXPECT_NE(result.message.find(source), std::string::npos) << result.message;
        EXPECT_FALSE(setup.sandbox.exists("bin/elevation-args")) << source;
    }
}

TEST(ProTelemetryServiceInstall, DefaultsAreTheSystemsTools) {
    // A default-constructed service, so each expected value here is the struct's own default.
    const ProTelemetryService service;
    EXPECT_EQ(service.helperPath, "/usr/local/libexec/pylonix/pylonix-helper");
    EXPECT_EQ(service.elevationToolPath, "/usr/bin/pkexec");
    EXPECT_EQ(service.installProgramPath, "/usr/bin/install");
    EXPECT_EQ(service.trustedOwnerUserID, 0u);
    EXPECT_STREQ(ProTelemetryService::bundledHelperName, "PylonixHelper");
}
