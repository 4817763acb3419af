#include "Utilities/TextBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace pylonix {

void TextBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
}

char* TextBuffer::room(std::size_t extra) {
    // Grown by half at least, so that text appended a piece at a time is
    // copied a bounded number of times.
    if (capacity_ - size_ < extra) reserve(std::max(size_ + extra, capacity_ + capacity_ / 2));
    return data_.get() + size_;
}

void TextBuffer::append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(room(text.size()), text.data(), text.size());
    size_ += text.size();
}

}  // namespace pylonix
