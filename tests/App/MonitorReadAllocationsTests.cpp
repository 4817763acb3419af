// A steady monitor reading writes over the last frame's lists and texts: counted here, the
// allocations of the readings after the first few.
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "CLI/CLINetworkSampler.h"
#include "CLI/Commands/MonitorCommand.h"
#include "CLI/Formatters/FrameRedraw.h"
#include "CLI/Formatters/TableFormatter.h"
#include "Engine/LiveTelemetrySources.h"
#include "Platform/SysfsFiles.h"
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

// The real-sized laptop after a few monitor readings: what follows is the steady state.
struct SteadyLaptop {
    SteadyLaptop() {
        clock.jumpOnSleep();
        for (int i = 0; i < 3; ++i) MonitorCommand::read(sources, sampler, clock, state);
    }
    testing::SysfsFixtureCopy tree{"sysfs-laptop-full"};
    ManualClock clock;
    LiveTelemetrySources sources{tree.root(), clock};
    CLINetworkSampler sampler{sources, clock};
    SystemPowerState state;
};

// Allocations made by five calls of `body`.
template <class Body>
std::size_t allocationsOfFive(const Body& body) {
    std::size_t allocations = 0;
    test_allocations::counter = &allocations;
    for (int i = 0; i < 5; ++i) body();
    test_allocations::counter = nullptr;
    return allocations;
}

// Every part of a steady reading is written over the last frame's: no list, row, name or
// buffer is built again.
TEST(MonitorRead, ASteadyReadingOfARealSizedLaptopBuildsNoListsOrNames) {
    SteadyLaptop laptop;
    // Plain references: clang 14 does not let lambdas capture structured bindings.
    auto& clock = laptop.clock;
    auto& sources = laptop.sources;
    auto& sampler = laptop.sampler;
    auto& state = laptop.state;
    ASSERT_EQ(state.fans.size(), 1u);
    ASSERT_EQ(state.sensors.size(), 16u);
    ASSERT_EQ(state.network->interfaces.size(), 6u);

    struct Part {
        const char* name;
        std::function<void()> read;
    };
    const Part parts[] = {
        {"battery", [&] { state.battery = sources.readBattery(); }},
        {"thermal", [&] { state.thermal = sources.readThermal(); }},
        {"power", [&] { state.power = sources.readSiliconPower({}); }},
        {"fans", [&] { sources.readFansInto(state.fans); }},
        {"sensors", [&] { sources.readSMCTemperaturesInto(state.sensors); }},
        {"network", [&] { sampler.read(clock.wallNow(), *state.network); }},
    };
    for (const auto& part : parts) EXPECT_EQ(allocationsOfFive(part.read), 0u) << part.name;
    EXPECT_TRUE(state.power);
    EXPECT_EQ(state.sensors.size(), 16u);
    EXPECT_EQ(state.network->interfaces.size(), 6u);
}

// Every 30 s each source lists the directories its last walk noted, to see devices that came or
// went: when they hold the same entries, that look builds nothing either.
TEST(MonitorRead, ALookForNewDevicesThatFindsNoneBuildsNothing) {
    SteadyLaptop laptop;
    const auto look = [&] {
        laptop.clock.advance(sysfs::Rediscovery::period);
        MonitorCommand::read(laptop.sources, laptop.sampler, laptop.clock, laptop.state);
    };
    look();  // the first look after the start-up walks
    EXPECT_EQ(allocationsOfFive(look), 0u);
    EXPECT_EQ(laptop.state.sensors.size(), 16u);
    EXPECT_EQ(laptop.state.network->interfaces.size(), 6u);
}

// A battery's texts past the length a string holds in place (a long serial number, the kernel's
// longer health words) are written over the last reading's, not built again every second.
TEST(MonitorRead, ASteadyReadingKeepsTheBatteryTextsHoweverLong) {
    struct Case {
        const char* attribute;
        const char* text;
    };
    const Case cases[] = {
        {"serial_number", "SN-0123456789ABCDEFGH"},
        {"health", "Calibration required"},
        {"health", "Unspecified failure"},
    };
    for (const auto& [attribute, text] : cases) {
        SCOPED_TRACE(std::string(attribute) + " " + text);
        testing::SysfsFixtureCopy tree{"sysfs-laptop-full"};
        tree.write(std::string("sys/class/power_supply/BAT0/") + attribute, text);
        ManualClock clock;
        clock.jumpOnSleep();
        LiveTelemetrySources sources{tree.root(), clock};
        CLINetworkSampler sampler{sources, clock};
        SystemPowerState state;
        const auto read = [&] { MonitorCommand::read(sources, sampler, clock, state); };
        for (int i = 0; i < 3; ++i) read();
        EXPECT_EQ(allocationsOfFive(read), 0u);
        ASSERT_TRUE(state.battery);
        const std::string& shown = std::string_view(attribute) == "health" ? state.battery->health
                                                                           : state.battery->serialNumber.value();
        EXPECT_EQ(shown, text);
    }
}

// A steady frame, its time moving, is drawn into the texts kept from the last one: the frame's
// text, the redraw's copy of what is shown and its output.
TEST(MonitorRead, ASteadyFrameOfARealSizedLaptopBuildsNoTexts) {
    SteadyLaptop laptop;
    auto& state = laptop.state;
    for (const bool color : {false, true}) {
        SCOPED_TRACE(color ? "in colour" : "plain");
        const TableFormatter formatter(color);
        FrameRedraw redraw;
        std::string frame;
        const auto draw = [&] {
            state.timestamp += std::chrono::seconds(1);
            formatter.formatMonitor(state, frame, TableFormatter::MonitorLayout::redrawn);
            return redraw.draw(frame, false, {40, 120});
        };
        for (int i = 0; i < 3; ++i) draw();
        EXPECT_EQ(allocationsOfFive(draw), 0u);
        EXPECT_NE(draw().find("Pylonix Monitor"), std::string_view::npos);
    }
}

}  // namespace
}  // namespace pylonix
