#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Sessions/Records/LocalDateText.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Sessions/Store/RecordingLock.h"
#include "Sessions/Store/SessionDatabase.h"
#include "Sessions/StoreTestSupport.h"
#include "support/DateArithmetic.h"
#include "support/StoreAlone.h"
#include "support/OtherProgram.h"
#include "support/StoreFaults.h"
#include "support/ThreadIo.h"

namespace pylonix {
namespace {

using namespace testing;

// ---- sessions --------------------------------------------------------------

TEST_F(StoreTest, StartingWhileASessionIsActiveReturnsThatSessionAndSavesNothing) {
    PowerSessionStore store = open();
    const PowerSession first = store.startSession("  Bench run \n", PowerSessionSource::cli, 1.5, t0);
    EXPECT_EQ(first.title, "Bench run");
    EXPECT_EQ(first.status(), PowerSessionStatus::active);
    EXPECT_EQ(first.source(), PowerSessionSource::cli);
    EXPECT_EQ(first.schemaVersion, 6);
    EXPECT_EQ(first.appVersion, "0.14.0");

    const PowerSession again = store.startSession("Other", PowerSessionSource::app, 9.0, addSeconds(t0, 60));
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.title, "Bench run");
    EXPECT_EQ(again.sampleInterval, 1.5);
    EXPECT_EQ(again.startedAt, first.startedAt);
    EXPECT_EQ(count("SELECT count(*) FROM sessions"), 1);

    // Read back from the file exactly as written, sub-second times included.
    PowerSessionStore reopened = open();
    const auto stored = reopened.session(first.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->startedAt, first.startedAt);
    EXPECT_EQ(stored->createdAt, first.createdAt);
    EXPECT_EQ(stored->statusRaw, std::optional<std::string>("active"));
    EXPECT_EQ(stored->sourceRaw, std::optional<std::string>("cli"));
    EXPECT_FALSE(stored->endedAt);
}

TEST_F(StoreTest, BlankTitlesBecomeTheDatedDefault) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const Date at = dateFromSecondsSinceEpoch(1'797'264'288);  // 2026-12-14 16:04:48 UTC
    for (const std::optional<std::string>& title :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \n\t ")})
        EXPECT_EQ(PowerSessionStore::normalizedTitle(title, at), "Power Session Dec 14, 2026 at 4:04 PM");
    EXPECT_EQ(PowerSessionStore::normalizedTitle("  two  words ", at), "two  words");
    EXPECT_EQ(PowerSessionStore::normalizedTitle(std::nullopt, dateFromSecondsSinceEpoch(1'797'206'400)),
              "Power Session Dec 14, 2026 at 12:00 AM");
}

// The date and time of an automatic title follow the user's locale (LC_ALL,
// else LC_TIME, else LANG) and time zone; the C locale keeps the English form,
// and so does a machine without the locale library.
TEST_F(StoreTest, TheAutomaticTitleFollowsTheUsersLocale) {
    struct Case {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        const char* tz;
        std::string title;
        std::string withoutLocaleLibrary;
    };
    const Case cases[] = {
        {"C", nullptr, "de_DE.UTF-8", "UTC", "Power Session Dec 14, 2026 at 4:04 PM", "Dec 14, 2026 at 4:04 PM"},
        {nullptr, nullptr, nullptr, "UTC", "Power Session Dec 14, 2026 at 4:04 PM", "Dec 14, 2026 at 4:04 PM"},
        {"de_DE.UTF-8", nullptr, nullptr, "UTC", "Power Session 14.12.2026, 16:04", "Dec 14, 2026 at 4:04 PM"},
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "Europe/Berlin", "Power Session 14.12.2026, 17:04",
         "Dec 14, 2026 at 5:04 PM"},
        {nullptr, nullptr, "en_US.UTF-8", "America/New_York", "Power Session Dec 14, 2026, 11:04\u202fAM",
         "Dec 14, 2026 at 11:04 AM"},
    };
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::pair<const char*, std::optional<std::string>> before[] = {
        {"LC_ALL", saved("LC_ALL")}, {"LC_TIME", saved("LC_TIME")}, {"LANG", saved("LANG")}, {"TZ", saved("TZ")}};
    const auto set = [](const char* name, const char* value) {
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    const Date at = dateFromSecondsSinceEpoch(1'797'264'288);  // 2026-12-14 16:04:48 UTC
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.lcAll ? c.lcAll : "-") << " " << (c.lcTime ? c.lcTime : "-") << " "
                                          << (c.lang ? c.lang : "-") << " " << c.tz);
        set("LC_ALL", c.lcAll);
        set("LC_TIME", c.lcTime);
        set("LANG", c.lang);
        set("TZ", c.tz);
        ::tzset();
        EXPECT_EQ(PowerSessionStore::normalizedTitle(" ", at), c.title);
        EXPECT_EQ(LocalDateText::mediumDateShortTime(at, "libicui18n-not-installed.so"), c.withoutLocaleLibrary);
    }
    for (const auto& [name, value] : before) set(name, value ? value->c_str() : nullptr);
    ::tzset();
}

// A live recorder keeps its session: another start is refused with it. Once
// the recorder is gone (as when its process dies), the next start marks the
// session interrupted at its last sample, keeping the samples.
TEST_F(StoreTest, AStartRefusesALiveRecorderAndRecoversAnAbandonedSession) {
    auto recorder = std::make_unique<PowerSessionStore>("0.14.0", file, false);
    const PowerSession recorded = recorder->startSession("first", PowerSessionSource::app, 2, t0);
    recorder->appendSample(recorded, fullState(addSeconds(t0, 1)), {}, std::nullopt);
    recorder->appendSample(recorded, fullState(addSeconds(t0, 3)), {}, std::nullopt);

    PowerSessionStore other = open();
    EXPECT_EQ(recorder->recordingOwner(recorded), RecordingOwner::thisStore);
    EXPECT_EQ(other.recordingOwner(recorded), RecordingOwner::otherProcess);
    EXPECT_FALSE(other.resumeActiveSession());
    try {
        other.startSession("second", PowerSessionSource::cli, 2, addSeconds(t0, 5));
        ADD_FAILURE() << "started beside a live recorder";
    } catch (const SessionRecordedElsewhere& refused) {
        EXPECT_EQ(refused.session, recorded);
        EXPECT_EQ(std::string(refused.what()), "A session is already active: first (" + recorded.id.string() + ").");
    }
    EXPECT_EQ(count("SELECT count(*) FROM sessions"), 1);

    recorder.reset();
    EXPECT_EQ(other.recordingOwner(recorded), RecordingOwner::nobody);
    PowerSession second = other.startSession("second", PowerSessionSource::cli, 2, addSeconds(t0, 5));
    EXPECT_NE(second.id, recorded.id);
    EXPECT_EQ(second.title, "second");
    ASSERT_EQ(other.recoveredSessions().size(), 1u);
    const PowerSession& recovered = other.recoveredSessions().front();
    EXPECT_EQ(recovered.id, recorded.id);
    EXPECT_EQ(recovered.status(), PowerSessionStatus::interrupted);
    EXPECT_EQ(recovered.endedAt, addSeconds(t0, 3));
    EXPECT_EQ(other.samples(recovered).size(), 2u);
    EXPECT_EQ(other.activeSession(), second);
    EXPECT_FALSE(std::filesystem::exists(RecordingLock::path(file, recorded.id)));

    // Ending a session lets go of its lock and file.
    EXPECT_TRUE(std::filesystem::exists(RecordingLock::path(file, second.id)));
    other.stopSession(second, addSeconds(t0, 9));
    EXPECT_FALSE(std::filesystem::exists(RecordingLock::path(file, second.id)));
    EXPECT_TRUE(open().startSession("third", PowerSessionSource::cli, 2, addSeconds(t0, 10)).title == "third");
}

// After a crash of its recorder, a restart takes the session over (and keeps
// recording into it); nobody else can while it does.
TEST_F(StoreTest, ARestartTakesOverASessionWhoseRecorderIsGone) {
    const PowerSession left = open().startSession("left", PowerSessionSource::app, 2, t0);
    PowerSessionStore restarted = open();
    EXPECT_EQ(restarted.resumeActiveSession(), left);
    EXPECT_EQ(restarted.startSession(std::nullopt, PowerSessionSource::app, 2, addSeconds(t0, 5)), left);
    PowerSessionStore other = open();
    EXPECT_FALSE(other.resumeActiveSession());
    EXPECT_THROW(other.startSession("other", PowerSessionSource::cli, 2, addSeconds(t0, 5)), SessionRecordedElsewhere);
}

// A session a live recorder holds is deleted only by that recorder (or by a
// store its own process opens for the delete, which says so); anyone else is
// refused with the session's name, and nothing goes. Once the recorder is
// gone the session goes, and its lock file with it.
TEST_F(StoreTest, OnlyItsRecorderDeletesASessionBeingRecorded) {
    struct Case {
        const char* title;
        bool recorderLives;
        bool fromRecorder;
        bool recordedByCaller;
        bool refused;
    };
    const std::vector<Case> cases{
        {"alive, another store", true, false, false, true},
        {"gone, another store", false, false, false, false},
        {"alive, its own store", true, true, false, false},
        {"alive, its own process", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto recorder = std::make_unique<PowerSessionStore>("0.14.0", file, false);
        PowerSession session = recorder->startSession(c.title, PowerSessionSource::cli, 2, t0);
        recorder->appendSample(session, fullState(addSeconds(t0, 1)), {}, std::nullopt);
        if (!c.recorderLives) recorder.reset();
        PowerSessionStore other = open();
        PowerSessionStore& deleter = c.fromRecorder ? *recorder : other;
        std::string refusal;
        try {
            deleter.deleteSession(session, c.recordedByCaller);
        } catch (const SessionRecordedElsewhere& refused) {
            refusal = refused.what();
            EXPECT_EQ(refused.session, session);
        }
        const auto lock = RecordingLock::path(file, session.id);
        if (c.refused) {
            EXPECT_EQ(refusal, std::string("The session ") + c.title + " (" + session.id.string() +
                                   ") is being recorded. Stop it before deleting it.");
            EXPECT_EQ(other.session(session.id), session);
            EXPECT_EQ(other.samples(session).size(), 1u);
            EXPECT_TRUE(std::filesystem::exists(lock));
            recorder->stopSession(session, addSeconds(t0, 2));
            other.deleteSession(session);
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_FALSE(other.session(session.id));
            // The recorder's own process lets go of the lock once told of the delete.
            if (!c.recordedByCaller) {
                EXPECT_FALSE(std::filesystem::exists(lock));
            }
        }
        EXPECT_EQ(count("SELECT count(*) FROM samples"), 0);
    }
}

// Opening a store to write marks the sessions whose recorder is gone
// interrupted at their last sample, keeping the samples and dropping the lock
// file; a live recording is left alone, and so is everything in a store
// opened read-only.
TEST_F(StoreTest, AbandonedSessionsAreMarkedInterruptedAndLiveOnesAreLeftAlone) {
    PowerSession left = open().startSession("left", PowerSessionSource::cli, 2, t0);
    for (int i = 1; i <= 2; ++i) open().appendSample(left, fullState(addSeconds(t0, i)), {}, std::nullopt);
    // Two active sessions at once (only a crash mid-start could leave them): the older abandoned, the newer live.
    rawExec("UPDATE sessions SET statusRaw = 'completed'");
    PowerSessionStore live = open();
    const PowerSession recording = live.startSession("live", PowerSessionSource::app, 2, addSeconds(t0, 10));
    rawExec("UPDATE sessions SET statusRaw = 'active' WHERE title = 'left'");
    ASSERT_TRUE(std::filesystem::exists(RecordingLock::path(file, left.id)));

    PowerSessionStore other = open();
    EXPECT_EQ(other.recordingOwner(left), RecordingOwner::nobody);
    EXPECT_EQ(other.recordingOwner(recording), RecordingOwner::otherProcess);
    const auto marked = other.recoverAbandonedSessions();
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].id, left.id);
    EXPECT_EQ(marked[0].status(), PowerSessionStatus::interrupted);
    EXPECT_EQ(marked[0].endedAt, addSeconds(t0, 2));
    EXPECT_EQ(other.samples(left).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(RecordingLock::path(file, left.id)));
    EXPECT_EQ(other.session(recording.id), recording);
    EXPECT_TRUE(other.recoverAbandonedSessions().empty());
    EXPECT_TRUE(live.recoverAbandonedSessions().empty());
}

// Ownership follows the file, not the path it was opened by: through a
// symlinked file or folder, or a path with "..", a store shares the
// recordings of the real one, and their lock files lie beside the real file.
TEST_F(StoreTest, EveryPathToOneStoreSharesItsRecordings) {
    namespace fs = std::filesystem;
    open();
    fs::create_directories(dir / "elsewhere" / "Pylonix");
    fs::create_symlink(file, dir / "elsewhere" / "Pylonix" / file.filename());
    fs::create_directory_symlink(dir.path(), dir / "folder-link");
    const std::vector<fs::path> paths{dir / "elsewhere" / "Pylonix" / file.filename(),
                                      dir / "folder-link" / file.filename(),
                                      dir / "elsewhere" / ".." / file.filename()};
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        PowerSessionStore linked("0.14.0", path, false);
        PowerSession session = linked.startSession("linked", PowerSessionSource::cli, 2, t0);
        EXPECT_TRUE(fs::exists(RecordingLock::path(file, session.id)));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere" / "Pylonix"), {}), 1);  // the link alone
        PowerSessionStore direct = open();
        EXPECT_EQ(direct.recordingOwner(session), RecordingOwner::otherProcess);
        EXPECT_FALSE(direct.resumeActiveSession());
        EXPECT_THROW(direct.startSession("second", PowerSessionSource::cli, 2, t0), SessionRecordedElsewhere);
        EXPECT_EQ(direct.activeSession(), session);
        linked.stopSession(session, addSeconds(t0, 1));
        EXPECT_EQ(linked.session(session.id)->status(), PowerSessionStatus::completed);
    }
}

