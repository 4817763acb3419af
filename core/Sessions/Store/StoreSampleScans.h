#pragma once
// Reading a session's samples from the store: in time order, whole or a
// block at a time (read on the calling thread while the block before is
// worked on in the pool), or decoded into observations.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "Sessions/Records/PowerSession.h"
#include "Sessions/Records/SessionObservations.h"

namespace pylonix {

// How many samples are read and decoded at a time: about 20 MB of blobs
// for typical samples, however long the session.
inline constexpr std::size_t sampleBlockSize = 4096;

// Blocks for an export, whose lines are built and written while the next
// block is read: the two blocks' buffers are memory touched for the first
// time, a page fault per 4 KB, and for blocks of the usual size those faults
// cost the reading thread a quarter of an export.
inline constexpr std::size_t exportBlockSize = 512;

// Blocks for a fold beside a running app (a resumed recording): a quarter of
// the usual size keeps its peak memory near the app's own.
inline constexpr std::size_t foldBlockSize = sampleBlockSize / 4;

// Blocks of a quarter of the usual size, each decoded by as many threads:
// the reading thread first touches the blobs' storage of its two blocks
// only, and that is the one thread every block waits for.
inline constexpr std::size_t observedBlockSize = sampleBlockSize / 4;
// How many samples of such a block a decoding thread takes: a block over
// the eight threads the pool has at most.
inline constexpr std::size_t observedPerThread = observedBlockSize / 8;

// How many samples of short sessions observeEach() holds at a time: while
// a first listing reads them another thread writes what the block before
// gave, through a connection of its own whose page cache is memory too.
inline constexpr std::size_t observedGroupSize = observedBlockSize / 4;

// How many samples `session` holds: the one count every part of the store asks.
std::size_t sampleCount(SQLite::Database& db, const PowerSession& session);

// The observations of one session after another through one prepared
// query, each row read once on the calling thread and decoded on the pool:
// for the thousands of short sessions a first listing summarises, where a
// query prepared and a thread woken for each would cost more than their
// samples, and for the long ones among them.
class SessionObserver {
public:
    // `blockSize`: the samples a session may have before it is read on as a
    // long one (smaller in tests, so that short sessions take that path).
    explicit SessionObserver(SQLite::Database& db, std::size_t blockSize = observedBlockSize);
    ~SessionObserver();
    SessionObserver(const SessionObserver&) = delete;
    SessionObserver& operator=(const SessionObserver&) = delete;

    // Hands a session's observations, in blocks of at most the block size
    // and in time order, to a sink.
    using Blocks = std::function<void(const std::function<void(std::span<Observation>)>&)>;
    // Calls each(i, blocks) once for every one of `sessions`. Short sessions
    // are read here, about observedGroupSize samples of them held at once,
    // and decoded and handed on together on the pool: `each` then runs on
    // its threads, for sessions at once, and `blocks` hands on one block. A
    // session longer than a block is read on as `blocks` is called, after
    // the sessions held before it are done: `each` runs on this thread, and
    // the sink on a pool thread, a block at a time and in order, while the
    // next block is read (two blocks of its samples held).
    // Rethrows the first exception of `each` or of reading.
    // REQUIRES: no other thread uses the connection until this returns;
    // inside a read transaction where the sessions must be read as of one
    // moment;
    // `each` calls `blocks` at most once, before it returns, and touches
    // nothing another session's `each` does but through its own index.
    void observeEach(std::span<const PowerSession> sessions, const std::function<void(std::size_t, const Blocks&)>& each);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Every sample of the session, oldest first.
std::vector<PowerSessionSample> allSamples(SQLite::Database& db, const PowerSession& session);

// Steps through the session's samples in time order, reading them into a
// block that `sink` gets once full. Two blocks alternate, so memory stays
// bounded however long the session: while `sink` works on one on another
// thread, the next is read, and SQLite's reading overlaps the decoding.
// Blocks reach `sink` one at a time and in order; its exception is
// rethrown here.
// REQUIRES: no other thread uses the connection until this returns;
// `sink` (run on pool threads) touches nothing the caller does meanwhile.
void readSampleBlocks(SQLite::Database& db, const PowerSession& session,
                      const std::function<void(std::span<const PowerSessionSample>)>& sink,
                      std::size_t blockSize = sampleBlockSize);

// The session's observations in time order, a block at a time (all of
// them, readable or not), each block decoded on about one thread per
// `perThread` samples while the next is read. The observations are
// refilled block after block and keep their storage, so memory stays
// bounded however long the session.
// REQUIRES: as readSampleBlocks(), for `block`.
void observeBlocks(SQLite::Database& db, const PowerSession& session, std::size_t blockSize, std::size_t perThread,
                   const std::function<void(std::span<Observation>)>& block);

}  // namespace pylonix
