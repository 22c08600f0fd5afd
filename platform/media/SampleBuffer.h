#pragma once
// One captured sample as the capture outputs deliver it and the asset writer
// takes it: a picture in NV12 (4:2:0 bi-planar, video range: the luma plane,
// then the interleaved Cb/Cr plane, both with a stride of the width) or a run
// of signed 16-bit interleaved PCM, with its presentation time on the capture
// clock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::media {

// A rational time, value / timescale seconds; a timescale of 0 is no time.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? double(value) / double(timescale) : 0.0; }
    static MediaTime fromSeconds(double seconds, std::int32_t timescale = 1000000000);
    friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

// The pixel format the capture delivers: '420v'.
inline constexpr std::uint32_t kPixelFormatNV12VideoRange = 875704438;

struct SampleBuffer {
    enum class Type { Video, Audio };

    Type type = Type::Video;
    MediaTime pts;
    bool dataReady = true;

    // Video.
    int width = 0;
    int height = 0;
    std::uint32_t frameNumber = 0;  // counted by the camera from 0

    // Audio.
    int sampleRate = 0;
    int channels = 0;

    std::vector<std::uint8_t> data;

    bool isVideo() const { return type == Type::Video; }
    bool isAudio() const { return type == Type::Audio; }
    // Whether a picture's bytes hold both planes of its size.
    bool isWholePicture() const {
        return isVideo() && width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 &&
               data.size() == std::size_t(width) * std::size_t(height) * 3 / 2;
    }
    std::size_t audioFrames() const { return channels > 0 ? data.size() / (2 * std::size_t(channels)) : 0; }
};
using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

}  // namespace platform::media
