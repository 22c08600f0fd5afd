#pragma once
// The video the testbed's servers send, made here with libx264 through FFmpeg and
// never downloaded: a few seconds of colour bars with a square moving across and
// the frame number stamped in blocks (FrameStamp.h), one H.264 access unit in
// Annex B form per picture, no B-frames, an IDR every keyInterval pictures that
// begins with the sequence and picture parameter sets. Servers loop a clip.
//
// Sound beside the pictures: AAC-LC, mono, 44,100 Hz, made with FFmpeg's own AAC
// encoder from a 500 Hz tone that turns to 1 kHz for the first 100 ms of every
// second (so a listener hears where each second, and each key frame of a 25 fps
// clip, begins); one raw AAC frame of 1024 samples per packet.
//
// ClipCache makes each clip once per process and keeps it in a folder (the data
// folder), so the next start only reads it back.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testbed::media {

struct ClipSpec {
    int width = 640;
    int height = 360;
    int fps = 25;
    int frames = 100;
    int keyInterval = 25;

    // Even sides of 64 to 1920 by 36 to 1080, 1 to 60 fps, 1 to 3000 frames.
    bool valid() const;
    // Names the clip in the cache: "640x360-25fps-100f-k25".
    std::string key() const;
};

struct EncodedFrame {
    std::string bytes;  // Annex B
    bool key = false;
};

struct H264Clip {
    ClipSpec spec;
    std::vector<EncodedFrame> frames;
};

inline constexpr int kAacSampleRate = 44100;
inline constexpr int kAacFrameSamples = 1024;

struct AacSpec {
    int frames = 441;  // of 1024 samples: 441 make 10.24 s, 256 pictures at 25 fps

    // 1 to 20,000 frames (about 7.7 minutes).
    bool valid() const;
    // Names the clip in the cache: "aac-44100-mono-441f".
    std::string key() const;
};

struct AacClip {
    AacSpec spec;
    std::vector<std::string> frames;  // raw AAC, no ADTS header
};

// Draws picture `index` of a clip into 4:2:0 planes (chroma planes half size).
void drawPicture(const ClipSpec& spec, int index, std::uint8_t* y, int yStride, std::uint8_t* u, std::uint8_t* v,
                 int cStride);

// Encodes a clip now; nullptr with a reason on failure.
std::shared_ptr<const H264Clip> encodeH264Clip(const ClipSpec& spec, std::string* error = nullptr);

// Sample `index` of the sound, in -1..1.
float soundSample(std::int64_t index);

// Encodes the sound now; nullptr with a reason on failure.
std::shared_ptr<const AacClip> encodeAacClip(const AacSpec& spec, std::string* error = nullptr);

// The 7-byte ADTS header of a raw AAC frame of `aacBytes` bytes: AAC-LC, 44,100 Hz,
// one channel, no CRC, buffer fullness 0x7FF. Frames above 8184 bytes do not fit
// the 13-bit frame length and give "".
std::string adtsHeader(std::size_t aacBytes);

// An access unit as the broadcast servers send it: every NAL unit behind a 4-byte
// start code, SEI and access unit delimiters left out, the parameter sets first.
std::string mediaAccessUnit(std::string_view annexB);

// FFmpeg's encoders report at the info level (the AAC encoder's closing figures);
// a program that wants only errors calls this once.
void quietMediaLogs();

class ClipCache {
public:
    // `dir` holds the clips made before ("" keeps them in memory only).
    explicit ClipCache(std::string dir);
    ClipCache(const ClipCache&) = delete;
    ClipCache& operator=(const ClipCache&) = delete;

    // From memory, else from the folder, else encoded (and saved) now; callers
    // of one spec at the same time wait for one encoding. nullptr on failure.
    std::shared_ptr<const H264Clip> h264(const ClipSpec& spec, std::string* error = nullptr);
    std::shared_ptr<const AacClip> aac(const AacSpec& spec, std::string* error = nullptr);

private:
    std::string pathOf(const std::string& name) const;

    std::string dir_;
    std::mutex m_;
    std::map<std::string, std::shared_ptr<const H264Clip>> clips_;
    std::map<std::string, std::shared_ptr<const AacClip>> sounds_;
    std::mutex encoding_;  // one clip is made at a time
};

// The clip file format, for the cache: "TBCLIP01", u32 width, height, fps,
// keyInterval, count, then count x {u8 key, u32 length}, then the frames.
std::string serializeClip(const H264Clip& clip);
// Every length is checked against the clip asked for and the bytes present.
std::shared_ptr<const H264Clip> parseClip(const std::string& bytes, const ClipSpec& spec);
// The sound file format: "TBAAC001", u32 count, then count x u32 length, then the frames.
std::string serializeAac(const AacClip& clip);
std::shared_ptr<const AacClip> parseAac(const std::string& bytes, const AacSpec& spec);

}  // namespace testbed::media