// A store moved or removed under a recording: the next append, and the
// stop, say where the samples recorded so far are, having copied what only
// the log at the old path held into the moved file, which keeps them once a
// new store is made at the old path (which deletes that log); the recording
// lets go of its lock, whose file goes. With no other connection, the moved
// file alone holds them from then on: copied without anything beside it, or
// moved back alone to undo the move. Where another program opened the moved
// file by its new name first (it then has a log and an index of its own
// there, and wrote to the file), the log stays out of its way: the whole
// store as the recording saw it goes into a copy beside the moved file,
// which the error names, and the other program, the last to close, leaves
// its own file whole. All of it also on a file system whose rename cannot
// refuse to replace a file (it answers EINVAL), where a hard link takes the
// name only while it is free.
TEST_F(StoreTest, AStoreMovedOrRemovedUnderARecordingSaysWhereItsSamplesAre) {
    namespace fs = std::filesystem;
    const fs::path folder = dir / "data";
    const fs::path path = folder / "PylonixSessions.store";
    const fs::path elsewhere = dir / "elsewhere";
    std::optional<OtherProgram> other;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::optional<fs::path> movedTo;  // absent: removed
        std::optional<fs::path> copy;     // where the samples are when not in the moved file
    };
    const std::vector<Case> cases{
        {"file renamed", [&] { fs::rename(path, folder / "moved.store"); }, folder / "moved.store", std::nullopt},
        {"folder renamed", [&] { fs::rename(folder, dir / "renamed"); }, dir / "renamed" / "PylonixSessions.store",
         std::nullopt},
        {"folder removed", [&] { fs::remove_all(folder); }, std::nullopt, std::nullopt},
        {"replaced by a new store", [&] {
             for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
             PowerSessionStore("0.14.0", path, false);
         }, std::nullopt, std::nullopt},
        {"file moved and opened there by another program", [&] {
             fs::rename(path, elsewhere / "moved.store");
             other->open(elsewhere / "moved.store", true);
         }, elsewhere / "moved.store", elsewhere / "moved (copy).store"},
    };
    for (const bool renameReplaces : {false, true})
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + std::string(renameReplaces ? ", rename without its flag" : ""));
        for (const fs::path& made : {folder, dir / "renamed", elsewhere}) fs::remove_all(made);
        fs::create_directories(folder);
        fs::create_directories(elsewhere);
        // Before this process opens the file, as another program is.
        if (c.copy) other.emplace();
        const fs::path holding = c.copy ? *c.copy : c.movedTo.value_or(path);
        Uuid id;
        {
            PowerSessionStore store("0.14.0", path, false);
            PowerSession session = store.startSession("moved", PowerSessionSource::cli, 2, t0);
            id = session.id;
            // Kept in the log only: nothing checkpoints a file this small.
            for (int i = 0; i < 3; ++i) store.appendSample(session, fullState(addSeconds(t0, i)), {}, std::nullopt);
            ASSERT_GT(fs::file_size(path.string() + "-wal"), 0u);
            c.change();
            const std::string expected =
                c.copy ? "The session store was moved to \"" + c.movedTo->string() +
                             "\" during the recording; another program opened it there before its log could follow, "
                             "so the 4 samples recorded so far are in \"" + c.copy->string() +
                             "\", a whole copy of the store made beside it."
                : c.movedTo ? "The session store was moved to \"" + c.movedTo->string() +
                                  "\" during the recording; the 4 samples recorded so far are in it."
                            : "The session store \"" + path.string() +
                                  "\" was removed during the recording; the 4 samples recorded so far could not be kept.";
            for (const auto& write : std::vector<std::function<void()>>{
                     [&] { store.appendSample(session, fullState(addSeconds(t0, 3)), {}, std::nullopt); },
                     [&] { store.stopSession(session, addSeconds(t0, 4)); }}) {
                std::string error;
                std::optional<StoreFaults::Armed> noFlag;
                if (renameReplaces) noFlag.emplace(StoreFaults::Call::fileRename, 1, true, StoreFaults::Failure::io, EINVAL);
                try {
                    write();
                } catch (const SessionStoreMoved& e) {
                    error = e.what();
                }
                noFlag.reset();
                EXPECT_EQ(error, expected);
            }
            EXPECT_FALSE(fs::exists(RecordingLock::path(path, id)));
            if (c.movedTo) {
                EXPECT_FALSE(fs::exists(RecordingLock::path(*c.movedTo, id)));
                // As the recorder still has it open.
                fs::remove_all(dir / "alone");
                const fs::path alone = copyAlone(holding, dir / "alone");
                EXPECT_EQ(integrity(alone), "ok");
                PowerSessionStore copy("0.14.0", alone, false);
                ASSERT_TRUE(copy.session(id));
                EXPECT_EQ(copy.samples(*copy.session(id)).size(), 4u);
            }
        }
        // The other program outlives the recorder, and closes its file last.
        if (other) {
            other->close();
            other.reset();
            EXPECT_EQ(integrity(*c.movedTo), "ok");
            EXPECT_EQ(SQLite::Database(c.movedTo->string(), SQLite::OPEN_READONLY)
                          .execAndGet("SELECT note FROM otherProgram")
                          .getString(),
                      "kept");
        }
        // The next command makes a new store at the old path.
        fs::create_directories(folder);
        EXPECT_TRUE(PowerSessionStore("0.14.0", path, false).sessions().empty());
        if (!c.movedTo) continue;
        // Closed, the recorder left nothing beside the file that holds the samples.
        EXPECT_FALSE(fs::exists(holding.string() + "-wal"));
        EXPECT_FALSE(fs::exists(holding.string() + "-shm"));
        {
            PowerSessionStore moved("0.14.0", holding, false);
            const auto kept = moved.session(id);
            ASSERT_TRUE(kept);
            // Ended by the append that found the move, at its last sample: the
            // stop after it changes nothing.
            EXPECT_EQ(kept->status(), PowerSessionStatus::interrupted);
            EXPECT_EQ(kept->endedAt, addSeconds(t0, 3));
            EXPECT_EQ(moved.samples(*kept).size(), 4u);
        }
        // Moved back alone, in place of the store made there since.
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
        fs::create_directories(folder);
        fs::rename(holding, path);
        PowerSessionStore back("0.14.0", path, false);
        const auto sessions = back.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(back.samples(sessions.front()).size(), 4u);
    }
}

