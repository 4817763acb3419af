// The real app under a real X server with a tray host: start it without
// arguments, click its tray icon, see the popup, ask a second start for the
// dashboard, quit through the menu; bring back a minimised dashboard (under a
// window manager); lose the tray host and get it back. Skips when the X
// tools are missing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <SQLiteCpp/Database.h>

#include "App/PylonixProcess.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Utilities/Date.h"
#include "Utilities/ChildProcess.h"
#include "support/StoreAlone.h"

namespace pylonix::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<std::string> findProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const auto path = fs::path(dir) / name;
        if (::access(path.c_str(), X_OK) == 0) return path.string();
    }
    return std::nullopt;
}

// A program running in the background with its output in a file; ended
// (SIGTERM, then SIGKILL) and reaped when it goes out of scope.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, const fs::path& log, int passFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
        std::vector<std::string> argvStrings{path};
        argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (auto& a : argvStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundProcess() {
        if (pid_ <= 0 || exited_) return;
        ::kill(pid_, SIGTERM);
        if (!waitExit(3s)) {
            ::kill(pid_, SIGKILL);
            waitExit(3s);
        }
    }
    bool started() const { return pid_ > 0; }
    void signal(int number) const { ::kill(pid_, number); }
    // The exit status once it has exited normally within `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::optional<int> status_;
};

