#pragma once
// Text written in place through a pointer, into room that is not filled
// before it is written: std::string's resize() writes zeros over every byte
// about to be written, a twelfth of the instructions of a long JSON list.
#include <cstddef>
#include <memory>
#include <string_view>

namespace pylonix {

class TextBuffer {
public:
    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }
    void reserve(std::size_t capacity);
    void append(std::string_view text);
    // Where the text ends, with room for `extra` bytes past it, to be
    // written there and taken in by endAt(); what the room holds is not set.
    // Moves the text when it must grow, which ends the room given before.
    char* room(std::size_t extra);
    // Ends the text at `end`, within the room last given.
    void endAt(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace pylonix
