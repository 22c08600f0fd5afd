// The box walker over an MP4 header file the platform's encoder wrote, with
// the encoder's own reading of it: the avcC record of the enabled track (moov,
// the first trak whose tkhd has the enabled flag, mdia / minf / stbl / stsd,
// avc1 at 8, avcC at 78) and its SPS and PPS as the start-coded units sent
// before each key frame; and every box of the tree besides, to a depth of 8.
//
// What must hold: a child lies inside its parent and after its elder sibling,
// with a payload no longer than what is left; readAt gives exactly what was
// asked, the file's own bytes, or nothing when that is not inside the box; the
// record found is the file's own bytes and reads in the H.264 readers without
// leaving them; the SPS and PPS the encoder sends are the ones the record's
// reader (whose SPS the encoder's picture order counts come from) finds.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "live/engine/EncoderHeaderFile.h"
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

void findRecord(MP4Atom& root) {
    const auto record = avcCOfEnabledTrack(root);
    if (!record) return;
    FUZZ_CHECK(record->size() >= 7 && record->size() <= 65536);
    FUZZ_CHECK(std::search(g_file.begin(), g_file.end(), record->begin(), record->end()) != g_file.end());
    const avcCHeader avc(record->data(), record->size());
    FUZZ_CHECK(avc.lengthSize() >= 1 && avc.lengthSize() <= 4);
    for (const NALUnit* u : {&avc.sps(), &avc.pps()})
        if (!u->isEmpty())
            FUZZ_CHECK(u->start() >= record->data() && u->start() + u->length() <= record->data() + record->size());
    // The encoder goes on only with a record whose SPS parses.
    POCState state;
    if (!state.setHeader(avc)) return;
    const auto sets = parameterSetsOfAvcC(*record);
    if (!sets) return;
    FUZZ_CHECK(avc.lengthSize() == 4 && !avc.pps().isEmpty());
    platform::Bytes want = {0, 0, 0, 1};
    want.insert(want.end(), avc.sps().bytes().begin(), avc.sps().bytes().end());
    want.insert(want.end(), {0, 0, 0, 1});
    want.insert(want.end(), avc.pps().bytes().begin(), avc.pps().bytes().end());
    FUZZ_CHECK(*sets == want);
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
    findRecord(*root);
    return 0;
}
