#pragma once
// Records a device play's H.264 frames, as received and without re-encoding,
// into "Temp.mp4" in the app's temporary folder, and saves the file to the photo
// album. One recording at a time; the next one overwrites the file.
//
// The stream takes the picture size and frame rate of the play's reply
// (setVideoFormat), and its codec set-up takes the sequence and picture parameter
// sets of the first key frame, found anywhere in it behind 3- or 4-byte start
// codes. The n-th frame written gets time n / frame rate. A write that fails
// (the disk is full, the file is gone) ends the recording with an error, so no
// broken file is ever announced as saved.
//
// Main thread only. What the writer says goes to its delegate (held weakly):
//   400, 401  the file cannot be removed or created   "创建录像文件失败,请再试."
//   700       nothing was recorded                     "保存录像到相册失败,录制时间过短."
//   701, 800  the album refused the file or failed     "保存录像文件失败,请再试."
//   702       writing the file failed                  "保存录像文件失败,请再试."

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Value.h"

struct AVFormatContext;

namespace devices {

class MP4WriterDelegate {
public:
    virtual ~MP4WriterDelegate() = default;
    virtual void beginWriteCallback(const std::string& text) {}
    virtual void endWriteCallback(const std::string& text) {}  // declared; the writer never sends it
    virtual void saveVideoCallback(const std::string& text) {}
    virtual void errorCallback(std::int64_t code, const std::string& message) {}
};

class MP4Writer {
public:
    static constexpr const char* kFileName = "Temp.mp4";

    static constexpr std::int64_t kRemoveFailed = 400;
    static constexpr std::int64_t kCreateFailed = 401;
    static constexpr std::int64_t kTooShort = 700;
    static constexpr std::int64_t kNotCompatible = 701;
    static constexpr std::int64_t kWriteFailed = 702;
    static constexpr std::int64_t kAlbumFailed = 800;

    static constexpr const char* kBeginText = "开始保存录像到相册";
    static constexpr const char* kCreateFailedText = "创建录像文件失败,请再试.";
    static constexpr const char* kTooShortText = "保存录像到相册失败,录制时间过短.";
    static constexpr const char* kSaveFailedText = "保存录像文件失败,请再试.";
    static constexpr const char* kSavedText = "已经成功将录像保存到相册.";

    MP4Writer();
    // Ends a running recording.
    ~MP4Writer();
    MP4Writer(const MP4Writer&) = delete;
    MP4Writer& operator=(const MP4Writer&) = delete;

    void setDelegate(std::weak_ptr<MP4WriterDelegate> delegate) { delegate_ = std::move(delegate); }

    // The stream's size and rate, from the play's reply (a rate below 1 counts as
    // 1); 1280x720 at 25 until set. Used when the file is opened.
    void setVideoFormat(int width, int height, int frameRate);
    int videoWidth() const { return width_; }
    int videoHeight() const { return height_; }
    int videoFrameRate() const { return frameRate_; }

    // Not ready to write or save, no stream, waiting for a key frame, no frames.
    void reset();
    // Arms a recording: removes an earlier file and creates an empty one.
    bool beginWrite();
    // One frame: type 9 (P-frame) or 10 (key frame); true when written.
    bool writeFrame(int frameType, std::span<const std::uint8_t> frameData);
    // Completes the file (trailer, close); false when none was opened, or when
    // completing it failed (reported as 702). An armed recording that never got
    // a key frame leaves no file.
    bool endWrite();
    // Saves the completed file to the album; the name (given, or the time as
    // "yyyyMMddHHmmss.mp4") or nothing when there is nothing to save.
    std::optional<std::string> saveVideo(const std::optional<std::string>& name = std::nullopt);
    // Passes a failure to the delegate.
    void error(std::int64_t code, const std::string& message);

    bool isReadyToWrite() const { return readyToWrite_; }
    bool isReadyToSave() const { return readyToSave_; }
    bool isWaitingForKeyFrame() const { return waitingForKeyFrame_; }
    int videoStreamIndex() const { return videoStreamIndex_; }
    // Frames written to the present file.
    std::int64_t pts() const { return pts_; }

    // Where the recording goes.
    static std::string filePath();
    // The sequence and picture parameter sets of a key frame, each behind a
    // 4-byte start code; nothing when either is missing.
    static std::optional<platform::Bytes> findParameterSets(std::span<const std::uint8_t> frame);

private:
    bool openFile(std::span<const std::uint8_t> keyFrame);
    void closeContext();
    void failWrite();

    std::weak_ptr<MP4WriterDelegate> delegate_;
    AVFormatContext* context_ = nullptr;
    int width_ = 1280;
    int height_ = 720;
    int frameRate_ = 25;
    int openRate_ = 25;  // the rate of the file being written
    bool armed_ = false;
    bool readyToWrite_ = false;
    bool readyToSave_ = false;
    bool waitingForKeyFrame_ = true;
    int videoStreamIndex_ = -1;
    std::int64_t pts_ = 0;
};

}  // namespace devices
