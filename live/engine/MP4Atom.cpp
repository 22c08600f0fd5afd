/*
 * Walks the boxes of an MP4/QuickTime file lazily. openFile wraps the whole file as a type-0 box,
 * and each nextChild reads a header at the parent's cursor, builds a child covering only the
 * payload, and advances the cursor by the full box size. Every box of a walk shares one MP4File,
 * and reads go by absolute position, so boxes never move each other's file position. Offsets
 * within a box are relative to its payload, and offsetBase_ turns them into file positions.
 */
#include "live/engine/MP4Atom.h"

#include <utility>

#include "platform/foundation/File.h"

namespace live::engine {

// One open file, read by position so boxes never disturb each other.
class MP4File {
public:
    explicit MP4File(platform::File file) : file_(std::move(file)) {}

    bool read(std::int64_t offset, std::uint8_t* out, std::size_t size) {
        // A negative position is refused, and a short read counts as failure.
        if (offset < 0) return false;
        const auto n = file_.readAt(std::uint64_t(offset), out, size);
        return n && *n == size;
    }

private:
    platform::File file_;
};

namespace {
// Big-endian value of n bytes: {0,0,1,0} with n 4 gives 256.
std::uint64_t be(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}
}  // namespace

std::shared_ptr<MP4Atom> MP4Atom::openFile(const std::string& path) {
    auto file = platform::File::open(path, platform::File::Mode::Read);
    if (!file || !file.isRegularFile()) return nullptr;
    const auto size = file.size();
    // A file whose size cannot be read gives null.
    if (!size) return nullptr;
    return std::make_shared<MP4Atom>(0, std::int64_t(*size), 0, std::make_shared<MP4File>(std::move(file)));
}

MP4Atom::MP4Atom(std::int64_t offset, std::int64_t size, std::uint32_t type, std::shared_ptr<MP4File> file)
    : file_(std::move(file)), offsetBase_(offset), length_(size < 0 ? 0 : size), type_(type) {}

std::optional<platform::Bytes> MP4Atom::readAt(std::int64_t offset, std::uint32_t size) const {
    // Comparing size with length_ - offset keeps offset + size from overflowing. A zero-size read
    // at offset == length_ yields empty bytes.
    if (!file_ || offset < 0 || offset > length_ || std::int64_t(size) > length_ - offset) return std::nullopt;
    platform::Bytes out(size);
    if (size > 0 && !file_->read(offsetBase_ + offset, out.data(), size)) return std::nullopt;
    return out;
}

bool MP4Atom::setChildOffset(std::int64_t offset) {
    nextChild_ = offset;
    return true;
}

std::shared_ptr<MP4Atom> MP4Atom::nextChild() {
    // Eight header bytes must fit before the payload's end. Example: size 24 at cursor 8 gives a
    // 16-byte child at offsetBase_ + 16 and moves the cursor to 32. A size of 0 runs to the
    // parent's end, and a size of 1 reads a 64-bit size.
    if (nextChild_ < 0 || nextChild_ > length_ - 8) return nullptr;
    const auto head = readAt(nextChild_, 8);
    if (!head) return nullptr;
    std::int64_t size = std::int64_t(be(head->data(), 4));
    const std::uint32_t type = std::uint32_t(be(head->data() + 4, 4));
    std::int64_t header = 8;
    if (size == 0) {
        size = length_ - nextChild_;
    } else if (size == 1) {
        const auto wide = readAt(nextChild_ + 8, 8);
        if (!wide) return nullptr;
        const std::uint64_t u = be(wide->data(), 8);
        if (u > std::uint64_t(INT64_MAX)) return nullptr;
        size = std::int64_t(u);
        header = 16;
    }
    if (type == fourCC("uuid")) header += 16;
    // A size that does not cover its own header would repeat or run backwards.
    if (size < header) return nullptr;
    if (size > length_ - nextChild_) return nullptr;
    auto child = std::make_shared<MP4Atom>(offsetBase_ + nextChild_ + header, size - header, type, file_);
    nextChild_ += size;
    return child;
}

// The cursor is reset first, so every call restarts at startAt. The cursor is left just past the
// returned child.
std::shared_ptr<MP4Atom> MP4Atom::childOfType(std::uint32_t type, std::int64_t startAt) {
    setChildOffset(startAt);
    while (auto child = nextChild())
        if (child->type() == type) return child;
    return nullptr;
}

}  // namespace live::engine
