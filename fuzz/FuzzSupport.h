#pragma once
// What the fuzz targets share: a check that ends the run with the broken rule
// (libFuzzer then keeps the input as a crash file), and a cursor that cuts one
// input into the parts a target needs, the way a socket hands a reader its
// reads. A read past the end gives what is left.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#define FUZZ_CHECK(cond)                                      \
    do {                                                      \
        if (!(cond)) ::fuzz::fail(#cond, __FILE__, __LINE__); \
    } while (0)

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: does not hold: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

using Span = std::span<const std::uint8_t>;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
    explicit Input(Span bytes) : bytes_(bytes) {}

    std::size_t left() const { return bytes_.size() - at_; }
    bool empty() const { return left() == 0; }

    // Up to n bytes.
    Span take(std::size_t n) {
        const std::size_t k = n < left() ? n : left();
        Span s = bytes_.subspan(at_, k);
        at_ += k;
        return s;
    }
    Span rest() { return take(left()); }
    // 0 once the input is used up.
    std::uint8_t byte() {
        const Span s = take(1);
        return s.empty() ? 0 : s[0];
    }
    std::uint32_t le32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(byte()) << (8 * i);
        return v;
    }

private:
    Span bytes_;
    std::size_t at_ = 0;
};

inline std::string_view text(Span s) { return {reinterpret_cast<const char*>(s.data()), s.size()}; }

inline std::uint32_t le32(Span s, std::size_t at) {
    return std::uint32_t(s[at]) | std::uint32_t(s[at + 1]) << 8 | std::uint32_t(s[at + 2]) << 16 |
           std::uint32_t(s[at + 3]) << 24;
}

inline bool same(Span a, Span b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

}  // namespace fuzz
