#pragma once
// What this test program's operator new (MonitorReadAllocationsTests.cpp)
// notes for the thread that points these at its own counts.
#include <cstddef>

namespace test_allocations {
extern thread_local std::size_t* counter;  // each allocation counted
extern thread_local std::size_t* largest;  // the largest size asked for
}  // namespace test_allocations