namespace {

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pages a store's log holds (4 kB pages, as every store here has).
long long logFrames(const std::filesystem::path& file) {
    std::error_code missing;
    const auto size = std::filesystem::file_size(file.string() + "-wal", missing);
    return missing || size < 32 ? 0 : static_cast<long long>((size - 32) / (4096 + 24));
}

}  // namespace

// A store moved while another connection holds a read of an older state
// (a listing paged through `less`, a shell inside BEGIN): a command at the
// old path refuses until the recorder has found the move, rather than take
// the log left there for a new store's; the recorder then moves the log
// beside the file and ends its session there at its last sample, so that
// the moved file and its log hold every sample, whole with everything else
// still open, and says the two go together: the file alone stays as it was,
// whole, even as the append that found the move grew the log past the size
// SQLite checkpoints at (a checkpoint beside the read would copy only part
// of the pages). Once the read has ended, the recorder's close folds the log
// into the file, which alone then holds everything; a new store made at the
// old path meanwhile loses nothing.
TEST_F(StoreTest, AStoreMovedWhileAnotherConnectionReadsTakesItsLogAlong) {
    namespace fs = std::filesystem;
    const fs::path moved = dir / "moved.store";
    const std::string refusal = "The session store \"" + file.string() + "\" was moved or is being moved; try again.";
    constexpr int before = 60;
    int after = 0;
    Uuid id;
    {
        PowerSessionStore recorder = open();
        PowerSession session = recorder.startSession("moved", PowerSessionSource::cli, 1, t0);
        id = session.id;
        int stored = 0;
        const auto append = [&] {
            recorder.appendSample(session, fullState(addSeconds(t0, stored++)), someProcesses(), std::nullopt);
        };
        // The file holds `checkpointed` samples, the log the next ones: pages
        // the reader's state alone changed, and pages changed again after it.
        constexpr int checkpointed = 30;
        for (int i = 0; i < checkpointed; ++i) append();
        SQLite::Database(file.string(), SQLite::OPEN_READWRITE).exec("PRAGMA wal_checkpoint(TRUNCATE)");
        for (int i = checkpointed; i < before; ++i) append();
        SQLite::Database reader(file.string(), SQLite::OPEN_READONLY);
        reader.exec("BEGIN");
        EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM samples").getInt(), before);
        // Up to just short of the size at which a commit checkpoints; the
        // append that finds the move carries 2,000 processes (some 50 pages),
        // past it.
        for (; logFrames(file) < 960; ++after) append();
        ASSERT_LT(logFrames(file), 990);
        fs::rename(file, moved);
        const std::string asMoved = contentsOf(moved);
        const auto appendMany = [&] {
            std::vector<ProcessActivityInfo> many;
            for (int pid = 1; pid <= 2000; ++pid)
                many.push_back(ProcessActivityInfo{pid, "process " + std::to_string(pid), 1.0, 1.0, 1.0, std::nullopt, 1.0});
            recorder.appendSample(session, fullState(addSeconds(t0, stored++)), many, std::nullopt);
        };

        for (const auto access : {SessionDatabase::Access::readWrite, SessionDatabase::Access::read}) {
            std::string error;
            try {
                PowerSessionStore("0.14.0", file, false, access);
            } catch (const PowerSessionStoreError& e) {
                error = e.what();
            }
            EXPECT_EQ(error, refusal);
        }
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(fs::exists(file.string() + "-wal"));

        std::string error;
        try {
            appendMany();
        } catch (const SessionStoreMoved& e) {
            error = e.what();
            EXPECT_TRUE(e.kept);
        }
        EXPECT_EQ(error, "The session store was moved to \"" + moved.string() + "\" during the recording; the " +
                             std::to_string(stored) + " samples recorded so far are in it and in its log \"" +
                             moved.string() + "-wal\": keep the two together.");
        EXPECT_GE(logFrames(moved), 1000);
        EXPECT_FALSE(fs::exists(file.string() + "-wal"));
        EXPECT_FALSE(fs::exists(file.string() + "-shm"));

        // What a user finds in the moved file and its log, while the reader still reads.
        {
            fs::create_directories(dir / "together");
            for (const char* suffix : {"", "-wal"})
                fs::copy_file(moved.string() + suffix, (dir / "together" / "moved.store").string() + suffix);
            EXPECT_EQ(integrity(dir / "together" / "moved.store"), "ok");
            PowerSessionStore together("0.14.0", dir / "together" / "moved.store", false);
            const auto kept = together.session(id);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->status(), PowerSessionStatus::interrupted);
            EXPECT_EQ(kept->endedAt, addSeconds(t0, stored - 1));
            EXPECT_EQ(together.samples(*kept).size(), std::size_t(stored));
        }
        // The file alone: as it was before the move, byte for byte, and whole.
        EXPECT_TRUE(contentsOf(moved) == asMoved);
        {
            const fs::path alone = copyAlone(moved, dir / "alone");
            EXPECT_EQ(integrity(alone), "ok");
            EXPECT_EQ(SQLite::Database(alone.string(), SQLite::OPEN_READONLY)
                          .execAndGet("SELECT count(*) FROM samples")
                          .getInt(),
                      checkpointed);
        }
        EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM samples").getInt(), before);
        reader.exec("COMMIT");

        // The next command at the old path makes a new store, which the
        // moved file's connections leave alone as they close.
        PowerSessionStore next = open();
        PowerSession fresh = next.startSession("fresh", PowerSessionSource::cli, 1, addSeconds(t0, 1000));
        next.appendSample(fresh, fullState(addSeconds(t0, 1000)), {}, std::nullopt);
    }
    // The reader closed before the recorder: the file alone holds it all.
    EXPECT_FALSE(fs::exists(moved.string() + "-wal"));
    EXPECT_EQ(integrity(copyAlone(moved, dir / "closed")), "ok");
    PowerSessionStore kept("0.14.0", dir / "closed" / "moved.store", false);
    ASSERT_EQ(kept.sessions().size(), 1u);
    EXPECT_EQ(kept.samples(*kept.session(id)).size(), std::size_t(before + after + 1));
    EXPECT_EQ(kept.session(id)->status(), PowerSessionStatus::interrupted);
    PowerSessionStore next = open();
    ASSERT_EQ(next.sessions().size(), 1u);
    EXPECT_EQ(next.sessions().front().title, "fresh");
    EXPECT_EQ(next.samples(next.sessions().front()).size(), 1u);
}

