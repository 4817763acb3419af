#pragma once
// Another program's connection to a store file, in a process of its own as
// another program's is: SQLite shares what it knows of a file among the
// connections of one process (its locks, its shared index), so a second
// connection in this process would not be another program's. The process is
// made before this one opens the file (one forked after would inherit
// SQLite's state of it) and waits; it opens the file by a path when told,
// reads it (which makes its log and index beside it, as SQLite does), may
// write to it, and keeps it open until told to close.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <SQLiteCpp/Database.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/StoreFaults.h"

namespace pylonix::testing {

class OtherProgram {
public:
    OtherProgram() {
        if (::pipe(orders_) != 0 || ::pipe(answers_) != 0) throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("no fork");
        if (pid_ == 0) ::_exit(serve());
        ::close(orders_[0]);
        ::close(answers_[1]);
    }
    ~OtherProgram() {
        if (pid_ <= 0) return;
        ::close(orders_[1]);  // the child closes what it has open and ends
        ::close(answers_[0]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Opens the file at `path` and reads it; with `write`, also stores a row
    // of its own and checkpoints it into the file (as a shell's user may, or
    // a listing that keeps summaries). Returns once done.
    void open(const std::filesystem::path& path, bool write = false) {
        ask((write ? "w" : "o") + path.string() + "\n");
    }
    // Closes the file and ends; returns once it has.
    void close() {
        ask("c\n");
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        ::close(orders_[1]);
        ::close(answers_[0]);
    }

private:
    void ask(const std::string& order) {
        if (::write(orders_[1], order.data(), order.size()) != static_cast<ssize_t>(order.size()))
            throw std::runtime_error("the other program is gone");
        char answer = 0;
        if (::read(answers_[0], &answer, 1) != 1 || answer != '+')
            throw std::runtime_error("the other program failed: " + std::string(1, answer));
    }

    int serve() {
        ::close(orders_[1]);
        ::close(answers_[0]);
        // Faults armed in this process are for its own calls, not the other program's.
        StoreFaults::disarm();
        std::FILE* in = ::fdopen(orders_[0], "r");
        std::optional<SQLite::Database> db;
        char line[4096];
        while (in && std::fgets(line, sizeof line, in)) {
            std::string order(line);
            if (!order.empty() && order.back() == '\n') order.pop_back();
            char answer = '+';
            try {
                if (order == "c") {
                    db.reset();
                    (void)!::write(answers_[1], &answer, 1);
                    return 0;
                }
                db.emplace(order.substr(1), SQLite::OPEN_READWRITE);
                (void)db->execAndGet("SELECT count(*) FROM sqlite_master").getInt();
                if (order.front() == 'w')
                    db->exec("CREATE TABLE otherProgram (note TEXT); INSERT INTO otherProgram VALUES ('kept'); "
                             "PRAGMA wal_checkpoint(TRUNCATE)");
            } catch (const std::exception& error) {
                std::fprintf(stderr, "other program: %s\n", error.what());
                answer = '-';
            }
            (void)!::write(answers_[1], &answer, 1);
        }
        return 0;
    }

    int orders_[2]{-1, -1};
    int answers_[2]{-1, -1};
    pid_t pid_ = -1;
};

}  // namespace pylonix::testing
