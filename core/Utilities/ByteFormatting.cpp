/*
 * Turns a byte count or byte rate into short text by picking the largest unit whose divisor the
 * value reaches, dividing by it and writing one decimal plus the unit. The append forms write into
 * the caller's string, and the format forms wrap them.
 */
#include "Utilities/ByteFormatting.h"

#include <string_view>

#include "Utilities/Format.h"

namespace pylonix {

namespace {

// "%.1f" and the unit.
void appendScaled(std::string& out, double value, std::string_view unit) {
    appendFixed(out, value, 1);
    out.append(unit);
}

}  // namespace

void appendBytes(std::string& out, std::uint64_t bytes, ByteFormatStyle style) {
    const auto d = byteDivisors(style);
    const auto value = static_cast<double>(bytes);
    // In binary style, 1572864 bytes reaches 1048576 but not 1073741824, so this gives "1.5 MB".
    if (bytes >= static_cast<std::uint64_t>(d.gb)) return appendScaled(out, value / d.gb, " GB");
    if (bytes >= static_cast<std::uint64_t>(d.mb)) return appendScaled(out, value / d.mb, " MB");
    if (bytes >= static_cast<std::uint64_t>(d.kb)) return appendScaled(out, value / d.kb, " KB");
    appendInteger(out, static_cast<long long>(bytes));  // below a kilobyte
    out.append(" B");
}

void appendBytesPerSec(std::string& out, double rate, ByteFormatStyle style) {
    const auto d = byteDivisors(style);
    if (rate >= d.gb) return appendScaled(out, rate / d.gb, " GB/s");
    if (rate >= d.mb) return appendScaled(out, rate / d.mb, " MB/s");
    if (rate >= d.kb) return appendScaled(out, rate / d.kb, " KB/s");
    // Below a kilobyte, and for NaN (every comparison above is false), the rate gets no decimals.
    appendFixed(out, rate, 0);
    out.append(" B/s");
}

std::string formatBytes(std::uint64_t bytes, ByteFormatStyle style) {
    std::string text;
    appendBytes(text, bytes, style);
    return text;
}

std::string formatBytesPerSec(double rate, ByteFormatStyle style) {
    std::string text;
    appendBytesPerSec(text, rate, style);
    return text;
}

}  // namespace pylonix
