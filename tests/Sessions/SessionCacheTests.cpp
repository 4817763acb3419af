#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sessions/Store/SessionCache.h"
#include "Sessions/StoreTestSupport.h"
#include "support/DateArithmetic.h"
#include "support/RecordSetters.h"

namespace pylonix {
namespace {

using namespace testing;

PowerSession cachedSession(int i) {
    return PowerSession::make(Uuid::random(), "s" + std::to_string(i), t0, std::nullopt, PowerSessionStatus::active,
                              PowerSessionSource::app, "0.14.0", 1, 2.0);
}

// However many sessions are asked for, the cache holds its capacity, giving
// up the one used longest ago; a value is served only for the copy it was
// kept for, and a new copy's value takes the old one's place.
TEST(SessionCache, HoldsItsCapacityAndServesOnlyTheCopyAValueIsFor) {
    SessionCache<int> cache(3);
    std::vector<PowerSession> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(cachedSession(i));
        cache.put(sessions.back(), i);
    }
    ASSERT_NE(cache.find(sessions[0]), nullptr);  // now used more recently than 1
    sessions.push_back(cachedSession(3));
    cache.put(sessions.back(), 3);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.find(sessions[1]), nullptr);
    for (const int i : {0, 2, 3}) {
        ASSERT_NE(cache.find(sessions[i]), nullptr) << i;
        EXPECT_EQ(*cache.find(sessions[i]), i);
    }

    PowerSession ended = sessions[2];
    ended.endedAt = addSeconds(t0, 60);
    setStatus(ended, PowerSessionStatus::completed);
    EXPECT_EQ(cache.find(ended), nullptr);
    cache.put(ended, 20);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.find(sessions[2]), nullptr);
    ASSERT_NE(cache.find(ended), nullptr);
    EXPECT_EQ(*cache.find(ended), 20);
    cache.erase(ended.id);
    EXPECT_EQ(cache.find(ended), nullptr);
    EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
}  // namespace pylonix