// Another store of the recorder's process (the app's History reads through
// one) that has the file open across the move and closes last: where the
// recording's log could not follow the moved file (another program opened
// it there and wrote to it), that store never takes the log beside the
// file, nor checkpoints it into it, once the other program has gone: the
// moved file stays whole with what the other program wrote, and the copy
// holds the recording.
TEST_F(StoreTest, ALogKeptFromAMovedFileIsKeptFromItByEveryStoreOfTheProcess) {
    namespace fs = std::filesystem;
    const fs::path moved = dir / "elsewhere" / "moved.store";
    fs::create_directories(moved.parent_path());
    OtherProgram other;  // before this process opens the file
    std::optional<PowerSessionStore> reader;
    Uuid id;
    {
        PowerSessionStore recorder = open();
        reader.emplace(open());
        PowerSession session = recorder.startSession("moved", PowerSessionSource::cli, 1, t0);
        id = session.id;
        for (int i = 0; i < 3; ++i) recorder.appendSample(session, fullState(addSeconds(t0, i)), {}, std::nullopt);
        fs::rename(file, moved);
        other.open(moved, true);
        EXPECT_THROW(recorder.appendSample(session, fullState(addSeconds(t0, 3)), {}, std::nullopt), SessionStoreMoved);
    }
    other.close();
    reader.reset();
    EXPECT_EQ(integrity(moved), "ok");
    EXPECT_EQ(SQLite::Database(moved.string(), SQLite::OPEN_READONLY)
                  .execAndGet("SELECT note FROM otherProgram")
                  .getString(),
              "kept");
    PowerSessionStore copy("0.14.0", dir / "elsewhere" / "moved (copy).store", false);
    ASSERT_TRUE(copy.session(id));
    EXPECT_EQ(copy.samples(*copy.session(id)).size(), 4u);
}

// A moved file that another process has open refuses the exclusive lock
// its checkpoint takes first, and SQLite leaves a refused one at PENDING,
// which keeps every new connection from reading: let go of at once, so a
// connection opened right after reads without waiting at all (where it
// would otherwise wait out its busy timeout and fail).
TEST_F(StoreTest, AMovedFileWhoseCheckpointWasRefusedIsReadAtOnce) {
    namespace fs = std::filesystem;
    const fs::path moved = dir / "moved.store";
    OtherProgram other;  // before this process opens the file
    PowerSessionStore recorder = open();
    PowerSession session = recorder.startSession("moved", PowerSessionSource::cli, 1, t0);
    recorder.appendSample(session, fullState(t0), {}, std::nullopt);
    // By the old name, before the move: it shares the recorder's log.
    other.open(file);
    fs::rename(file, moved);
    std::string error;
    try {
        recorder.appendSample(session, fullState(addSeconds(t0, 1)), {}, std::nullopt);
    } catch (const SessionStoreMoved& e) {
        error = e.what();
    }
    // Refused: the other process still has the file open.
    EXPECT_TRUE(error.ends_with("-wal\": keep the two together.")) << error;
    SQLite::Database fresh(moved.string(), SQLite::OPEN_READONLY, 0);
    EXPECT_EQ(fresh.execAndGet("SELECT count(*) FROM samples").getInt(), 2);
    other.close();
}

namespace {

// Folders on each kind of file system the machine offers the tests: the
// temporary folder's, memory's (/dev/shm) and any btrfs mounted writable
// (where `stat` tells a file's device apart from the one the kernel's table
// of locks prints).
std::vector<std::filesystem::path> foldersOnEachFileSystem() {
    std::vector<std::filesystem::path> folders{std::filesystem::temp_directory_path()};
    if (std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) folders.emplace_back("/dev/shm");
    bool btrfs = false;
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, options;
    while (!btrfs && mounts >> device >> point >> type >> options && mounts.ignore(1024, '\n'))
        if (type == "btrfs" && options.starts_with("rw") && ::access(point.c_str(), W_OK) == 0) {
            folders.emplace_back(point);
            btrfs = true;
        }
    if (!btrfs) std::printf("(no btrfs is mounted writable here: the test runs without one)\n");
    return folders;
}

// Runs `check` in a child process with no descriptor of this one's (as
// another program has none), in a new PID namespace with a /proc of its own
// when asked (a container's, a sandbox's); its exit status, or nothing when
// such a namespace cannot be made here.
std::optional<int> inAnotherProcess(bool ownPidNamespace, const std::function<int()>& check) {
    constexpr int cannot = 77;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close_range(3, ~0U, 0);
        if (!ownPidNamespace) ::_exit(check());
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(cannot);
        const pid_t inside = ::fork();
        if (inside == 0) {
            if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) ::_exit(cannot);
            ::_exit(check());
        }
        int status = 0;
        ::waitpid(inside, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 98);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannot) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

}  // namespace

// A store moved while its recorder lives, which has not found the move yet
// (it does at its next sample): a command at the old path, in another
// process, is told to try again, and makes no store there, on every file
// system and from another PID namespace with a /proc of its own, which the
// kernel's table of locks hides the recorder from. The same once the log
// alone was moved beside the file by hand: no store is made beside an index
// a live process uses.
TEST_F(StoreTest, AMovedStoreWhoseRecorderLivesIsToldSoOnEveryFileSystemAndNamespace) {
    namespace fs = std::filesystem;
    for (const fs::path& base : foldersOnEachFileSystem())
        for (const bool logMovedByHand : {false, true}) {
            SCOPED_TRACE(base.string() + (logMovedByHand ? ", the log moved beside the file by hand" : ""));
            TemporaryDirectory folder((base / "pylonix-moved").string());
            const fs::path path = folder / "PylonixSessions.store";
            const fs::path moved = folder / "moved.store";
            PowerSessionStore recorder("0.14.0", path, false);
            PowerSession session = recorder.startSession("live", PowerSessionSource::cli, 30, t0);
            recorder.appendSample(session, fullState(t0), {}, std::nullopt);
            fs::rename(path, moved);
            if (logMovedByHand) fs::rename(path.string() + "-wal", moved.string() + "-wal");
            const std::string tryAgain =
                "The session store \"" + path.string() + "\" was moved or is being moved; try again.";
            for (const bool ownPidNamespace : {false, true}) {
                SCOPED_TRACE(ownPidNamespace ? "from another PID namespace" : "from another process");
                const auto status = inAnotherProcess(ownPidNamespace, [&] {
                    try {
                        PowerSessionStore("0.14.0", path, false);
                    } catch (const PowerSessionStoreError& error) {
                        if (error.what() == tryAgain) return 0;
                        std::fprintf(stderr, "child: %s\n", error.what());
                        return 1;
                    }
                    return 2;
                });
                if (!status) {
                    std::printf("(no PID namespace can be made here: that case is left out)\n");
                    continue;
                }
                EXPECT_EQ(*status, 0);
                EXPECT_FALSE(fs::exists(path));
            }
        }
}

// A session marked interrupted without a time ends where its recording
// ended: at its last stored sample, or at its start when it has none.
TEST_F(StoreTest, AnInterruptedSessionEndsAtItsLastSample) {
    PowerSessionStore store = open();
    for (const int samples : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        const Date start = addSeconds(t0, 100 * samples);
        PowerSession session = store.startSession("cut short", PowerSessionSource::cli, 2, start);
        for (int i = 0; i < samples; ++i) store.appendSample(session, fullState(addSeconds(start, 2 * i)), {}, std::nullopt);
        store.interruptSession(session);
        EXPECT_EQ(session.status(), PowerSessionStatus::interrupted);
        EXPECT_EQ(session.endedAt, addSeconds(start, samples == 0 ? 0 : 2 * (samples - 1)));
    }
}

