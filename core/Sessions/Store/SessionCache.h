#pragma once
// What a store connection keeps of the sessions it last summarised: a few
// values, each for the copy of its session it was computed from. A
// session's figures depend on that copy (an active one's run to its last
// sample, an ended one's to its end), so a value is served only for an
// equal copy; and only the most recently used are kept, so that a
// connection that lives as long as the app holds no more for a store of ten
// thousand sessions than for one of ten.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Sessions/Records/PowerSession.h"
#include "Utilities/Uuid.h"

namespace pylonix {

template <class Value>
class SessionCache {
public:
    explicit SessionCache(std::size_t capacity) : capacity_(capacity) { entries_.reserve(capacity); }

    // The value kept for this copy of the session, if any.
    const Value* find(const PowerSession& session) {
        for (auto& entry : entries_)
            if (entry.session.id == session.id) {
                if (!(entry.session == session)) return nullptr;
                entry.used = ++clock_;
                return &entry.value;
            }
        return nullptr;
    }

    // Keeps `value` for this copy, in place of what was kept for any copy of
    // the session, else of the least recently used when full.
    const Value& put(const PowerSession& session, Value value) {
        Entry* slot = nullptr;
        for (auto& entry : entries_)
            if (entry.session.id == session.id) slot = &entry;
        if (!slot && entries_.size() < capacity_) slot = &entries_.emplace_back();
        if (!slot) {
            slot = &entries_.front();
            for (auto& entry : entries_)
                if (entry.used < slot->used) slot = &entry;
        }
        slot->session = session;
        slot->value = std::move(value);
        slot->used = ++clock_;
        return slot->value;
    }

    void erase(const Uuid& id) {
        std::erase_if(entries_, [&](const Entry& entry) { return entry.session.id == id; });
    }
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        PowerSession session;
        Value value{};
        std::uint64_t used = 0;
    };
    std::size_t capacity_;
    std::vector<Entry> entries_;
    std::uint64_t clock_ = 0;
};

}  // namespace pylonix