struct Extent {
    int width = 0, height = 0;
    bool operator==(const Extent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Extent& size) { return out << size.width << "x" << size.height; }

struct XWindow {
    std::string id, name, instance;
    int width = 0, height = 0, x = 0, y = 0;
};

class TrayAppOnX : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo", "xprop"}) {
            auto path = findProgram(tool);
            if (!path) GTEST_SKIP() << tool << " is not installed (Debian: xvfb trayer xdotool x11-utils)";
            tools_[tool] = *path;
        }
        root_ = fs::temp_directory_path() / ("pylonix-e2e-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "runtime");
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
    }
    void TearDown() override {
        app_.reset();
        trayer_.reset();
        windowManager_.reset();
        xvfb_.reset();
        if (!root_.empty()) fs::remove_all(root_);
    }

    // Starts Xvfb on a display it picks itself (so parallel runs never clash).
    bool startDisplay() {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return false;
        xvfb_.emplace(tools_["Xvfb"], std::vector<std::string>{"-displayfd", "3", "-screen", "0", "1280x800x24",
                                                                "-nolisten", "tcp"},
                      environmentWithChanges({}), root_ / "xvfb.log", pipeFds[1]);
        ::close(pipeFds[1]);
        std::string number;
        pollfd fd{pipeFds[0], POLLIN, 0};
        while (::poll(&fd, 1, 10000) > 0) {
            char c;
            if (::read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(pipeFds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);  // for the X tools run below
        return true;
    }

    std::vector<std::string> environment() const {
        return environmentWithChanges({{"DISPLAY", display_},
                                {"WAYLAND_DISPLAY", std::nullopt},
                                {"HOME", (root_ / "home").string()},
                                {"XDG_CONFIG_HOME", std::nullopt},
                                {"XDG_DATA_HOME", (root_ / "data").string()},
                                {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
                                {"QT_QPA_PLATFORM", std::nullopt},
                                {"QT_SCALE_FACTOR", scale_},
                                // Sanitizer builds: system libraries keep some memory until exit.
                                {"LSAN_OPTIONS", "suppressions=" PYLONIX_FIXTURES_DIR "/lsan-suppressions.txt"}});
    }

    std::string run(const char* tool, const std::vector<std::string>& arguments) {
        ChildProcessOptions options;
        options.timeout = 10s;
        return runChildProcess(tools_[tool], arguments, options).standardOutput;
    }

    // Every window of the tree, as xwininfo lists it.
    std::vector<XWindow> windows() {
        static const std::regex line(
            R"re((0x[0-9a-f]+) "([^"]*)": \("([^"]*)" "[^"]*"\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+))re");
        std::vector<XWindow> found;
        std::istringstream text(run("xwininfo", {"-root", "-tree"}));
        for (std::string l; std::getline(text, l);) {
            std::smatch m;
            if (std::regex_search(l, m, line))
                found.push_back({m[1], m[2], m[3], std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7])});
        }
        return found;
    }
    bool viewable(const std::string& id) {
        return run("xwininfo", {"-id", id}).find("Map State: IsViewable") != std::string::npos;
    }
    std::optional<XWindow> waitForWindow(const std::function<bool(const XWindow&)>& wanted,
                                         std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            for (const auto& w : windows())
                if (wanted(w) && viewable(w.id)) return w;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }
    // Clicks the middle of the window where it is now (a tray host may move
    // its icons while it lays them out).
    void clickAt(const XWindow& w, const char* button) {
        const std::string info = run("xwininfo", {"-id", w.id});
        const auto field = [&](const std::string& name) {
            const auto at = info.find(name + ":");
            return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size() + 1);
        };
        const int x = field("Absolute upper-left X") + field("Width") / 2;
        const int y = field("Absolute upper-left Y") + field("Height") / 2;
        run("xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", button});
    }
    std::string windowList() {
        return run("xwininfo", {"-root", "-tree"});
    }
    std::string log(const char* name) const {
        std::ostringstream text;
        text << std::ifstream(root_ / name).rdbuf();
        return text.str();
    }
    std::string appLog() const { return log("app.log"); }

    // A tray host along the top edge, at the right.
    ::testing::AssertionResult startTrayHost() {
        // Started beside a full parallel test run, the host can take a while.
        // Under openbox its panel was seen, now and then, to stay unmapped for
        // good (the window manager's doing, not the app's): the host is then
        // started again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            trayer_.reset();
            trayer_.emplace(tools_["trayer"],
                            std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "request",
                                                     "--height", "24"},
                            environmentWithChanges({{"DISPLAY", display_}}), root_ / "trayer.log");
            if (waitForWindow([](const XWindow& w) { return w.name == "panel"; }, 15s))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no tray host\n" << log("trayer.log") << windowList();
    }
    static bool isApp(const XWindow& w) { return w.instance == "pylonix"; }
    std::optional<XWindow> waitForIcon() {
        return waitForWindow([&](const XWindow& w) { return isApp(w) && w.width <= 64 && w.y < 24; }, 30s);
    }
    // Starts the app without arguments; its tray icon once shown.
    std::optional<XWindow> startApp(const std::string& program = PYLONIX_BINARY) {
        app_.emplace(program, std::vector<std::string>{}, environment(), root_ / "app.log");
        return waitForIcon();
    }
    // The popup (or the window standing in for the tray): it has the app's
    // plain name and the dropdown's width.
    static bool isPopup(const XWindow& w) { return isApp(w) && w.width >= 280 && w.name == "Pylonix"; }
    std::optional<XWindow> openPopup(const XWindow& icon) {
        // The icon may be mapped a moment before the app handles its clicks:
        // click again then.
        std::optional<XWindow> popup;
        for (int attempt = 0; attempt < 2 && !popup; ++attempt) {
            clickAt(icon, "1");
            popup = waitForWindow(isPopup, 15s);  // sanitizer builds on a busy machine are slow
        }
        return popup;
    }
    bool waitHidden(const std::string& id, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (viewable(id) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        return !viewable(id);
    }
    Extent sizeOf(const std::string& id) {
        const std::string info = run("xwininfo", {"-id", id});
        const auto field = [&](const std::string& name) {
            const auto at = info.find(name + ":");
            return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size() + 1);
        };
        return {field("Width"), field("Height")};
    }

    std::map<std::string, std::string> tools_;
    fs::path root_;
    std::string display_;
    std::optional<std::string> scale_;  // the app's QT_SCALE_FACTOR
    std::optional<BackgroundProcess> xvfb_, windowManager_, trayer_, app_;
};

TEST_F(TrayAppOnX, IconPopupSecondStartAndQuit) {
    ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
    ASSERT_TRUE(startTrayHost());

    const auto icon = startApp();
    ASSERT_TRUE(icon) << "no tray icon; app log:\n" << appLog();

    // A click opens the popup below the icon, inside the screen.
    const auto popup = openPopup(*icon);
    ASSERT_TRUE(popup) << appLog() << windowList();
    EXPECT_GE(popup->y, 24);
    EXPECT_LE(popup->x + popup->width, 1280);

    // A second click on the icon closes it (and does not reopen it); so does
    // Escape.
    clickAt(*icon, "1");
    EXPECT_TRUE(waitHidden(popup->id));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(viewable(popup->id));
    clickAt(*icon, "1");
    ASSERT_TRUE(waitForWindow(isPopup));
    run("xdotool", {"key", "Escape"});
    EXPECT_TRUE(waitHidden(popup->id));

    // A second start hands over to the running app, which shows its dashboard.
    BackgroundProcess second(PYLONIX_BINARY, {}, environment(), root_ / "second.log");
    EXPECT_EQ(second.waitExit(15s), 0);
    EXPECT_TRUE(waitForWindow([&](const XWindow& w) { return isApp(w) && w.name == "Pylonix Dashboard"; }))
        << appLog();

    // Quit from the context menu: its last entry.
    clickAt(*icon, "3");
    ASSERT_TRUE(waitForWindow([&](const XWindow& w) {
        return isApp(w) && w.id != icon->id && w.name != "Pylonix Dashboard" && w.height >= 40 && w.height < 200;
    })) << "no context menu";
    run("xdotool", {"key", "Up", "Return"});
    EXPECT_EQ(app_->waitExit(10s), 0) << appLog();
}

