// The H.264 readers the encoder's reader runs over what the platform's encoder
// wrote: NAL splitting (start codes or 1- to 4-byte lengths), the bit reader
// that removes emulation prevention, the SPS, the avcC record and the picture
// order count of each slice.
//
// What must hold: every unit lies inside the buffer, in order, as long as its
// length says or between start codes with no start code inside and no zero at
// its end; bytes escaped as an encoder escapes them read back through the bit
// reader as they were, bit for bit, and then the unit is spent; an accepted SPS
// has sides of at most kMaxSide (the height in map units) and POC fields within the syntax.

#include <vector>

#include "fuzz/FuzzSupport.h"
#include "live/engine/H264Bitstream.h"

using namespace live::engine;
using fuzz::Span;

namespace {

// An encoder's emulation prevention: 03 after two zeros when 00 to 03 follows.
std::vector<std::uint8_t> escape(Span rbsp) {
    std::vector<std::uint8_t> out;
    int zeros = 0;
    for (const std::uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

void checkEscapes(Span rbsp) {
    const std::vector<std::uint8_t> unit = escape(rbsp);
    NALUnit bytes(unit);
    bytes.resetBitstream();
    for (const std::uint8_t b : rbsp) FUZZ_CHECK(bytes.getBYTE() == b);
    FUZZ_CHECK(bytes.noMoreBits() && bytes.getBYTE() == 0);

    NALUnit bits(unit);
    bits.resetBitstream();
    for (const std::uint8_t b : rbsp)
        for (int i = 7; i >= 0; --i) FUZZ_CHECK(bits.getBit() == std::uint32_t((b >> i) & 1));
    FUZZ_CHECK(bits.noMoreBits());
}

void checkSPS(const NALUnit& unit) {
    SeqParamSet sps;
    if (!sps.parse(unit)) return;
    FUZZ_CHECK(unit.type() == 7);
    FUZZ_CHECK(sps.width() >= 16 && sps.width() <= SeqParamSet::kMaxSide);
    // The bound holds for the map units; field pictures double them after it.
    const std::int64_t units = sps.isFrameOnly() ? sps.height() : sps.height() / 2;
    FUZZ_CHECK(units >= 16 && units <= SeqParamSet::kMaxSide);
    FUZZ_CHECK(sps.frameBits() >= 4 && sps.frameBits() <= 16);
    FUZZ_CHECK(sps.pocType() >= 0 && sps.pocType() <= 2);
    FUZZ_CHECK(sps.pocType() == 0 ? sps.pocLSBBits() >= 4 && sps.pocLSBBits() <= 16 : sps.pocLSBBits() == 0);
}

std::vector<NALUnit> split(Span buffer, int lengthSize) {
    std::vector<NALUnit> units;
    std::size_t offset = 0;
    const std::uint8_t* lastEnd = buffer.data();
    while (auto unit = NALUnit::next(buffer, offset, lengthSize)) {
        FUZZ_CHECK(!unit->isEmpty() && offset <= buffer.size());
        const std::uint8_t* begin = unit->start();
        const std::uint8_t* end = begin + unit->length();
        FUZZ_CHECK(begin >= lastEnd && end <= buffer.data() + buffer.size());
        FUZZ_CHECK(end == buffer.data() + offset);
        if (lengthSize > 0) {
            std::size_t n = 0;
            for (int i = lengthSize; i > 0; --i) n = n << 8 | *(begin - i);
            FUZZ_CHECK(begin - lengthSize >= lastEnd && n == std::size_t(unit->length()));
        } else {
            const std::uint8_t* code = unit->startCodeStart();
            FUZZ_CHECK(code && code >= lastEnd && (begin - code == 3 || begin - code == 4));
            FUZZ_CHECK(begin[-1] == 1 && begin[-2] == 0 && begin[-3] == 0 && (begin - code == 3 || code[0] == 0));
            FUZZ_CHECK(end[-1] != 0);
            for (const std::uint8_t* p = begin; p + 3 <= end; ++p) FUZZ_CHECK(!(p[0] == 0 && p[1] == 0 && p[2] == 1));
        }
        lastEnd = end;
        units.push_back(*unit);
        if (units.size() > buffer.size()) fuzz::fail("more units than bytes", __FILE__, __LINE__);
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t pick = in.byte();

    switch (pick % 3) {
        case 0: {
            // A stream: its units, each SPS, and the POCs of the slices after it.
            const int lengthSize = (pick / 3) % 5;
            for (const NALUnit& unit : split(in.rest(), lengthSize)) checkSPS(unit);
            break;
        }
        case 1: {
            // The avcC record, then slices in start-code form under its POC state.
            const std::size_t recordSize = std::size_t(in.byte()) << 8 | in.byte();
            const Span record = in.take(recordSize);
            const avcCHeader avc(record.data(), record.size());
            for (const NALUnit* u : {&avc.sps(), &avc.pps()})
                if (!u->isEmpty())
                    FUZZ_CHECK(u->start() >= record.data() &&
                               u->start() + u->length() <= record.data() + record.size());
            if (!avc.sps().isEmpty()) checkSPS(avc.sps());
            POCState state;
            const bool header = state.setHeader(avc);
            SeqParamSet sps;
            FUZZ_CHECK(header == sps.parse(avc.sps()));
            for (NALUnit unit : split(in.rest(), 0)) {
                int poc = 0;
                const bool slice = state.getPOC(unit, poc);
                FUZZ_CHECK(!slice || (header && (unit.type() == 1 || unit.type() == 2 || unit.type() == 5)));
                if (slice && state.sps().pocType() == 0) FUZZ_CHECK(state.lastLSB() < (1 << state.sps().pocLSBBits()));
            }
            break;
        }
        default:
            checkEscapes(in.rest());
            break;
    }
    return 0;
}
