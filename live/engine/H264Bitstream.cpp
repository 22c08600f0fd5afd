/*
 * Implements the bit reader and the parsers built on it. NALUnit::next splits a buffer into units
 * by start codes or length prefixes; each unit reads its bits through getBYTE, which drops
 * emulation-prevention bytes and returns zeros past the end. SeqParamSet::parse and avcCHeader
 * extract what POCState needs; POCState::setHeader must be called first, after which getPOC reads
 * each slice header and derives its picture order count from the previous reference slice's LSB
 * and MSB. Counts read from the stream are checked against a limit before they drive a loop or a
 * shift.
 */
#include "live/engine/H264Bitstream.h"

namespace live::engine {

namespace {
// Limits of the syntax (ISO/IEC 14496-10, 7.4.2.1.1): beyond them a value can
// only come from damage, and would drive a shift or a loop too far.
constexpr std::uint32_t kMaxLog2Minus4 = 12;  // frame_num and POC LSB bits: 4 to 16
// Caps the loop that skips the per-cycle reference offsets in POC type 1.
constexpr std::uint32_t kMaxRefFramesInPocCycle = 255;
// chroma_format_idc 3 adds the separate-plane flag and raises the scaling-list count from 8 to 12.
constexpr std::uint32_t kMaxChromaFormatIdc = 3;

// Where the start code at or after `from` begins and how long it is (3 or 4).
bool findStartCode(std::span<const std::uint8_t> b, std::size_t from, std::size_t& at, std::size_t& length) {
    // i + 3 <= size keeps all three compared bytes in range; a zero just before the match makes a
    // four-byte code only if it lies at or after `from`, so a byte already passed is never
    // claimed.
    for (std::size_t i = from; i + 3 <= b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            const bool four = i > from && b[i - 1] == 0;
            at = four ? i - 1 : i;
            length = four ? 4 : 3;
            return true;
        }
    }
    return false;
}
}  // namespace

NALUnit::NALUnit(std::span<const std::uint8_t> unit, const std::uint8_t* startCode)
    : m_pStartCodeStart(startCode), m_pStart(unit.data()), m_cBytes(int(unit.size())) {}

std::optional<NALUnit> NALUnit::next(std::span<const std::uint8_t> buffer, std::size_t& offset, int lengthSize) {
    // Length sizes outside 0 to 4 are refused before anything is read.
    if (lengthSize < 0 || lengthSize > 4) return std::nullopt;
    while (offset < buffer.size()) {
        if (lengthSize > 0) {
            // A prefix or unit running past the buffer ends the walk without moving offset;
            // zero-length units are skipped.
            if (buffer.size() - offset < std::size_t(lengthSize)) return std::nullopt;
            std::size_t n = 0;
            for (int i = 0; i < lengthSize; ++i) n = n << 8 | buffer[offset + std::size_t(i)];
            const std::size_t begin = offset + std::size_t(lengthSize);
            if (n > buffer.size() - begin) return std::nullopt;
            offset = begin + n;
            if (n > 0) return NALUnit(buffer.subspan(begin, n));
            continue;
        }
        std::size_t at = 0, codeLength = 0;
        if (!findStartCode(buffer, offset, at, codeLength)) {
            // The rest is consumed, so a following call returns nothing at once.
            offset = buffer.size();
            return std::nullopt;
        }
        const std::size_t begin = at + codeLength;
        std::size_t end = buffer.size();
        std::size_t nextAt = 0, nextLength = 0;
        // The unit ends where the next start code begins, or at the buffer's end.
        if (findStartCode(buffer, begin, nextAt, nextLength)) end = nextAt;
        // Zero bytes before the next start code belong to neither unit.
        while (end > begin && buffer[end - 1] == 0) --end;
        offset = end;
        // A unit of only zeros yields nothing, and the loop searches on from its end.
        if (end > begin) return NALUnit(buffer.subspan(begin, end - begin), buffer.data() + at);
    }
    return std::nullopt;
}

void NALUnit::resetBitstream() {
    m_idx = 0;
    m_nBits = 0;
    m_cZeros = 0;
}

std::uint8_t NALUnit::getBYTE() {
    // Past the end it returns 0 without advancing, so readers see endless zero bits.
    if (m_idx >= m_cBytes) return 0;
    const std::uint8_t b = m_pStart[m_idx++];
    if (b != 0) {
        m_cZeros = 0;
        return b;
    }
    // 00 00 03: the 03 only keeps the two zeros from reading as a start code.
    if (++m_cZeros == 2 && m_idx < m_cBytes && m_pStart[m_idx] == 3) {
        ++m_idx;
        m_cZeros = 0;
    }
    return b;
}

std::uint32_t NALUnit::getBit() {
    if (m_nBits == 0) {
        m_byte = getBYTE();
        m_nBits = 8;
    }
    --m_nBits;
    return (m_byte >> m_nBits) & 1u;
}

std::uint32_t NALUnit::getWord(int nBits) {
    std::uint32_t u = 0;
    // Reads at most 32 bits however large nBits is.
    for (int i = 0; i < nBits && i < 32; ++i) u = u << 1 | getBit();
    return u;
}

