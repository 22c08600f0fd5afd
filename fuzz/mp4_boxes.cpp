// The box walker over an MP4 header file the platform's encoder wrote, walked
// the way the encoder's reader looks for its avcC record (moov, the enabled
// trak, mdia / minf / stbl / stsd, avc1 at 8, avcC at 78), and every box of the
// tree besides, to a depth of 8.
//
// What must hold: a child lies inside its parent and after its elder sibling,
// with a payload no longer than what is left; readAt gives exactly what was
// asked, the file's own bytes, or nothing when that is not inside the box; the
// record found reads in the H.264 readers without leaving its bytes.

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz/FuzzSupport.h"
#include "live/engine/H264Bitstream.h"
#include "live/engine/MP4Atom.h"

using namespace live::engine;
using fuzz::Span;

namespace {

Span g_file;

void checkRead(const MP4Atom& box, std::int64_t offset, std::uint32_t size) {
    const auto got = box.readAt(offset, size);
    const bool inside = offset >= 0 && offset <= box.length() && std::int64_t(size) <= box.length() - offset;
    FUZZ_CHECK(got.has_value() == inside);
    if (!got) return;
    FUZZ_CHECK(got->size() == size);
    FUZZ_CHECK(fuzz::same(*got, g_file.subspan(std::size_t(box.offset() + offset), size)));
}

void walk(MP4Atom& box, int depth) {
    checkRead(box, 0, 8);
    checkRead(box, box.length() - 4, 4);
    checkRead(box, box.length() - 3, 4);
    if (depth == 8) return;
    box.setChildOffset(0);
    std::int64_t end = box.offset();
    while (auto child = box.nextChild()) {
        // The header sits between the elder sibling's end and the payload.
        FUZZ_CHECK(child->offset() >= end + 8);
        FUZZ_CHECK(child->length() >= 0 && child->offset() + child->length() <= box.offset() + box.length());
        end = child->offset() + child->length();
        walk(*child, depth + 1);
    }
}

std::shared_ptr<MP4Atom> path(std::shared_ptr<MP4Atom> box, std::initializer_list<const char*> types) {
    for (const char* t : types) {
        if (!box) return nullptr;
        box = box->childOfType(std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
                               std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3])));
    }
    return box;
}

void findRecord(const std::shared_ptr<MP4Atom>& root) {
    auto moov = root->childOfType(fourCC("moov"));
    if (!moov) return;
    moov->setChildOffset(0);
    while (auto trak = moov->nextChild()) {
        if (trak->type() != fourCC("trak")) continue;
        auto stsd = path(trak, {"mdia", "minf", "stbl", "stsd"});
        if (!stsd) continue;
        auto avc1 = stsd->childOfType(fourCC("avc1"), 8);
        if (!avc1) continue;
        auto avcC = avc1->childOfType(fourCC("avcC"), 78);
        if (!avcC || avcC->length() < 7 || avcC->length() > 65536) continue;
        const auto bytes = avcC->readAt(0, std::uint32_t(avcC->length()));
        FUZZ_CHECK(bytes.has_value());
        const avcCHeader avc(bytes->data(), bytes->size());
        FUZZ_CHECK(avc.lengthSize() >= 1 && avc.lengthSize() <= 4);
        for (const NALUnit* u : {&avc.sps(), &avc.pps()})
            if (!u->isEmpty())
                FUZZ_CHECK(u->start() >= bytes->data() && u->start() + u->length() <= bytes->data() + bytes->size());
        POCState state;
        (void)state.setHeader(avc);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The walker reads a file: the input becomes one, in memory.
    static const int fd = memfd_create("mp4", MFD_CLOEXEC);
    static const std::string name = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        fuzz::fail("memfd", __FILE__, __LINE__);
    g_file = Span(data, size);

    const auto root = MP4Atom::openFile(name);
    FUZZ_CHECK(root && root->length() == std::int64_t(size) && root->offset() == 0);
    walk(*root, 0);
    findRecord(root);
    return 0;
}
