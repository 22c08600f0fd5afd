#pragma once
// A walker over the boxes (atoms) of a QuickTime/MP4 file, read on demand from
// one open file shared by every box of a walk. The encoder's reader uses it to
// find the avcC record in a header file ('moov' / 'trak' / 'mdia' / 'minf' /
// 'stbl' / 'stsd' / 'avc1' / 'avcC').
//
// A box is only what its parent can hold: a child that would reach past its
// parent, or whose size is smaller than its own header (a 64-bit size of 0, a
// 32-bit size from 2 to 7), ends the walk instead of being returned.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace live::engine {

class MP4File;

// 'moov' = fourCC("moov") = 0x6D6F6F76.
constexpr std::uint32_t fourCC(const char (&t)[5]) {
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

class MP4Atom {
public:
    // The whole file as a box of type 0 whose children are the top-level boxes;
    // null when it cannot be opened.
    static std::shared_ptr<MP4Atom> openFile(const std::string& path);

    // A box whose payload starts at `offset` in the file and holds `size` bytes.
    MP4Atom(std::int64_t offset, std::int64_t size, std::uint32_t type, std::shared_ptr<MP4File> file);

    std::int64_t length() const { return length_; }
    std::uint32_t type() const { return type_; }
    std::int64_t offset() const { return offsetBase_; }

    // `size` bytes at `offset` within the payload; nothing when they are not all
    // inside it or the file cannot give them.
    std::optional<platform::Bytes> readAt(std::int64_t offset, std::uint32_t size) const;

    // Where the next child search starts (a payload offset).
    bool setChildOffset(std::int64_t offset);
    // The next child, or null when the walk ends (see above).
    std::shared_ptr<MP4Atom> nextChild();
    // The first child of the type from `startAt` on, or null.
    std::shared_ptr<MP4Atom> childOfType(std::uint32_t type, std::int64_t startAt = 0);

private:
    std::shared_ptr<MP4File> file_;
    std::int64_t offsetBase_ = 0;
    std::int64_t length_ = 0;
    std::uint32_t type_ = 0;
    std::int64_t nextChild_ = 0;
};

}  // namespace live::engine
