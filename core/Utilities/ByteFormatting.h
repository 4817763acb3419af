#pragma once
// Short display texts for byte counts and byte rates.
#include <cstdint>
#include <string>

namespace pylonix {

// Decimal (command line) or binary (windows) units; the unit texts are the
// same for both.
enum class ByteFormatStyle { si, binary };

struct ByteDivisors {
    double kb;
    double mb;
    double gb;
};

constexpr ByteDivisors byteDivisors(ByteFormatStyle style) {
    return style == ByteFormatStyle::si ? ByteDivisors{1e3, 1e6, 1e9}
                                        : ByteDivisors{1024.0, 1048576.0, 1073741824.0};
}

// "1.5 MB", "1024.0 KB", "999 B".
std::string formatBytes(std::uint64_t bytes, ByteFormatStyle style);
// "2.5 MB/s", "1000 B/s"; a negative or NaN rate is printed as it is.
std::string formatBytesPerSec(double bytesPerSecond, ByteFormatStyle style);
// The same appended to `out`, for text drawn every second: no pattern parsed, no string made.
void appendBytes(std::string& out, std::uint64_t bytes, ByteFormatStyle style);
void appendBytesPerSec(std::string& out, double bytesPerSecond, ByteFormatStyle style);

}  // namespace pylonix
