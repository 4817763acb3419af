#include "Utilities/Uuid.h"

#include <cstring>
#include <random>

namespace pylonix {

namespace {

constexpr bool isHyphenAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::mt19937_64& threadEngine() {
    // Seeded from the OS entropy source once per thread; identifiers must be
    // unique, not secret.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return engine;
}

}  // namespace

Uuid Uuid::random() {
    auto& engine = threadEngine();
    const std::uint64_t words[2] = {engine(), engine()};
    Uuid id;
    std::memcpy(id.bytes.data(), words, sizeof words);
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // variant 1
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenAt(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Every group has an even number of digits, so a pair never straddles a hyphen.
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id.bytes[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return id;
}

std::string Uuid::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Written in place: pushed a character at a time, a list of a year of
    // sessions spent a twentieth of its work here.
    std::string out(36, '-');
    for (std::size_t i = 0, at = 0; i < bytes.size(); ++i, at += 2) {
        if (isHyphenAt(at)) ++at;
        out[at] = digits[bytes[i] >> 4];
        out[at + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace pylonix

std::size_t std::hash<pylonix::Uuid>::operator()(const pylonix::Uuid& id) const noexcept {
    // The bytes are already uniformly distributed for random identifiers;
    // mix both halves so parsed non-random ones spread too.
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ULL + (a << 6) + (a >> 2)));
}