int sampleCount(const fs::path& file) {
    return SQLite::Database(file.string(), SQLite::OPEN_READONLY).execAndGet("SELECT count(*) FROM samples").getInt();
}

// A logout (SIGHUP, then SIGTERM) ends the app as Quit does: it exits on its
// own, its store closed with nothing left in a log, the recording left active
// to resume at the next start. With the file moved under the recording while
// another program read it (so its log could not be checkpointed into it
// then), the close checkpoints it: the moved file alone holds every sample.
// Each case on a display and tray host of its own: a second app started on
// the same display, once the first had ended, was seen to get no tray icon
// within 30 s on a busy machine.
class TrayAppEndedBySignal : public TrayAppOnX {
protected:
    void endsAsQuitDoes(const int signal, const bool movedWhileRead) {
        ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
        ASSERT_TRUE(startTrayHost());
        const fs::path file = root_ / "data" / "Pylonix" / "PylonixSessions.store";
        const fs::path moved = root_ / "moved" / "PylonixSessions.store";
        const auto eventually = [](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
            return done();
        };
        for (const auto& dir : {file.parent_path(), moved.parent_path()}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        // A recording the app left active at its last Quit: it resumes it.
        PowerSession session = PowerSessionStore("0.14.0", file, false)
                                   .startSession("Logout", PowerSessionSource::app, 0.5,
                                                 std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now()));
        ASSERT_TRUE(startApp()) << "no tray icon; app log:\n" << appLog();
        ASSERT_TRUE(eventually([&] { return sampleCount(file) >= 3; })) << appLog();

        fs::path where = file;
        if (movedWhileRead) {
            {
                SQLite::Database reader(file.string(), SQLite::OPEN_READONLY);
                reader.exec("BEGIN");
                reader.execAndGet("SELECT count(*) FROM samples");
                fs::rename(file, moved);
                // The recorder found the move: its log went beside the moved file.
                ASSERT_TRUE(eventually([&] { return fs::exists(moved.string() + "-wal"); })) << appLog();
                reader.exec("COMMIT");
            }
            where = moved;
        }
        // Read through the log; a recording that found the move adds no more.
        const int samples = sampleCount(where);
        app_->signal(signal);
        EXPECT_EQ(app_->waitExit(20s), 0) << appLog();
        app_.reset();

        for (const char* suffix : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(where.string() + suffix)) << suffix;
        const fs::path alone = copyAlone(where, root_ / "alone");
        EXPECT_EQ(integrity(alone), "ok");
        if (movedWhileRead)
            EXPECT_EQ(sampleCount(alone), samples);
        else
            EXPECT_GE(sampleCount(alone), samples);
        const auto kept = PowerSessionStore("0.14.0", alone, false).session(session.id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status(), movedWhileRead ? PowerSessionStatus::interrupted : PowerSessionStatus::active);
    }
};

TEST_F(TrayAppEndedBySignal, SIGTERM) { endsAsQuitDoes(SIGTERM, false); }
TEST_F(TrayAppEndedBySignal, SIGHUP) { endsAsQuitDoes(SIGHUP, false); }
TEST_F(TrayAppEndedBySignal, SIGTERMAfterAMoveWhileAnotherProgramRead) { endsAsQuitDoes(SIGTERM, true); }

