#pragma once
// What the kernel has counted of this thread's input and output so far
// (/proc/thread-self/io): "rchar:" the bytes its read calls returned,
// "syscw:" its write calls, and so on; -1 where the kernel keeps no such count.
#include <fstream>
#include <string>
#include <string_view>

namespace pylonix::testing {

inline long long threadIoCount(std::string_view key) {
    std::ifstream io("/proc/thread-self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value)
        if (name == key) return value;
    return -1;
}

}  // namespace pylonix::testing
