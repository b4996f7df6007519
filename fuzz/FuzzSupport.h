// What the fuzz targets share: a check that stops the run with a message (libFuzzer keeps the
// input as a reproducer, the replay test fails), and a reader that takes values from the front
// of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

// Takes bytes from the front of the input; past its end every value reads as 0.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return next_ >= size_; }
    size_t Left() const { return next_ < size_ ? size_ - next_ : 0; }
    uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Long() { return static_cast<uint32_t>(Word() | static_cast<uint32_t>(Word()) << 16); }
    // Up to n bytes.
    std::string Bytes(size_t n)
    {
        const size_t take = n < Left() ? n : Left();
        std::string out(reinterpret_cast<const char*>(data_ + next_), take);
        next_ += take;
        return out;
    }
    std::string Rest() { return Bytes(Left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
};

} // namespace fuzz