// Under a window manager: the popup opened for the first time is as large as
// when opened again later (it fits its content once the first readings are
// in), and a minimised dashboard comes back for a second start.
TEST_F(TrayAppOnX, FirstPopupFitsAndAMinimisedDashboardComesBack) {
    const auto windowManager = findProgram("openbox");
    if (!windowManager) GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
    windowManager_.emplace(*windowManager, std::vector<std::string>{},
                           environmentWithChanges({{"DISPLAY", display_}, {"HOME", (root_ / "home").string()}}),
                           root_ / "openbox.log");
    // The tray host starts once the window manager has taken the screen, as
    // on a desktop: a panel mapped while it is still taking over was seen to
    // stay unmapped.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(startTrayHost());
    const auto icon = startApp();
    ASSERT_TRUE(icon) << "no tray icon; app log:\n" << appLog();

    // The first readings arrive while the popup is open; then it is reopened.
    const auto popup = openPopup(*icon);
    ASSERT_TRUE(popup) << appLog() << windowList();
    std::this_thread::sleep_for(5s);
    const Extent first = sizeOf(popup->id);
    run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(waitHidden(popup->id));
    std::this_thread::sleep_for(300ms);
    const auto reopened = openPopup(*icon);
    ASSERT_TRUE(reopened);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(first, sizeOf(reopened->id));
    run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(waitHidden(reopened->id));

    const auto isDashboard = [](const XWindow& w) { return isApp(w) && w.name == "Pylonix Dashboard"; };
    const auto secondStart = [&] {
        BackgroundProcess second(PYLONIX_BINARY, {}, environment(), root_ / "second.log");
        return second.waitExit(15s);
    };
    EXPECT_EQ(secondStart(), 0);
    const auto dashboard = waitForWindow(isDashboard);
    ASSERT_TRUE(dashboard) << appLog();
    // Qt asks the window manager to activate a window only once it has seen
    // its own map notice; on a loaded machine that request can come after the
    // minimise, and the window manager then restores the window. So minimise
    // until it stays minimised. The wait also lets the app learn of the
    // minimising (the window manager's property change, on another socket than
    // the second start's message) before it is started again, which a user
    // never does that fast.
    bool minimised = false;
    for (int attempt = 0; attempt < 3 && !minimised; ++attempt) {
        run("xdotool", {"windowminimize", dashboard->id});
        if (!waitHidden(dashboard->id)) continue;
        std::this_thread::sleep_for(1s);
        minimised = !viewable(dashboard->id);
    }
    ASSERT_TRUE(minimised) << "the window manager did not minimise it";
    EXPECT_EQ(secondStart(), 0);
    EXPECT_TRUE(waitForWindow([&](const XWindow& w) { return w.id == dashboard->id; }))
        << "still minimised\n" << appLog();
}

// The tray host goes (a panel restart): the window that stands in for the
// tray appears; the host comes back: the icon is back and the window gone.
TEST_F(TrayAppOnX, TrayHostGoesAndComesBack) {
    ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
    ASSERT_TRUE(startTrayHost());
    ASSERT_TRUE(startApp()) << "no tray icon; app log:\n" << appLog();

    trayer_.reset();
    const auto window = waitForWindow([](const XWindow& w) { return isPopup(w) && w.height > 300; }, 15s);
    ASSERT_TRUE(window) << "no window after the tray went\n" << appLog() << windowList();

    ASSERT_TRUE(startTrayHost());
    const auto icon = waitForIcon();
    ASSERT_TRUE(icon) << "no icon after the tray came back\n" << appLog() << windowList();
    EXPECT_TRUE(waitHidden(window->id, 10s)) << windowList();
    EXPECT_TRUE(openPopup(*icon)) << appLog();
    EXPECT_FALSE(app_->waitExit(0ms)) << "the app ended\n" << appLog();
}

// At twice the scale the popup is taller than the room below the panel (the
// screen is 400 px high to it): it opens below the panel (which no window
// manager keeps out of the screen here), inside the screen, and scrolls.
TEST_F(TrayAppOnX, AtTwiceTheScaleThePopupStaysBelowThePanel) {
    ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
    ASSERT_TRUE(startTrayHost());
    scale_ = "2";
    const auto icon = startApp();
    ASSERT_TRUE(icon) << "no tray icon; app log:\n" << appLog();
    const auto popup = openPopup(*icon);
    ASSERT_TRUE(popup) << appLog() << windowList();
    EXPECT_GE(popup->y, 24) << "over the panel";
    EXPECT_LE(popup->y + popup->height, 800);
    EXPECT_GE(popup->x, 0);
    EXPECT_LE(popup->x + popup->width, 1280);
}

// Each file of a build folder with its size and time, to see what a test
// changed in it; but the folders that ctest and other tests running beside
// this one write in: ctest's logs in Testing/ and the plain configure's
// build (which it makes and removes as this test reads the folder).
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> buildFiles(const fs::path& build) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (auto it = fs::recursive_directory_iterator(build); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && (it->path() == build / "Testing" || it->path() == build / "tests" / "plain-configure")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files[it->path().string()] = {it->file_size(), it->last_write_time()};
    }
    return files;
}

