// A steady monitor reading writes over the last frame's lists and texts: counted here, the
// allocations of the readings after the first few.
#include <cstdlib>
#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "CLI/CLINetworkSampler.h"
#include "CLI/Commands/MonitorCommand.h"
#include "Engine/LiveTelemetrySources.h"
#include "Services/SysfsFixtureSupport.h"
#include "App/TestAllocations.h"
#include "support/ManualClock.h"

namespace test_allocations {
thread_local std::size_t* counter = nullptr;
thread_local std::size_t* largest = nullptr;
}  // namespace test_allocations

namespace {
void note(std::size_t size) {
    if (test_allocations::counter) ++*test_allocations::counter;
    if (test_allocations::largest && size > *test_allocations::largest) *test_allocations::largest = size;
}
}  // namespace

// Paired with the delete below, which GCC cannot see when it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    note(size);
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// Every plain form is replaced, so no block is made by a sanitizer's own operator new and given
// back through free() (which it reports).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    note(size);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace pylonix {
namespace {

// The fans, the sensors and the interfaces of a steady reading are written over the last
// frame's lists: no list, row or name is built again.
TEST(MonitorRead, ASteadyReadingOfARealSizedLaptopBuildsNoListsOrNames) {
    testing::SysfsFixtureCopy tree("sysfs-laptop-full");
    ManualClock clock;
    clock.jumpOnSleep();
    LiveTelemetrySources sources(tree.root(), clock);
    CLINetworkSampler sampler(sources, clock);
    SystemPowerState state;
    for (int i = 0; i < 3; ++i) MonitorCommand::read(sources, sampler, clock, state);
    ASSERT_EQ(state.fans.size(), 1u);
    ASSERT_EQ(state.sensors.size(), 16u);
    ASSERT_EQ(state.network->interfaces.size(), 6u);

    struct Part {
        const char* name;
        std::function<void()> read;
    };
    const Part parts[] = {
        {"fans", [&] { sources.readFansInto(state.fans); }},
        {"sensors", [&] { sources.readSMCTemperaturesInto(state.sensors); }},
        {"network", [&] { sampler.read(clock.wallNow(), *state.network); }},
    };
    for (const auto& part : parts) {
        std::size_t allocations = 0;
        test_allocations::counter = &allocations;
        for (int i = 0; i < 5; ++i) part.read();
        test_allocations::counter = nullptr;
        EXPECT_EQ(allocations, 0u) << part.name;
    }
    EXPECT_EQ(state.sensors.size(), 16u);
    EXPECT_EQ(state.network->interfaces.size(), 6u);
}

}  // namespace
}  // namespace pylonix
