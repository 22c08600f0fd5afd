#include "live/engine/EncoderHeaderFile.h"

#include "live/engine/H264Bitstream.h"

namespace live::engine {

std::optional<platform::Bytes> avcCOfEnabledTrack(MP4Atom& root) {
    auto moov = root.childOfType(fourCC("moov"));
    if (!moov) return std::nullopt;
    moov->setChildOffset(0);
    while (auto trak = moov->nextChild()) {
        if (trak->type() != fourCC("trak")) continue;
        auto tkhd = trak->childOfType(fourCC("tkhd"));
        if (!tkhd) return std::nullopt;
        auto flags = tkhd->readAt(0, 4);
        if (!flags || ((*flags)[3] & 1) == 0) continue;
        // The enabled track decides.
        std::shared_ptr<MP4Atom> box = trak;
        for (std::uint32_t type : {fourCC("mdia"), fourCC("minf"), fourCC("stbl"), fourCC("stsd")}) {
            box = box->childOfType(type);
            if (!box) return std::nullopt;
        }
        auto avc1 = box->childOfType(fourCC("avc1"), 8);
        if (!avc1) return std::nullopt;
        auto avcC = avc1->childOfType(fourCC("avcC"), 78);
        if (!avcC || avcC->length() < 7 || avcC->length() > 65536) return std::nullopt;
        return avcC->readAt(0, std::uint32_t(avcC->length()));
    }
    return std::nullopt;
}

// Read by the record's own reader, whose SPS the picture order counts come
// from: the units sent are the ones the counts follow, whatever the counts
// of SPS and PPS in front of them say.
std::optional<platform::Bytes> parameterSetsOfAvcC(std::span<const std::uint8_t> avcC) {
    static constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
    const avcCHeader record(avcC.data(), avcC.size());
    if (record.lengthSize() != 4 || record.sps().isEmpty() || record.pps().isEmpty()) return std::nullopt;
    const auto sps = record.sps().bytes();
    const auto pps = record.pps().bytes();
    platform::Bytes out(kStartCode, kStartCode + 4);
    out.insert(out.end(), sps.begin(), sps.end());
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), pps.begin(), pps.end());
    return out;
}

}  // namespace live::engine
