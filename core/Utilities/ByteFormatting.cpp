#include "Utilities/ByteFormatting.h"

#include "Utilities/Format.h"

namespace pylonix {

std::string formatBytes(std::uint64_t bytes, ByteFormatStyle style) {
    const auto d = byteDivisors(style);
    const auto value = static_cast<double>(bytes);
    if (bytes >= static_cast<std::uint64_t>(d.gb)) return format("%.1f GB", value / d.gb);
    if (bytes >= static_cast<std::uint64_t>(d.mb)) return format("%.1f MB", value / d.mb);
    if (bytes >= static_cast<std::uint64_t>(d.kb)) return format("%.1f KB", value / d.kb);
    return std::to_string(bytes) + " B";
}

std::string formatBytesPerSec(double rate, ByteFormatStyle style) {
    const auto d = byteDivisors(style);
    if (rate >= d.gb) return format("%.1f GB/s", rate / d.gb);
    if (rate >= d.mb) return format("%.1f MB/s", rate / d.mb);
    if (rate >= d.kb) return format("%.1f KB/s", rate / d.kb);
    return format("%.0f B/s", rate);
}

}  // namespace pylonix