// A file put back as it was (or removed, when there was none) at the end of a scope.
class KeptFile {
public:
    explicit KeptFile(fs::path path) : path_(std::move(path)) {
        if (!fs::is_regular_file(path_)) return;
        std::ostringstream text;
        text << std::ifstream(path_, std::ios::binary).rdbuf();
        text_ = text.str();
        time_ = fs::last_write_time(path_);
    }
    ~KeptFile() {
        std::error_code ignored;
        if (!text_) {
            fs::remove(path_, ignored);
            return;
        }
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << *text_;
        fs::last_write_time(path_, time_, ignored);
    }
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

private:
    fs::path path_;
    std::optional<std::string> text_;
    fs::file_time_type time_;
};

// Installed as `make install` does, into a prefix with a space in it: the
// installed program runs its command line, finds its tray module, has a valid
// applications-menu entry and icon, and `make uninstall` removes all of it.
TEST_F(TrayAppOnX, InstalledCopyRunsAndUninstallsCleanly) {
    const auto cmake = findProgram("cmake");
    const auto validate = findProgram("desktop-file-validate");
    if (!cmake || !validate) GTEST_SKIP() << "cmake or desktop-file-validate (desktop-file-utils) is not installed";
    const fs::path build = fs::path(PYLONIX_BINARY).parent_path();
    const fs::path source = fs::path(PYLONIX_FIXTURES_DIR).parent_path().parent_path();
    const fs::path prefix = root_ / "pre fix";
    ChildProcessOptions options;
    options.timeout = 120s;
    // The build is left as it was found: cmake writes its list of installed
    // files there, which goes back as it was; the installation keeps nothing else in it.
    const auto before = buildFiles(build);
    std::optional<KeptFile> cmakeList(std::in_place, build / "install_manifest.txt");
    const auto install = runChildProcess(*cmake, {"--install", build.string(), "--prefix", prefix.string()}, options);
    ASSERT_TRUE(install.succeeded()) << install.standardOutput << install.standardError;

    const fs::path program = prefix / "bin" / "pylonix";
    const fs::path entry = prefix / "share" / "applications" / "pylonix.desktop";
    for (const auto& file : {program, prefix / "lib" / "pylonix" / "pylonix_gui.so", entry,
                             prefix / "share" / "icons" / "hicolor" / "16x16" / "apps" / "pylonix.png",
                             prefix / "share" / "icons" / "hicolor" / "256x256" / "apps" / "pylonix.png"})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_FALSE(fs::exists(prefix / "bin" / "pylonix_gui.so"));

    const auto version = runChildProcess(program.string(), {"--version"}, options);
    EXPECT_TRUE(version.succeeded()) << version.standardError;
    EXPECT_NE(version.standardOutput.find("Pylonix"), std::string::npos) << version.standardOutput;
    const auto status = runChildProcess(program.string(), {"status"}, options);
    EXPECT_TRUE(status.succeeded()) << status.standardError;

    const auto valid = runChildProcess(*validate, {entry.string()}, options);
    EXPECT_TRUE(valid.succeeded() && valid.standardOutput.empty())
        << valid.standardOutput << valid.standardError;
    std::ostringstream text;
    text << std::ifstream(entry).rdbuf();
    EXPECT_NE(text.str().find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << text.str();

    // The installed app under X: its icon shows, so it found its module.
    ASSERT_TRUE(startDisplay()) << "Xvfb did not start";
    ASSERT_TRUE(startTrayHost());
    EXPECT_TRUE(startApp(program.string())) << "no tray icon; app log:\n" << appLog();
    app_.reset();

    const auto uninstall = runChildProcess((source / "scripts" / "uninstall").string(), {prefix.string()}, options);
    EXPECT_TRUE(uninstall.succeeded()) << uninstall.standardOutput << uninstall.standardError;
    std::vector<std::string> left;
    for (const auto& file : fs::recursive_directory_iterator(prefix))
        if (!file.is_directory()) left.push_back(file.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_FALSE(fs::exists(prefix / "lib" / "pylonix"));

    cmakeList.reset();
    const auto after = buildFiles(build);
    for (const auto& [path, figures] : after)
        EXPECT_TRUE(before.contains(path) && before.at(path) == figures) << "changed in the build: " << path;
    for (const auto& [path, figures] : before) EXPECT_TRUE(after.contains(path)) << "gone from the build: " << path;
}

}  // namespace
}  // namespace pylonix::testing