// A start that cannot be stored leaves no lock file behind for the session
// that never was.
TEST_F(StoreTest, AStartThatCannotBeStoredLeavesNoLockFile) {
    PowerSessionStore store = open();
    StoreFaults::failSyncsWhile([] { return true; });
    EXPECT_ANY_THROW(store.startSession("never", PowerSessionSource::cli, 2, t0));
    StoreFaults::failSyncsWhile({});
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".lock") left.push_back(entry.path().filename());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(StoreTest, QueriesListNewestFirstAndFindTheActiveSession) {
    PowerSessionStore store = open();
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_FALSE(store.activeSession());
    EXPECT_FALSE(store.session(Uuid::random()));

    PowerSession older = store.startSession("older", PowerSessionSource::app, 2, t0);
    store.stopSession(older, addSeconds(t0, 10));
    PowerSession newer = store.startSession("newer", PowerSessionSource::app, 2, addSeconds(t0, 100));
    store.interruptSession(newer, addSeconds(t0, 110));
    EXPECT_FALSE(store.activeSession());
    PowerSession active = store.startSession("active", PowerSessionSource::app, 2, addSeconds(t0, 50));

    auto titles = [](const std::vector<PowerSession>& list) {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s.title);
        return out;
    };
    EXPECT_EQ(titles(store.sessions()), (std::vector<std::string>{"newer", "active", "older"}));
    EXPECT_EQ(titles(store.completedSessionsForTesting()), (std::vector<std::string>{"newer", "older"}));
    ASSERT_TRUE(store.activeSession());
    EXPECT_EQ(store.activeSession()->id, active.id);

    // Two sessions marked active (left by an older program): the later start wins.
    rawExec("UPDATE sessions SET statusRaw = 'active', endedAt = NULL WHERE title = 'newer'");
    EXPECT_EQ(store.activeSession()->title, "newer");
}

TEST_F(StoreTest, EndingASessionThatHasEndedChangesNothing) {
    PowerSessionStore store = open();
    PowerSession session = store.startSession("s", PowerSessionSource::app, 2, t0);
    store.stopSession(session, addSeconds(t0, 10));
    EXPECT_EQ(session.status(), PowerSessionStatus::completed);
    EXPECT_EQ(session.endedAt, addSeconds(t0, 10));

    PowerSession stale = session;
    store.interruptSession(stale, addSeconds(t0, 99));
    store.stopSession(stale, addSeconds(t0, 99));
    EXPECT_EQ(stale.status(), PowerSessionStatus::completed);
    EXPECT_EQ(stale.endedAt, addSeconds(t0, 10));
    EXPECT_EQ(store.session(session.id)->endedAt, addSeconds(t0, 10));
}

// ---- samples ---------------------------------------------------------------

TEST_F(StoreTest, AppendStoresTheQueryColumnsAndBlobs) {
    PowerSessionStore store = open();
    const PowerSession session = store.startSession("s", PowerSessionSource::app, 2, t0);

    ProTelemetrySnapshot helper;
    helper.isAvailable = true;
    helper.source = "powermetrics";
    helper.sampledAt = t0;
    const PowerSessionSample full =
        store.appendSample(session, fullState(addSeconds(t0, 4)), someProcesses(), helper);
    const PowerSessionSample bare = store.appendSample(session, bareState(addSeconds(t0, -5)), {}, std::nullopt);

    const auto stored = store.samples(session);
    ASSERT_EQ(stored.size(), 2u);
    // Oldest first: the sample dated before the start comes first, at 0 s.
    EXPECT_EQ(stored[0].id, bare.id);
    EXPECT_EQ(stored[0].elapsedSeconds, 0.0);
    EXPECT_FALSE(stored[0].batteryPercent);
    EXPECT_FALSE(stored[0].acConnected);
    EXPECT_FALSE(stored[0].totalWatts);
    EXPECT_FALSE(stored[0].maxFanRPM);
    EXPECT_FALSE(stored[0].maxTemperature);
    EXPECT_FALSE(stored[0].processActivityData);
    EXPECT_FALSE(stored[0].proTelemetryData);
    EXPECT_EQ(stored[0].thermalPressure, 2);

    EXPECT_EQ(stored[1].id, full.id);
    EXPECT_EQ(stored[1].elapsedSeconds, 4.0);
    EXPECT_EQ(stored[1].batteryPercent, std::optional<int>(64));
    EXPECT_EQ(stored[1].acConnected, std::optional<bool>(false));
    EXPECT_EQ(stored[1].totalWatts, std::optional<double>(12.5));
    EXPECT_EQ(stored[1].maxFanRPM, std::optional<int>(2400));
    EXPECT_EQ(stored[1].maxTemperature, std::optional<double>(61.5));
    EXPECT_TRUE(stored[1].processActivityData);
    EXPECT_TRUE(stored[1].proTelemetryData);
    EXPECT_EQ(stored[1].snapshotData, full.snapshotData);
    EXPECT_EQ(stored[1].timestamp, full.timestamp);
}

TEST_F(StoreTest, SamplesWithEqualTimesKeepTheirOrder) {
    PowerSessionStore store = open();
    const PowerSession session = store.startSession("s", PowerSessionSource::app, 2, t0);
    std::vector<Uuid> appended;
    for (int i = 0; i < 4; ++i)
        appended.push_back(store.appendSample(session, bareState(addSeconds(t0, 7)), {}, std::nullopt).id);
    std::vector<Uuid> stored;
    for (const auto& sample : store.samples(session)) stored.push_back(sample.id);
    EXPECT_EQ(stored, appended);
}

// Every sample is readable from another connection as soon as its durable
// append returns, whether it fits beside others on a page or takes pages of
// its own (a new leaf, the pointer map, the header).
TEST_F(StoreTest, EveryDurableAppendIsReadableFromAnotherConnectionAtOnce) {
    SystemPowerState large = fullState(t0);
    for (int i = 0; i < 60; ++i)
        large.sensors.push_back(TemperatureSensor{"T" + std::to_string(i), "Sensor " + std::to_string(i), 40.0 + i});
    for (const auto& [name, state] : {std::pair<std::string, SystemPowerState>{"small", fullState(t0)},
                                      std::pair<std::string, SystemPowerState>{"over a page", large}}) {
        SCOPED_TRACE(name);
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
        PowerSessionStore store = open();
        PowerSession session = store.startSession(name, PowerSessionSource::cli, 1, t0);
        store.appendSample(session, state, someProcesses(), std::nullopt);  // the log is started
        SQLite::Database reader(file.string(), SQLite::OPEN_READONLY);
        constexpr int appends = 40;
        for (int i = 1; i <= appends; ++i) {
            SystemPowerState next = state;
            next.timestamp = addSeconds(t0, i);
            const PowerSessionSample sample = store.appendSample(session, next, someProcesses(), std::nullopt);
            SQLite::Statement stored(reader, "SELECT snapshotData FROM samples WHERE id = ?");
            stored.bind(1, sample.id.string());
            ASSERT_TRUE(stored.executeStep()) << i;
            const SQLite::Column blob = stored.getColumn(0);
            EXPECT_EQ(std::string(static_cast<const char*>(blob.getBlob()), static_cast<std::size_t>(blob.getBytes())),
                      sample.snapshotData);
        }
        EXPECT_EQ(reader.execAndGet("PRAGMA integrity_check").getString(), "ok");
        store.stopSession(session, addSeconds(t0, appends + 1));
    }
}

TEST_F(StoreTest, AStateThatCannotBeEncodedStoresNothing) {
    PowerSessionStore store = open();
    const PowerSession session = store.startSession("s", PowerSessionSource::app, 2, t0);
    SystemPowerState state = fullState(t0);
    state.sensors[0].temperature = std::numeric_limits<double>::quiet_NaN();
    EXPECT_ANY_THROW(store.appendSample(session, state, {}, std::nullopt));
    auto processes = someProcesses();
    processes[0].cpuPercent = INFINITY;
    EXPECT_ANY_THROW(store.appendSample(session, fullState(t0), processes, std::nullopt));
    EXPECT_EQ(count("SELECT count(*) FROM samples"), 0);

    // A helper snapshot that cannot be encoded only leaves its blob out.
    ProTelemetrySnapshot helper;
    helper.cpuPowerWatts = std::numeric_limits<double>::infinity();
    store.appendSample(session, fullState(t0), {}, helper);
    ASSERT_EQ(store.samples(session).size(), 1u);
    EXPECT_FALSE(store.samples(session)[0].proTelemetryData);
}

