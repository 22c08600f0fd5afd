#pragma once
// The push client's video encoder: the platform's asset writer encodes the
// captured pictures into a QuickTime file in the temporary folder, and the
// file is read back while it grows: the media data box is found, its
// length-prefixed NAL units are cut out and grouped into frames, each frame is
// given the capture time of its picture (in picture order), and each is handed
// to the delegate as a video media frame (a key frame with the SPS and PPS in
// front, no SEI). The first picture also goes into "params.mov" only to learn
// the configuration record (SPS, PPS); the capture files "capture1.mov" to
// "capture3.mov" rotate once the one being written passes 41,943,040 bytes.
// The files lie in a folder of the encoder's own, removed with it.
//
// Where the read-back cannot go on (a box the reader refuses, a writer that
// fails, no bytes for 2 s while pictures wait, a header that never comes) the
// encoder stops reading and tells its delegate once, rather than letting a
// file grow that nobody reads. A picture's time is queued only when the writer
// took the picture.
//
// encodeSampleBuffer() runs on the caller's queue; reading and delivery run on
// the serial queue "com.avencoder.read" (the writers' completions hop there).
// The stall check reads platform::Clock.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "live/engine/H264Bitstream.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Value.h"
#include "platform/media/SampleBuffer.h"

namespace platform::dispatch {
class FileChangeSource;
}

namespace live::engine {

class AVEncoder;
class AVFileWriter;

class AVEncoderDelegate {
public:
    virtual ~AVEncoderDelegate() = default;
    // A finished video media frame and its capture time in seconds.
    virtual void avEncoderFrameDidEncode(AVEncoder& encoder, platform::Bytes frame, double pts, bool isKeyFrame) = 0;
    // The encoder will deliver nothing more.
    virtual void avEncoderDidFail(AVEncoder& encoder, const std::string& reason) {}
};

class AVEncoder {
public:
    virtual ~AVEncoder() = default;
    virtual bool startup() = 0;
    // False when the picture was not taken (it is lost).
    virtual bool encodeSampleBuffer(const platform::media::SampleBufferRef& sample) = 0;
    virtual bool shutdown() = 0;
    // Any thread: the owner clears it on its own queue while the reader
    // delivers on another.
    std::shared_ptr<AVEncoderDelegate> delegate() const {
        std::lock_guard lock(delegateM_);
        return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<AVEncoderDelegate> d) {
        std::lock_guard lock(delegateM_);
        delegate_ = std::move(d);
    }

private:
    mutable std::mutex delegateM_;
    std::weak_ptr<AVEncoderDelegate> delegate_;
};

// A frame waiting for its presentation time: its NAL units (no length
// prefixes) and its picture order count.
struct EncodedFrame {
    std::vector<platform::Bytes> frame;
    int poc = 0;
};

class HWEncoder : public AVEncoder, public std::enable_shared_from_this<HWEncoder> {
public:
    static constexpr std::uint64_t kMaxFileSize = 41943040;
    static constexpr double kStallTimeout = 2.0;
    // The largest NAL unit the reader accepts from the file.
    static constexpr std::uint32_t kMaxNALUnit = 8u << 20;
    static constexpr const char* kParamsFileName = "params.mov";

    static std::shared_ptr<HWEncoder> create(int width, int height, int fps, int maxKeyFrameInterval, int bitRate);
    HWEncoder(int width, int height, int fps, int maxKeyFrameInterval, int bitRate);
    ~HWEncoder() override;

    bool startup() override;
    bool encodeSampleBuffer(const platform::media::SampleBufferRef& sample) override;
    bool shutdown() override;

    // A file of `size` bytes is rotated away from.
    static bool needsRotation(std::uint64_t size, std::uint64_t limit = kMaxFileSize) { return size > limit; }
    // Tests rotate at a smaller size.
    void setMaxFileSize(std::uint64_t bytes) { maxFileSize_ = bytes; }
    static std::string captureFileName(int n);
    // The folder of this encoder's files, its own in the temporary folder.
    const std::string& folder() const { return folder_; }

    // What the reader has seen, for tests.
    int currentFile() const;
    int rotations() const;
    const platform::Bytes& spsppsNALU() const { return spsppsNALU_; }

    // The serial queue the reading steps run on.
    const platform::dispatch::QueueRef& readQueue() const { return readQueue_; }

    // Reading steps (on the read queue).
    bool parseParams(const std::string& path);
    void onFileUpdate();
    void readAndDeliver(std::uint64_t count);
    void onNALU(platform::Bytes nalu);
    void onEncodedFrame();
    void processStoredFrames();
    void deliverFrame(const std::vector<platform::Bytes>& nalus, double time);
    // Every 0.25 s: pictures waiting with no bytes for 2 s end the encoder.
    void checkStall();

    bool extractSPSPPS();
    // Follows a file as the current input (tests read crafted files with it).
    bool openInput(const std::string& path);
    bool hasFailed() const;

private:
    void onParamsCompletion(const std::string& path);
    void swapFiles(const std::string& oldPath);
    void closeInput();
    void fail(const std::string& reason);
    std::optional<double> takeOldestTime();
    bool readAt(std::uint64_t offset, void* out, std::size_t size);

    const int width_, height_, fps_, maxKeyFrameInterval_, bitRate_;
    std::uint64_t maxFileSize_ = kMaxFileSize;
    platform::dispatch::QueueRef readQueue_;
    // Holds the read queue's state below to that queue.
    platform::dispatch::SequenceChecker readSequence_;
    const std::string folder_;
    std::string filePath(const std::string& name) const;

    // Guarded by m_.
    mutable std::mutex m_;
    std::shared_ptr<AVFileWriter> headerWriter_;
    std::shared_ptr<AVFileWriter> writer_;
    int currentFile_ = 1;
    int rotations_ = 0;
    bool needVideoParams_ = false;
    bool swapping_ = true;  // no input is open until the header is parsed
    bool stopped_ = false;
    bool failed_ = false;
    std::unique_ptr<platform::dispatch::FileChangeSource> readSource_;
    std::unique_ptr<platform::dispatch::Timer> stallTimer_;

    // The capture times of pictures taken and not yet delivered, oldest first.
    std::mutex timesM_;
    std::deque<double> videoTimes_;
    double waitingSince_ = 0;
    double lastProgress_ = 0;

    // The read queue only.
    std::FILE* input_ = nullptr;
    std::string inputPath_;
    std::uint64_t readPos_ = 0;
    // The input's size at the last look: growth is the writer's progress.
    std::uint64_t sizeSeen_ = 0;
    platform::Bytes avcC_;
    platform::Bytes spsppsNALU_;
    int lengthSize_ = 0;
    avcCHeader avcHeader_;
    POCState pocState_;
    int prevPOC_ = 0;
    bool foundMDAT_ = false;
    std::uint64_t posMDAT_ = 0;
    std::uint64_t bytesToNextAtom_ = 0;
    int prevNalType_ = 0, prevNalIdc_ = 0;
    std::optional<std::vector<platform::Bytes>> pendingNALU_;
    std::vector<EncodedFrame> frames_;
};

}  // namespace live::engine
