#pragma once
// Reading H.264 syntax from memory: a NAL unit as a bit reader that removes the
// emulation-prevention bytes, the sequence parameter set, the avcC
// configuration record of an MP4 header, and the picture order count of each
// slice. The hardware encoder's reader uses them to find its parameter sets and
// to put its frames in presentation order.
//
// Every reader stays inside the bytes it was given: past the end a unit reads
// as zeros, and counts or sizes beyond what the syntax allows end the parse
// rather than a loop or a shift.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace live::engine {

class NALUnit {
public:
    NALUnit() = default;
    // A reader over one unit (its header byte first); `startCode` is where a
    // start code in front of it begins, when there is one.
    explicit NALUnit(std::span<const std::uint8_t> unit, const std::uint8_t* startCode = nullptr);
    virtual ~NALUnit() = default;
    NALUnit(const NALUnit&) = default;
    NALUnit& operator=(const NALUnit&) = default;

    // The next unit of `buffer` from `offset` on, moving `offset` past it:
    // lengthSize 0 finds units between start codes (00 00 01 or 00 00 00 01),
    // 1 to 4 reads a big-endian length of that many bytes in front of each.
    // Nothing when no further whole unit is there.
    static std::optional<NALUnit> next(std::span<const std::uint8_t> buffer, std::size_t& offset, int lengthSize);

    bool isEmpty() const { return m_cBytes == 0; }
    const std::uint8_t* start() const { return m_pStart; }
    const std::uint8_t* startCodeStart() const { return m_pStartCodeStart; }
    int length() const { return m_cBytes; }
    std::span<const std::uint8_t> bytes() const { return {m_pStart, std::size_t(m_cBytes)}; }
    // nal_unit_type and nal_ref_idc of the header byte (0 for an empty unit).
    int type() const { return m_cBytes ? m_pStart[0] & 0x1F : 0; }
    int nalRefIdc() const { return m_cBytes ? (m_pStart[0] >> 5) & 3 : 0; }

    // The bit reader.
    void resetBitstream();
    // The next byte of the unit with emulation prevention removed; 0 at the end.
    std::uint8_t getBYTE();
    std::uint32_t getBit();
    // n bits, most significant first (n up to 32).
    std::uint32_t getWord(int nBits);
    void skip(int nBits);
    // Unsigned and signed Exp-Golomb values; 0 when the data ends while the
    // leading zeros are counted, or when they are more than 31.
    std::uint32_t getUE();
    std::int32_t getSE();
    bool noMoreBits() const { return m_idx >= m_cBytes && m_nBits == 0; }

private:
    const std::uint8_t* m_pStartCodeStart = nullptr;
    const std::uint8_t* m_pStart = nullptr;
    int m_cBytes = 0;
    int m_idx = 0;
    int m_nBits = 0;
    std::uint8_t m_byte = 0;
    int m_cZeros = 0;
};

// A parsed sequence parameter set.
class SeqParamSet {
public:
    // The largest picture side the reader accepts, in pixels.
    static constexpr std::int64_t kMaxSide = 2000;

    // False for a unit that is not an SPS (type 7), a POC type above 2, syntax
    // counts beyond the standard's limits, or a side above kMaxSide.
    bool parse(const NALUnit& nalu);

    const NALUnit& nalu() const { return m_nalu; }
    int frameBits() const { return m_FrameBits; }
    std::int64_t width() const { return m_cx; }
    std::int64_t height() const { return m_cy; }
    bool isFrameOnly() const { return m_bFrameOnly; }
    int profile() const { return m_Profile; }
    int level() const { return m_Level; }
    std::uint8_t compatibility() const { return m_Compatibility; }
    int pocType() const { return m_pocType; }
    int pocLSBBits() const { return m_pocLSBBits; }

private:
    NALUnit m_nalu;
    int m_FrameBits = 0;
    std::int64_t m_cx = 0;
    std::int64_t m_cy = 0;
    bool m_bFrameOnly = false;
    int m_Profile = 0;
    int m_Level = 0;
    std::uint8_t m_Compatibility = 0;
    int m_pocType = 0;
    int m_pocLSBBits = 0;
};

// The avcC configuration record (ISO/IEC 14496-15): the NAL length size and the
// first SPS and PPS, as readers over the record's own bytes (which must outlive
// this object).
class avcCHeader {
public:
    avcCHeader() = default;
    avcCHeader(const std::uint8_t* header, std::size_t cBytes);

    int lengthSize() const { return m_lengthSize; }
    const NALUnit& sps() const { return m_sps; }
    const NALUnit& pps() const { return m_pps; }

private:
    int m_lengthSize = 0;
    NALUnit m_sps;
    NALUnit m_pps;
};

// Picture order counts of the slices of one stream.
class POCState {
public:
    // Takes the record's SPS and PPS; false when the SPS does not parse.
    bool setHeader(const avcCHeader& avc);
    // The POC of a slice unit (types 1, 2 and 5); false for any other unit or
    // before a header was set.
    bool getPOC(NALUnit& nal, int& pPOC);

    int frameNum() const { return m_frameNum; }
    int lastLSB() const { return m_lastlsb; }
    const SeqParamSet& sps() const { return m_sps; }

private:
    struct Slice {
        int frameNum = 0;
        int lsb = 0;
    };
    std::optional<Slice> readSliceHeader(NALUnit& nal);

    int m_prevLSB = 0;
    int m_prevMSB = 0;
    avcCHeader m_avc;
    SeqParamSet m_sps;
    bool m_hasSPS = false;
    bool m_deltaPresent = false;
    int m_frameNum = 0;
    int m_lastlsb = 0;
};

}  // namespace live::engine