TEST_F(StoreTest, AppendingToAnEndedOrDeletedSessionIsRefused) {
    PowerSessionStore store = open();
    PowerSession session = store.startSession("s", PowerSessionSource::app, 2, t0);
    store.appendSample(session, bareState(t0), {}, std::nullopt);
    PowerSession stale = session;  // a late recorder still holding the active copy
    store.stopSession(session, addSeconds(t0, 5));
    try {
        store.appendSample(stale, bareState(addSeconds(t0, 6)), {}, std::nullopt);
        FAIL() << "appended to a completed session";
    } catch (const PowerSessionStoreError& error) {
        EXPECT_NE(std::string(error.what()).find("has ended"), std::string::npos) << error.what();
    }
    EXPECT_EQ(store.samples(session).size(), 1u);

    // Deleting the active session through another connection of its
    // recorder's process (the app's delete runs so) leaves the recorder with
    // the same kind of clear error.
    PowerSession other = store.startSession("t", PowerSessionSource::app, 2, t0);
    PowerSessionStore second = open();
    second.deleteSession(other, true);
    try {
        store.appendSample(other, bareState(t0), {}, std::nullopt);
        FAIL() << "appended to a deleted session";
    } catch (const PowerSessionStoreError& error) {
        EXPECT_NE(std::string(error.what()).find("no longer exists"), std::string::npos) << error.what();
    }
}

// SQLite's steps while a statement runs, counted on every connection opened
// while an instance lives (through a progress callback at each step).
class SQLiteStepCounter {
public:
    SQLiteStepCounter() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    ~SQLiteStepCounter() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    static inline long long steps = 0;

private:
    static int install(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_progress_handler(db, 1, [](void*) { return ++steps, 0; }, nullptr);
        return SQLITE_OK;
    }
};

// A recorder appends once a poll for as long as the app runs, to a store
// that keeps every session ever recorded: an append (and the start, stop
// and lookup of a session) finds its session by its key, whatever number
// of sessions the store holds, stored ids in another form included.
TEST_F(StoreTest, FindingASessionDoesNotReadEveryStoredSession) {
    const SQLiteStepCounter counter;
    const auto stepsWith = [&](int otherSessions) {
        std::filesystem::remove(file);
        PowerSessionStore store = open();
        rawExec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(otherSessions) +
                ") INSERT INTO sessions (id, title, startedAt, endedAt, statusRaw, appVersion, schemaVersion,"
                " sampleInterval, createdAt) SELECT printf('{%08x-0000-4000-8000-000000000000}', i), 'old', i, i,"
                " 'completed', '1', 6, 2, 0 FROM n");
        PowerSession session = store.startSession("s", PowerSessionSource::cli, 2, t0);
        store.appendSample(session, bareState(t0), {}, std::nullopt);
        const long long before = SQLiteStepCounter::steps;
        store.appendSample(session, bareState(addSeconds(t0, 2)), {}, std::nullopt);
        EXPECT_TRUE(store.session(session.id).has_value());
        store.stopSession(session, addSeconds(t0, 4));
        const long long steps = SQLiteStepCounter::steps - before;
        EXPECT_EQ(store.samples(session).size(), 2u);
        return steps;
    };
    const long long few = stepsWith(1);
    const long long many = stepsWith(2000);
    EXPECT_GT(few, 0);
    EXPECT_LT(many, few + 50) << few << " steps with 1 other session, " << many << " with 2000";
}

TEST_F(StoreTest, DeletingRemovesTheSessionAndEverySample) {
    PowerSessionStore store = open();
    PowerSession doomed = store.startSession("doomed", PowerSessionSource::app, 2, t0);
    for (int i = 0; i < 5; ++i) store.appendSample(doomed, fullState(addSeconds(t0, i)), someProcesses(), std::nullopt);
    store.stopSession(doomed, addSeconds(t0, 10));
    PowerSession kept = store.startSession("kept", PowerSessionSource::app, 2, t0);
    store.appendSample(kept, fullState(t0), {}, std::nullopt);
    (void)store.summary(doomed);

    store.deleteSession(doomed);
    EXPECT_FALSE(store.session(doomed.id));
    EXPECT_TRUE(store.samples(doomed).empty());
    EXPECT_EQ(count("SELECT count(*) FROM samples WHERE sessionID = '" + doomed.id.string() + "'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM samples"), 1);
    EXPECT_EQ(store.summary(doomed), expectedSummary(doomed, {}));
}

// A store made before deleting freed disk is converted when opened; a delete
// then gives the space back, and also clears the samples a delete cut short
// (by a crash between its transactions) left behind.
TEST_F(StoreTest, DeletingFreesDiskAndFinishesADeleteCutShort) {
    {
        PowerSessionStore store = open();
        for (const char* title : {"cut short", "doomed", "kept"}) {
            PowerSession session = store.startSession(title, PowerSessionSource::app, 2, t0);
            for (int i = 0; i < (title[0] == 'k' ? 5 : 1500); ++i)
                store.appendSample(session, fullState(addSeconds(t0, i)), someProcesses(), std::nullopt);
            store.stopSession(session, addSeconds(t0, 2000));
        }
    }
    rawExec("PRAGMA auto_vacuum = NONE; VACUUM");
    ASSERT_EQ(count("PRAGMA auto_vacuum"), 0);
    rawExec("PRAGMA foreign_keys = OFF; DELETE FROM sessions WHERE title = 'cut short'");
    const long long pagesBefore = count("PRAGMA page_count");

    PowerSessionStore store = open();
    EXPECT_EQ(count("PRAGMA auto_vacuum"), 2);  // incremental
    const PowerSession doomed = store.sessions().at(1);
    ASSERT_EQ(doomed.title, "doomed");
    store.deleteSession(doomed);
    EXPECT_EQ(count("SELECT count(*) FROM samples"), 5);
    EXPECT_EQ(count("SELECT count(*) FROM sessions"), 1);
    EXPECT_EQ(count("PRAGMA freelist_count"), 0);
    EXPECT_LT(count("PRAGMA page_count") * 10, pagesBefore);
    EXPECT_EQ(store.samples(store.sessions().at(0)).size(), 5u);
}

// Stored by another writer: ids in lower case or in braces, and statuses
// that are neither ended form (which read as active).
TEST_F(StoreTest, StoredIdsAndStatusesAreReadTheSameWayEverywhere) {
    const Uuid id = *Uuid::parse("0F8E2C1A-3B4D-4E5F-8A6B-7C8D9E0F1A2B");
    std::string lower = id.string();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        std::string storedID;
        const char* status;  // SQL literal
    };
    for (const Case& c : std::vector<Case>{{lower, "'completed'"},
                                           {"{" + id.string() + "}", "'completed'"},
                                           {"{" + lower + "}", "NULL"},
                                           {id.string(), "'paused'"},
                                           {lower, "'active'"}}) {
        SCOPED_TRACE(c.storedID + " " + c.status);
        std::filesystem::remove(file);
        PowerSessionStore store = open();
        rawExec("INSERT INTO sessions (id, title, startedAt, statusRaw, appVersion, schemaVersion, sampleInterval,"
                " createdAt) VALUES ('" + c.storedID + "', 'odd', 0, " + c.status + ", '1', 6, 2, 0)");
        PowerSession stored = *store.session(id);
        EXPECT_EQ(stored.id, id);
        EXPECT_EQ(store.sessions().at(0).id, id);
        const bool active = stored.status() == PowerSessionStatus::active;
        EXPECT_EQ(store.activeSession().has_value(), active);
        EXPECT_EQ(store.completedSessionsForTesting().size(), active ? 0u : 1u);
        rawExec("INSERT INTO samples (id, sessionID, timestamp, elapsedSeconds, snapshotData, thermalPressure,"
                " createdAt) SELECT '" + Uuid::random().string() + "', id, 0, 0, x'00', 0, 0 FROM sessions");
        if (active) {
            // A start sees it too: no process records it, so it is marked
            // interrupted, its sample kept, and a new session begins.
            const PowerSession fresh = store.startSession("new", PowerSessionSource::cli, 1, t0);
            EXPECT_NE(fresh.id, id);
            stored = *store.session(id);
            EXPECT_EQ(stored.status(), PowerSessionStatus::interrupted);
            store.deleteSession(fresh);
        }
        EXPECT_EQ(store.samples(stored).size(), 1u);
        EXPECT_EQ(store.summary(stored).sampleCount + store.summary(stored).unreadableSampleCount, 1);
        store.deleteSession(stored);
        EXPECT_EQ(count("SELECT count(*) FROM sessions"), 0);
        EXPECT_EQ(count("SELECT count(*) FROM samples"), 0);
    }
}