void NALUnit::skip(int nBits) {
    if (nBits <= 0) return;
    // Bits left in the current byte are used first, whole bytes then go through getBYTE so
    // emulation prevention counts as in reading, and a partial byte is loaded last.
    if (nBits < m_nBits) {
        m_nBits -= nBits;
        return;
    }
    nBits -= m_nBits;
    m_nBits = 0;
    while (nBits >= 8) {
        getBYTE();
        nBits -= 8;
    }
    if (nBits > 0) {
        m_byte = getBYTE();
        m_nBits = 8 - nBits;
    }
}

std::uint32_t NALUnit::getUE() {
    int zeros = 0;
    // Example: bits 00111 give zeros = 2, then the word 11 = 3, and 3 + (4 − 1) = 6; a leading 1
    // is the value 0.
    while (getBit() == 0) {
        if (noMoreBits() || ++zeros > 31) return 0;
    }
    if (zeros == 0) return 0;
    const std::uint32_t b = getWord(zeros);
    return b + ((1u << zeros) - 1);
}

std::int32_t NALUnit::getSE() {
    const std::uint32_t v = getUE();
    // Maps 1, 2, 3, 4 to 1, −1, 2, −2: odd codes are positive.
    return (v & 1) ? std::int32_t((v + 1) / 2) : -std::int32_t(v / 2);
}

// ---- SPS

bool SeqParamSet::parse(const NALUnit& nalu) {
    if (nalu.type() != 7) return false;
    // Reads a copy so the caller's unit keeps its position; skip(8) passes the header byte.
    NALUnit n = nalu;
    n.resetBitstream();
    n.skip(8);
    m_Profile = int(n.getWord(8));
    m_Compatibility = std::uint8_t(n.getWord(8));
    m_Level = int(n.getWord(8));
    n.getUE();  // seq_parameter_set_id
    // Only these profile_idc values carry chroma format, bit depths and scaling lists; the rest go
    // straight to log2_max_frame_num.
    switch (m_Profile) {
        case 44:
        case 83:
        case 86:
        case 100:
        case 110:
        case 118:
        case 122:
        case 128:
        case 244: {
            const std::uint32_t chroma = n.getUE();
            if (chroma > kMaxChromaFormatIdc) return false;
            if (chroma == 3) n.skip(1);  // separate_colour_plane_flag
            n.getUE();                   // bit_depth_luma_minus8
            n.getUE();                   // bit_depth_chroma_minus8
            n.skip(1);                   // qpprime_y_zero_transform_bypass_flag
            if (n.getBit()) {            // seq_scaling_matrix_present_flag
                const int lists = chroma == 3 ? 12 : 8;
                // Scaling lists are walked only to read past them; their values are not kept, and
                // a next scale of 0 ends a list early.
                for (int i = 0; i < lists; ++i) {
                    if (!n.getBit()) continue;
                    const int size = i < 6 ? 16 : 64;
                    int last = 8, next = 8;
                    for (int j = 0; j < size && next != 0; ++j) {
                        const std::int32_t delta = n.getSE();
                        if (delta < -128 || delta > 127) return false;  // delta_scale's range
                        next = (last + delta + 256) % 256;
                        if (next != 0) last = next;
                    }
                }
            }
            break;
        }
        default:
            break;
    }
    // 0 to 12 becomes 4 to 16 bits of frame_num per slice.
    const std::uint32_t frameBits = n.getUE();
    if (frameBits > kMaxLog2Minus4) return false;
    m_FrameBits = int(frameBits) + 4;
    const std::uint32_t pocType = n.getUE();
    m_pocType = int(pocType);
    if (pocType == 0) {
        const std::uint32_t lsbBits = n.getUE();
        if (lsbBits > kMaxLog2Minus4) return false;
        m_pocLSBBits = int(lsbBits) + 4;
    } else if (pocType == 1) {
        n.skip(1);  // delta_pic_order_always_zero_flag
        n.getUE();  // offset_for_non_ref_pic
        n.getUE();  // offset_for_top_to_bottom_field
        const std::uint32_t cycle = n.getUE();
        if (cycle > kMaxRefFramesInPocCycle) return false;
        for (std::uint32_t i = 0; i < cycle; ++i) n.getUE();
        m_pocLSBBits = 0;
    } else if (pocType == 2) {
        m_pocLSBBits = 0;
    } else {
        return false;
    }
    n.getUE();  // num_ref_frames
    n.skip(1);  // gaps_in_frame_num_value_allowed_flag
    // Sizes count 16-pixel macroblocks: a width field of 119 gives 1920. int64 keeps the +1 and
    // ×16 from overflowing on any value getUE returns.
    const std::int64_t mbWidth = std::int64_t(n.getUE()) + 1;
    const std::int64_t mapHeight = std::int64_t(n.getUE()) + 1;
    m_cx = mbWidth * 16;
    m_cy = mapHeight * 16;
    // The limit is checked before the field doubling below, so a field-coded stream can report up
    // to twice kMaxSide in height.
    if (m_cx > kMaxSide || m_cy > kMaxSide) return false;
    m_bFrameOnly = n.getBit() != 0;
    if (!m_bFrameOnly) {
        n.skip(1);  // mb_adaptive_frame_field_flag
        // Without frame_mbs_only the count is in map units of two field lines, so the frame height
        // doubles.
        m_cy *= 2;
    }
    n.skip(1);  // direct_8x8_inference_flag
    // The original unit is stored with a reset reader, not the parsed copy's position.
    m_nalu = nalu;
    m_nalu.resetBitstream();
    return true;
}

