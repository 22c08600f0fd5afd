#pragma once
// The video the testbed's servers send, made here with libx264 through FFmpeg and
// never downloaded: a few seconds of colour bars with a square moving across and
// the frame number stamped in blocks (FrameStamp.h), one H.264 access unit in
// Annex B form per picture, no B-frames, an IDR every keyInterval pictures that
// begins with the sequence and picture parameter sets. Servers loop a clip.
//
// ClipCache makes each clip once per process and keeps it in a folder (the data
// folder), so the next start only reads it back. Servers that need sound beside
// the pictures add their encodings here, keyed the same way.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testbed::media {

struct ClipSpec {
    int width = 640;
    int height = 360;
    int fps = 25;
    int frames = 100;
    int keyInterval = 25;

    // Even sides of 64 to 1920 by 36 to 1080, 1 to 60 fps, 1 to 1000 frames.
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

// Draws picture `index` of a clip into 4:2:0 planes (chroma planes half size).
void drawPicture(const ClipSpec& spec, int index, std::uint8_t* y, int yStride, std::uint8_t* u, std::uint8_t* v,
                 int cStride);

// Encodes a clip now; nullptr with a reason on failure.
std::shared_ptr<const H264Clip> encodeH264Clip(const ClipSpec& spec, std::string* error = nullptr);

class ClipCache {
public:
    // `dir` holds the clips made before ("" keeps them in memory only).
    explicit ClipCache(std::string dir);
    ClipCache(const ClipCache&) = delete;
    ClipCache& operator=(const ClipCache&) = delete;

    // From memory, else from the folder, else encoded (and saved) now; callers
    // of one spec at the same time wait for one encoding. nullptr on failure.
    std::shared_ptr<const H264Clip> h264(const ClipSpec& spec, std::string* error = nullptr);

private:
    std::string pathOf(const ClipSpec& spec) const;

    std::string dir_;
    std::mutex m_;
    std::map<std::string, std::shared_ptr<const H264Clip>> clips_;
    std::mutex encoding_;  // one clip is made at a time
};

// The clip file format, for the cache: "TBCLIP01", u32 width, height, fps,
// keyInterval, count, then count x {u8 key, u32 length}, then the frames.
std::string serializeClip(const H264Clip& clip);
// Every length is checked against the spec and the bytes present.
std::shared_ptr<const H264Clip> parseClip(const std::string& bytes, const ClipSpec& spec);

}  // namespace testbed::media