// ---- caches ----------------------------------------------------------------

TEST_F(StoreTest, SummariesFollowChangesFromThisAndOtherStores) {
    PowerSessionStore app = open();
    PowerSession session = app.startSession("s", PowerSessionSource::app, 2, t0);
    PowerSession other = app.startSession("s", PowerSessionSource::app, 2, t0);  // same, still active
    ASSERT_EQ(other.id, session.id);

    const auto empty = app.summary(session);
    app.appendSample(session, fullState(addSeconds(t0, 2), 10), {}, std::nullopt);
    const auto one = app.summary(session);
    EXPECT_NE(one, empty);
    EXPECT_EQ(one, expectedSummary(session, app.samples(session)));

    // The command line appends through its own store on the same file.
    PowerSessionStore cli = open();
    cli.appendSample(session, fullState(addSeconds(t0, 4), 20), {}, std::nullopt);
    const auto two = app.summary(session);
    EXPECT_NE(two, one);
    EXPECT_EQ(two, expectedSummary(session, app.samples(session)));
    EXPECT_EQ(app.summary(session), two);
}

// Counts the compilations of `PRAGMA data_version` on every connection
// opened while it lives (the authorizer is asked once per compilation).
class DataVersionCompilations {
public:
    DataVersionCompilations() {
        count_ = 0;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&watch));
    }
    ~DataVersionCompilations() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&watch)); }
    int count() const { return count_; }

private:
    static int watch(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_set_authorizer(db, &authorize, nullptr);
        return SQLITE_OK;
    }
    static int authorize(void*, int action, const char* name, const char*, const char*, const char*) {
        if (action == SQLITE_PRAGMA && name && std::string_view(name) == "data_version") ++count_;
        return SQLITE_OK;
    }
    static inline int count_ = 0;
};

// The app checks the count at every poll for as long as it runs: it moves
// for each commit through another store, never for this store's own writes,
// and checking it compiles no statement each time.
TEST_F(StoreTest, TheOthersChangeCountMovesForOtherStoresOnlyAndIsNotCompiledPerCheck) {
    DataVersionCompilations compilations;
    PowerSessionStore app = open();
    PowerSessionStore cli = open();
    const PowerSession session = cli.startSession("s", PowerSessionSource::cli, 2, t0);
    long long seen = app.othersChangeCount();
    const int compiledAtFirst = compilations.count();
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(app.othersChangeCount(), seen);
        const long long own = cli.othersChangeCount();
        cli.appendSample(session, fullState(addSeconds(t0, 2 * i)), {}, std::nullopt);
        EXPECT_EQ(cli.othersChangeCount(), own);
        const long long moved = app.othersChangeCount();
        EXPECT_NE(moved, seen);
        seen = moved;
    }
    EXPECT_LE(compilations.count(), compiledAtFirst + 1);  // at most cli's first check
}

// Each change, here or through another store on the file, drops the cached
// report; the report always carries the store's summary of the same moment.
TEST_F(StoreTest, ReportsFollowChangesFromThisAndOtherStores) {
    PowerSessionStore app = open();
    PowerSessionStore cli = open();
    PowerSession session = app.startSession("s", PowerSessionSource::app, 2, t0);
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const auto samples = app.samples(session);
        const auto report = app.report(session);
        EXPECT_EQ(report.summary, app.summary(session));
        EXPECT_EQ(report, PowerSessionReportBuilder::report(session, expectedSummary(session, samples), samples,
                                                            PowerSessionStore::reportTimelinePoints));
        EXPECT_EQ(app.report(session), report);  // served again unchanged
    };
    check("no samples");
    app.appendSample(session, fullState(addSeconds(t0, 2), 10), someProcesses(), std::nullopt);
    check("appended here");
    (void)app.summary(session);  // a cached summary is the one the report carries
    cli.appendSample(session, fullState(addSeconds(t0, 4), 20), {}, std::nullopt);
    cli.appendSample(session, fullState(addSeconds(t0, 6), 30), {}, std::nullopt);
    check("appended elsewhere");
    app.stopSession(session, addSeconds(t0, 8));
    ASSERT_EQ(session.status(), PowerSessionStatus::completed);
    check("stopped");
    EXPECT_EQ(app.report(session).status, "completed");
    cli.deleteSession(session);
    check("deleted elsewhere");
    EXPECT_TRUE(app.report(session).timeline.empty());
}

// A session's figures follow the copy of it they are asked for: an active
// copy's run to its last sample, an ended one's to its end. A reader that
// asks with the active copy after the recorder's last commit (the History
// tab, while a recording elsewhere stops) still gets the ended figures when
// it asks again with the ended copy.
TEST_F(StoreTest, FiguresAskedWithAnActiveCopyAreNotServedForTheEndedSession) {
    enum class Ask { summary, report };
    struct Case {
        const char* name;
        Ask first;
        Ask then;
    };
    for (const auto& c : {Case{"summary, then summary", Ask::summary, Ask::summary},
                          Case{"report, then report", Ask::report, Ask::report},
                          Case{"report, then summary", Ask::report, Ask::summary},
                          Case{"summary, then report", Ask::summary, Ask::report}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        PowerSessionStore recorder = open();
        PowerSessionStore reader = open();
        PowerSession session = recorder.startSession("s", PowerSessionSource::cli, 2, t0);
        for (int i = 1; i <= 3; ++i) recorder.appendSample(session, fullState(addSeconds(t0, 2 * i), 6.0 + i), {}, std::nullopt);
        const PowerSession active = *reader.session(session.id);
        ASSERT_EQ(active.status(), PowerSessionStatus::active);
        (void)reader.summary(active);  // asked while it records
        recorder.stopSession(session, addSeconds(t0, 11));
        // The reader's copy is still the active one after the last commit.
        const auto summaryOf = [&](Ask ask, const PowerSession& copy) {
            return ask == Ask::summary ? reader.summary(copy) : reader.report(copy).summary;
        };
        const auto samples = reader.samples(session);
        const PowerSessionSummary activeFigures = summaryOf(c.first, active);
        EXPECT_EQ(activeFigures, expectedSummary(active, samples));
        const PowerSession ended = *reader.session(session.id);
        ASSERT_EQ(ended.status(), PowerSessionStatus::completed);
        const PowerSessionSummary endedFigures = expectedSummary(ended, samples);
        ASSERT_NE(endedFigures.durationSeconds, activeFigures.durationSeconds);
        EXPECT_EQ(summaryOf(c.then, ended), endedFigures);
        EXPECT_EQ(reader.report(ended).status, "completed");
        // And the active copy, asked again, still gets its own.
        EXPECT_EQ(summaryOf(c.first, active), activeFigures);
    }
}

// ---- the file --------------------------------------------------------------

TEST_F(StoreTest, FilesThatAreNotStoresOfThisSchemaAreRefusedUntouched) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"text", [](const auto& path) { testing::writeFile(path, "{\"not\": \"a store\"}\n"); },
         "is not a Pylonix session store"},
        {"other database",
         [](const auto& path) {
             SQLite::Database other(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
             other.exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me')");
         },
         "is not a Pylonix session store"},
        {"newer schema",
         [](const auto& path) {
             { PowerSessionStore("0.14.0", path, false).startSession("old", PowerSessionSource::app, 2, t0); }
             SQLite::Database raw(path.string(), SQLite::OPEN_READWRITE);
             raw.exec("PRAGMA journal_mode = DELETE; PRAGMA user_version = 2001000");
         },
         "has schema 2.1.0, newer than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".store");
        c.make(path);
        const std::string before = testing::fileBytes(path);
        try {
            PowerSessionStore("0.14.0", path, false);
            ADD_FAILURE() << "opened";
        } catch (const PowerSessionStoreError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(testing::fileBytes(path), before);
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    }
}

TEST_F(StoreTest, TheDefaultFileLivesInAPrivateDataFolder) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string restoreData = savedData ? savedData : "", restoreHome = savedHome ? savedHome : "";

    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    EXPECT_EQ(PowerSessionStore::defaultStoreURL(), dir / "data" / "Pylonix" / "PylonixSessions.store");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "data" / "Pylonix").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Only an absolute path counts; otherwise the home folder's default.
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(PowerSessionStore::defaultStoreURL(), dir / "home" / ".local" / "share" / "Pylonix" / "PylonixSessions.store");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "home" / ".local" / "share" / "Pylonix"));

    savedData ? ::setenv("XDG_DATA_HOME", restoreData.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    savedHome ? ::setenv("HOME", restoreHome.c_str(), 1) : ::unsetenv("HOME");
}

