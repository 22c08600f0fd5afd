#include "live/engine/EncoderHeaderFile.h"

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

// The lengths are held against the record: a PPS length that runs past it is
// refused rather than read.
std::optional<platform::Bytes> parameterSetsOfAvcC(std::span<const std::uint8_t> avcC) {
    static constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
    if (avcC.size() < 8 || (avcC[4] & 3) + 1 != 4) return std::nullopt;
    const std::size_t spsLen = std::size_t(avcC[6]) << 8 | avcC[7];
    if (spsLen == 0 || 8 + spsLen + 3 > avcC.size()) return std::nullopt;
    const std::size_t ppsAt = 8 + spsLen + 1;
    const std::size_t ppsLen = std::size_t(avcC[ppsAt]) << 8 | avcC[ppsAt + 1];
    if (ppsLen == 0 || ppsAt + 2 + ppsLen > avcC.size()) return std::nullopt;
    const auto sps = avcC.subspan(8, spsLen);
    const auto pps = avcC.subspan(ppsAt + 2, ppsLen);
    platform::Bytes out(kStartCode, kStartCode + 4);
    out.insert(out.end(), sps.begin(), sps.end());
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), pps.begin(), pps.end());
    return out;
}

}  // namespace live::engine
