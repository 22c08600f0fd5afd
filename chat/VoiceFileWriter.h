#pragma once
// Writes a recording into a voice message file (see VoiceFileFormat.h).
//
// Encapsulator takes 16-bit PCM from the recorder's audio thread in blocks of
// any size, cuts it into 320-byte chunks and has its serial queue encode and
// write them as they come. Each recording is an EncapsulatingOperation of its
// own: its file, chunk list, stop and cancel flags belong to it, so an earlier
// recording can never write into a later one's file or be reported as it.
//
// One recording, from the recorder:
//   auto e = Encapsulator::initWithFileName(path);    // or e->resetWithFileName(path)
//   e->setDelegete(recorder);
//   e->prepareForEncapsulating();                      // header pages written
//   e->inputPCMDataFromBuffer(bytes, size);            // audio thread, any number of times
//   e->stopEncapsulating(false);                       // or true to cancel
//   -> recorder->encapsulatingOver() or encapsulatingFailed(text), on the writer's thread
//
// "EncapsulatingOver" is posted (object: the file path, sender: the operation)
// when a file is complete; a cancelled or failed recording posts nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/File.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace chat {

inline constexpr std::string_view kEncapsulatingOverNotification = "EncapsulatingOver";

class EncapsulatingDelegate {
public:
    virtual ~EncapsulatingDelegate() = default;
    // The file of the recording is complete.
    virtual void encapsulatingOver() = 0;
    // The file could not be written; the recording ends without encapsulatingOver.
    virtual void encapsulatingFailed(const std::string& message) {}
};

// One recording's file. Synchronous: the Encapsulator calls it from its queue,
// tests call it directly. PCM input may come from another thread than the rest.
class EncapsulatingOperation {
public:
    static constexpr std::size_t kChunkBytes = 320;  // 160 samples, one speex frame

    enum class Outcome { Complete, Cancelled, Failed };

    explicit EncapsulatingOperation(std::string fileName);
    EncapsulatingOperation(std::string fileName, int serialNumber);
    ~EncapsulatingOperation();
    EncapsulatingOperation(const EncapsulatingOperation&) = delete;
    EncapsulatingOperation& operator=(const EncapsulatingOperation&) = delete;

    const std::string& fileName() const { return fileName_; }
    int serialNumber() const { return serialNumber_; }

    // Appends PCM and cuts whole chunks off it; a remainder waits for more.
    // Ignored after stopEncapsulating. Answers the number of chunks now queued.
    std::size_t inputPCMDataFromBuffer(const void* bytes, std::size_t size);
    std::size_t queuedChunks() const;
    // No more PCM; with cancel the recording is abandoned (a later call without
    // cancel does not undo that).
    void stopEncapsulating(bool cancel);
    bool moreDataInputing() const { return moreDataInputing_; }
    bool isCanceled() const { return isCanceled_; }

    // The header page and the comment page, each forced out alone.
    void writeHeaderWithComment(std::string_view vendorText);
    // Encodes and writes every queued chunk, one packet each; stops early on a
    // cancel or a write error.
    void encodeQueuedChunks();
    // Ends the recording: encodes what is queued, forces out the last page and
    // closes the file. Cancelled: nothing more is written.
    Outcome finish();

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }
    std::int64_t packetCount() const { return mPacketCount_; }
    std::int64_t granulepos() const { return mGranulepos_; }

private:
    void inputOggPacketFromSpeexData(const platform::Bytes& frame);
    void checkPageSufficient();
    void outputAPage(bool flush, bool endOfSteam);
    void writeDataToFile(const platform::Bytes& bytes);
    void closeFile();

    struct Ogg;
    const std::string fileName_;
    const int serialNumber_;
    std::unique_ptr<Ogg> ogg_;  // stream state and codec: the writing thread only
    std::int64_t mPacketCount_ = 0;
    std::int64_t mGranulepos_ = 0;
    platform::Bytes bufferData_;  // the page being written
    platform::File file_;
    std::string failure_;

    mutable std::mutex chunkLock_;  // guards tempData_
    platform::Bytes tempData_;      // PCM not yet encoded, whole chunks first
    std::atomic<bool> moreDataInputing_{true};
    std::atomic<bool> isCanceled_{false};
    std::atomic<bool> finished_{false};

    friend class Encapsulator;
    std::atomic<bool> drainScheduled_{false};
};

class Encapsulator : public std::enable_shared_from_this<Encapsulator> {
public:
    // Deletes a file already at the path and readies the writer for it.
    static std::shared_ptr<Encapsulator> initWithFileName(const std::string& fileName);
    ~Encapsulator();
    Encapsulator(const Encapsulator&) = delete;
    Encapsulator& operator=(const Encapsulator&) = delete;

    // Cancels the recording under way (it writes no more and reports nothing),
    // takes the new path and deletes a file already there.
    void resetWithFileName(const std::string& fileName);
    // Starts a recording's file: a new operation, the two header pages written.
    void prepareForEncapsulating();
    // PCM: 16-bit signed little-endian mono samples at 8000 Hz. Audio thread.
    void inputPCMDataFromBuffer(const void* bytes, std::size_t size);
    void stopEncapsulating(bool cancel);

    void setDelegete(std::weak_ptr<EncapsulatingDelegate> delegete);
    std::shared_ptr<EncapsulatingDelegate> delegete() const;

    const std::string& mFileName() const { return mFileName_; }
    // State of the current recording (none: not accepting, not cancelled).
    bool moreDataInputing() const;
    bool isCanceled() const;
    std::shared_ptr<EncapsulatingOperation> encapsulationOperation() const;

    // Kept as given; the header does not read them.
    void setMode(int mode, int sampleRate, int channels, int frames, bool vbr);
    int mode() const { return mode_; }
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int nframes() const { return nframes_; }
    bool vbr() const { return vbr_; }
    int streamSeraialNmber() const { return streamSeraialNmber_; }
    void setStreamSeraialNmber(int n) { streamSeraialNmber_ = n; }

    // Runs everything queued so far on the writer's queue before returning.
    void waitUntilIdle();

    // Documents/voice/<seconds since 1970>.spx; the folder is created.
    static std::string defaultFileName();

private:
    explicit Encapsulator(std::string fileName);
    void encapsulatingOver(const platform::Notification& n);
    void reportFailure(const EncapsulatingOperation* op, const std::string& message);
    bool isCurrent(const void* op) const;

    std::string mFileName_;
    platform::dispatch::QueueRef operationQueue_;
    mutable std::mutex mutex_;  // guards encapsulationOperation_ and delegete_
    std::shared_ptr<EncapsulatingOperation> encapsulationOperation_;
    std::weak_ptr<EncapsulatingDelegate> delegete_;
    platform::NotificationCenter::Token observer_ = 0;

    int mode_ = 0, sampleRate_ = 8000, channels_ = 1, nframes_ = 1;
    bool vbr_ = true;
    int streamSeraialNmber_ = 0;
};

}  // namespace chat