TEST_F(StoreTest, InMemoryStoresAreSeparate) {
    PowerSessionStore a("0.14.0", std::nullopt, true);
    PowerSessionStore b("0.14.0", file, true);  // the flag wins over the file
    const PowerSession session = a.startSession("m", PowerSessionSource::app, 2, t0);
    a.appendSample(session, fullState(t0), {}, std::nullopt);
    EXPECT_EQ(a.samples(session).size(), 1u);
    EXPECT_TRUE(b.sessions().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// ---- several processes -----------------------------------------------------

// Runs `body` in a child process and returns its pid; the child never
// returns into the test runner. The body runs on a new thread: random
// identifiers come from a per-thread generator, which a forked copy of the
// parent's thread would repeat.
template <class Body>
pid_t spawn(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 0;
        std::thread([&] {
            try {
                status = body();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "child: %s\n", error.what());
                status = 99;
            }
        }).join();
        ::_exit(status);
    }
    return pid;
}

std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// Started at once, one process gets a session to record and every other is
// refused with that very session: none is handed someone else's.
TEST_F(StoreTest, ProcessesStartingAtOnceGetOneRecorder) {
    { open(); }  // the file exists before the race, as it does after first use
    constexpr int processes = 6;
    for (int round = 0; round < 5; ++round) {
        int go[2], ids[2], hold[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(ids), 0);
        ASSERT_EQ(::pipe(hold), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < processes; ++i)
            children.push_back(spawn([&, i] {
                ::close(go[1]);
                ::close(ids[0]);
                ::close(hold[1]);
                PowerSessionStore store("0.14.0", file, false);
                char byte;
                if (::read(go[0], &byte, 1) != 1) return 2;  // wait until all are open
                std::string line;
                try {
                    line = "R" + store.startSession("racer " + std::to_string(i), PowerSessionSource::cli, 1, t0)
                                     .id.string();
                } catch (const SessionRecordedElsewhere& refused) {
                    line = "-" + refused.session.id.string();
                }
                line += "\n";
                if (::write(ids[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 3;
                ::close(ids[1]);
                (void)::read(hold[0], &byte, 1);  // the recorder records until every answer is in
                return 0;
            }));
        ::close(go[0]);
        ::close(ids[1]);
        ::close(hold[0]);
        ::usleep(100'000);
        const std::string release(processes, 'x');
        ASSERT_EQ(::write(go[1], release.data(), release.size()), processes);
        ::close(go[1]);
        const std::string lines = readAll(ids[0]);
        ::close(ids[0]);
        ::close(hold[1]);
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        ASSERT_EQ(lines.size(), 38u * processes) << lines;
        std::set<std::string> recorders, refusedWith;
        for (std::size_t at = 0; at + 38 <= lines.size(); at += 38)
            (lines[at] == 'R' ? recorders : refusedWith).insert(lines.substr(at + 1, 36));
        ASSERT_EQ(recorders.size(), 1u) << lines;
        EXPECT_EQ(refusedWith, recorders) << lines;
        EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE statusRaw = 'active'"), 1);

        PowerSessionStore store = open();
        PowerSession active = *store.activeSession();
        EXPECT_EQ(active.id.string(), *recorders.begin());
        store.stopSession(active, addSeconds(t0, 1));
    }
    EXPECT_EQ(count("SELECT count(*) FROM sessions"), 5);
}

// A store being created by one process is waited for by the others, never
// taken for another program's file.
TEST_F(StoreTest, ProcessesOpeningANewStoreAtOnceAllOpenIt) {
    constexpr int processes = 4;
    for (int round = 0; round < 40; ++round) {
        const auto fresh = dir / ("new-" + std::to_string(round) + ".store");
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < processes; ++i)
            children.push_back(spawn([&] {
                ::close(go[1]);
                char byte;
                if (::read(go[0], &byte, 1) != 1) return 2;
                PowerSessionStore store("0.14.0", fresh, false);
                return store.sessions().empty() ? 0 : 3;
            }));
        ::close(go[0]);
        const std::string release(processes, 'x');
        ASSERT_EQ(::write(go[1], release.data(), release.size()), processes);
        ::close(go[1]);
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": " << status;
        }
    }
}

// Reading needs no write access to the data folder: a store there is opened
// read-only; opening it to write says in one line that the folder must be
// writable. Checked as another user when run as root, whom permissions do
// not stop.
TEST_F(StoreTest, AStoreInAFolderThatCannotBeWrittenIsStillRead) {
    const auto folder = dir / "shelf";
    std::filesystem::create_directories(folder);
    const auto path = folder / "PylonixSessions.store";
    {
        PowerSessionStore store("0.14.0", path, false);
        PowerSession session = store.startSession("kept", PowerSessionSource::cli, 1, t0);
        for (int i = 0; i < 3; ++i)
            store.appendSample(session, fullState(addSeconds(t0, i)), someProcesses(), std::nullopt);
        store.stopSession(session, addSeconds(t0, 5));
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const pid_t child = spawn([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
        PowerSessionStore reader("0.14.0", path, false, SessionDatabase::Access::read);
        const auto sessions = reader.sessions();
        if (sessions.size() != 1) return 11;
        if (reader.summary(sessions[0]).sampleCount != 3 || reader.report(sessions[0]).summary.sampleCount != 3)
            return 12;
        if (reader.exportJSONL(sessions[0], t0).counts.sampleLines != 3) return 13;
        try {
            PowerSessionStore writer("0.14.0", path, false);
            return 14;
        } catch (const PowerSessionStoreError& error) {
            const std::string expected = "Cannot open the session store \"" + path.string() + "\": the folder \"" +
                                         folder.string() + "\" must be writable.";
            if (error.what() != expected) {
                std::fprintf(stderr, "child: %s\n", error.what());
                return 15;
            }
        }
        return 0;
    });
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
}

// Another connection writing one transaction after another, each holding
// the write lock a while and letting it go for a moment, as a first listing
// keeps its blocks: an append waiting beside it takes the first moment the
// lock is free. (SQLite's own wait tries only every 50 to 100 ms once it has
// waited a tenth of a second, so it slept past such moments for seconds.)
// The other connection sees the sample once it has the lock again.
TEST_F(StoreTest, AnAppendWaitingForTheLockTakesTheFirstMomentItIsFree) {
    PowerSessionStore store = open();
    const PowerSession session = store.startSession("Beside", PowerSessionSource::cli, 0.5, t0);
    SQLite::Database other(file.string(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");
    std::thread appending([&] { store.appendSample(session, fullState(addSeconds(t0, 1)), {}, std::nullopt); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    other.setBusyTimeout(SessionDatabase::busyTimeoutMilliseconds);
    other.exec("BEGIN IMMEDIATE");
    const long long stored = other.execAndGet("SELECT COUNT(*) FROM samples").getInt64();
    other.exec("COMMIT");
    appending.join();
    EXPECT_EQ(stored, 1) << "the append slept through the 20 ms the lock was free";
}

TEST_F(StoreTest, AKilledWriterLosesNoAcknowledgedSample) {
    PowerSession session = open().startSession("crash", PowerSessionSource::cli, 0.1, t0);
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const pid_t child = spawn([&] {
        ::close(acks[0]);
        PowerSessionStore store("0.14.0", file, false);
        for (int i = 0;; ++i) {
            const PowerSessionSample sample =
                store.appendSample(session, fullState(addSeconds(t0, i)), someProcesses(), std::nullopt);
            const std::string line = sample.id.string() + "\n";
            if (::write(acks[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 4;
        }
    });
    ::close(acks[1]);
    std::string acknowledged;
    char buffer[37];
    while (acknowledged.size() < 37u * 40) {
        const ssize_t n = ::read(acks[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        acknowledged.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    acknowledged += readAll(acks[0]);  // acknowledgements already in the pipe count too
    ::close(acks[0]);

    PowerSessionStore store = open();
    {
        SQLite::Database raw(file.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(raw.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
    std::set<std::string> stored;
    for (const auto& sample : store.samples(session)) stored.insert(sample.id.string());
    std::size_t checked = 0;
    for (std::size_t at = 0; at + 37 <= acknowledged.size(); at += 37, ++checked)
        EXPECT_TRUE(stored.count(acknowledged.substr(at, 36))) << acknowledged.substr(at, 36);
    EXPECT_GE(checked, 40u);
    EXPECT_GE(stored.size(), checked);
    // The store still takes samples for the session the killed writer left active.
    store.appendSample(session, bareState(t0), {}, std::nullopt);
}

}  // namespace
}  // namespace pylonix
