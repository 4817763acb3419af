#pragma once
// Text read eight bytes at a time, for the parsers of files read every tick: one step per word
// instead of one per byte.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pylonix::sysfs::words {

constexpr std::uint64_t kEveryByte = 0x0101'0101'0101'0101ull;

// Eight bytes from `at` as a number whose lowest byte is the first.
inline std::uint64_t load(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Every byte of a word set to `c`.
constexpr std::uint64_t repeated(char c) { return static_cast<unsigned char>(c) * kEveryByte; }

// The place of the first byte of a word in which `bits` has a bit set.
inline std::size_t firstSet(std::uint64_t bits) { return static_cast<std::size_t>(std::countr_zero(bits)) / 8; }

// The high bit of every byte of `word` equal to `c`, and of no other byte: a byte is zero after
// the xor when neither adding 0x7F to its low seven bits nor its own high bit sets its high bit
// (no carry leaves a byte).
constexpr std::uint64_t bytesEqual(std::uint64_t word, char c) {
    const std::uint64_t diff = word ^ repeated(c);
    constexpr std::uint64_t low = repeated('\x7F');
    return ~(((diff & low) + low) | diff) & repeated('\x80');
}

}  // namespace pylonix::sysfs::words