// ---- avcC

avcCHeader::avcCHeader(const std::uint8_t* header, std::size_t cBytes) {
    // Fewer than 8 bytes leaves every field at its default: length size 0 and empty units.
    if (!header || cBytes < 8) return;
    // The low two bits hold the length size minus one, so 1 to 4.
    m_lengthSize = (header[4] & 3) + 1;
    const int spsCount = header[5] & 0x1F;
    std::size_t pos = 6;
    bool allRead = true;
    for (int i = 0; i < spsCount; ++i) {
        // Each SPS entry needs a two-byte length and that many bytes; a short record stops the
        // walk and no PPS is read, though a first SPS already read is kept.
        if (cBytes - pos < 2) {
            allRead = false;
            break;
        }
        const std::size_t len = std::size_t(header[pos]) << 8 | header[pos + 1];
        if (len > cBytes - pos - 2) {
            allRead = false;
            break;
        }
        if (i == 0) m_sps = NALUnit({header + pos + 2, len});
        pos += 2 + len;
    }
    // A count byte, a two-byte length and at least one more byte must remain; only the first PPS
    // is read.
    if (!allRead || cBytes - pos < 4) return;
    const int ppsCount = header[pos] & 0x1F;
    if (ppsCount == 0) return;
    const std::size_t len = std::size_t(header[pos + 1]) << 8 | header[pos + 2];
    if (len > cBytes - pos - 3) return;  // the record's own count is not trusted
    m_pps = NALUnit({header + pos + 3, len});
}

// ---- POC

bool POCState::setHeader(const avcCHeader& avc) {
    m_avc = avc;
    // The SPS alone decides the result; the PPS is read regardless for the flag that says whether
    // frame slices carry delta_pic_order_cnt_bottom.
    m_hasSPS = m_sps.parse(avc.sps());
    NALUnit pps = avc.pps();
    pps.resetBitstream();
    pps.skip(8);
    pps.getUE();  // pic_parameter_set_id
    pps.getUE();  // seq_parameter_set_id
    pps.skip(1);  // entropy_coding_mode_flag
    m_deltaPresent = pps.getBit() != 0;
    return m_hasSPS;
}

std::optional<POCState::Slice> POCState::readSliceHeader(NALUnit& nal) {
    const int type = nal.type();
    // Only slice units carry these fields, and they need the SPS's frame_num and LSB widths.
    if (!m_hasSPS || (type != 1 && type != 2 && type != 5)) return std::nullopt;
    nal.resetBitstream();
    nal.skip(8);
    nal.getUE();  // first_mb_in_slice
    nal.getUE();  // slice_type
    nal.getUE();  // pic_parameter_set_id
    Slice s;
    s.frameNum = int(nal.getWord(m_sps.frameBits()));
    bool field = false;
    if (!m_sps.isFrameOnly()) {
        field = nal.getBit() != 0;
        if (field) nal.skip(1);  // bottom_field_flag
    }
    if (type == 5) nal.getUE();  // idr_pic_id
    // For POC types 1 and 2 no LSB is read and lsb stays 0.
    if (m_sps.pocType() == 0) {
        s.lsb = int(nal.getWord(m_sps.pocLSBBits()));
        if (m_deltaPresent && !field) nal.getSE();  // delta_pic_order_cnt_bottom
    }
    return s;
}

bool POCState::getPOC(NALUnit& nal, int& pPOC) {
    const auto slice = readSliceHeader(nal);
    if (!slice) return false;
    m_frameNum = slice->frameNum;
    // max is the LSB wrap period. Example with 4 LSB bits (max 16): previous 14, now 2: 14 − 2 =
    // 12 ≥ 8, so the MSB grows by 16 and the POC is 18.
    const int max = 1 << m_sps.pocLSBBits();
    // An IDR slice counts from zero rather than from the previous reference slice.
    const bool idr = nal.type() == 5;
    const int prevLSB = idr ? 0 : m_prevLSB;
    const int prevMSB = idr ? 0 : m_prevMSB;
    const int lsb = slice->lsb;
    int msb = prevMSB;
    if (lsb < prevLSB && prevLSB - lsb >= max / 2)
        msb = prevMSB + max;
    else if (lsb > prevLSB && lsb - prevLSB > max / 2)
        msb = prevMSB - max;
    // Only reference slices become the base for the next slice's wrap check.
    if (nal.nalRefIdc() != 0) {
        m_prevLSB = lsb;
        m_prevMSB = msb;
    }
    pPOC = msb + lsb;
    m_lastlsb = lsb;
    return true;
}

}  // namespace live::engine
