/*
 * Encodes captured video pictures through the platform asset writer and reads the growing capture
 * file back into delivered frames. encodeSampleBuffer runs on the caller's queue: it feeds the
 * first picture after startup to a header writer, feeds every picture to the current capture
 * writer, and queues each taken picture's time. On the read queue, a file-change source and a 0.25
 * s timer drive onFileUpdate, which walks the boxes to the media data and cuts out NAL units;
 * onNALU groups them into frames, onEncodedFrame orders those frames by picture order count, and
 * deliverFrame hands them on. m_ guards the writers and the stop and fail flags that both queues
 * share, timesM_ guards the time queue and the progress clock, and the remaining reader state is
 * touched only on the read queue. No capture file is read until onParamsCompletion has parsed the
 * header, and swapping_ keeps a second rotation from starting until the reader has moved to the
 * new file.
 */
#include "live/engine/HWEncoder.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "live/engine/AVFileWriter.h"
#include "live/engine/EncoderHeaderFile.h"
#include "live/engine/MP4Atom.h"
#include "live/engine/MediaFrame.h"
#include "platform/dispatch/FileChangeSource.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Sandbox.h"

namespace live::engine {

namespace {

// The Annex B start code put in front of each delivered NAL unit.
constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};

// Reads four bytes as a big-endian integer, the form of box sizes, box types and NAL length
// prefixes in the file.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A folder of this encoder's own in the temporary folder: a restarted push
// makes its files while the former encoder's writer still finishes its own.
std::string makeFolder() {
    const std::string tmp = platform::sandbox::tmp();
    platform::sandbox::createDirectories(tmp);
    std::string folder = platform::sandbox::join(tmp, "AVEncoder-XXXXXX");
    // mkdtemp fills in the XXXXXX in place; when it fails, the shared temporary folder itself is
    // used, and the destructor then leaves that folder in place.
    return ::mkdtemp(folder.data()) ? folder : tmp;
}

std::uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A missing or unreadable file counts as 0 bytes, so it never triggers a rotation and gives
    // the reader nothing new.
    return ec ? 0 : std::uint64_t(size);
}

double now() { return platform::Clock::monotonicNow(); }

}  // namespace

std::shared_ptr<HWEncoder> HWEncoder::create(int width, int height, int fps, int maxKeyFrameInterval, int bitRate) {
    return std::make_shared<HWEncoder>(width, height, fps, maxKeyFrameInterval, bitRate);
}

std::string HWEncoder::captureFileName(int n) { return "capture" + std::to_string(n) + ".mov"; }

HWEncoder::HWEncoder(int width, int height, int fps, int maxKeyFrameInterval, int bitRate)
    : width_(width),
      height_(height),
      fps_(fps),
      maxKeyFrameInterval_(maxKeyFrameInterval),
      bitRate_(bitRate),
      readQueue_(platform::dispatch::SerialQueue("com.avencoder.read")),
      readSequence_(readQueue_),
      folder_(makeFolder()) {
    // Both writers exist from construction, but no capture file is read until the header has been
    // parsed, which is why swapping_ starts out true.
    headerWriter_ =
        std::make_shared<AVFileWriter>(filePath(kParamsFileName), width, height, fps, maxKeyFrameInterval, bitRate);
    writer_ = std::make_shared<AVFileWriter>(filePath(captureFileName(currentFile_)), width, height, fps,
                                             maxKeyFrameInterval, bitRate);
}

std::string HWEncoder::filePath(const std::string& name) const { return platform::sandbox::join(folder_, name); }

HWEncoder::~HWEncoder() {
    // The read source is taken out under the lock and cancelled after the lock is released.
    // Setting stopped_ first makes every reading step still queued return early.
    std::unique_ptr<platform::dispatch::FileChangeSource> source;
    {
        std::lock_guard lock(m_);
        stopped_ = true;
        source = std::move(readSource_);
        if (stallTimer_) stallTimer_->cancel();
    }
    if (source) source->cancel();
    closeInput();
    // Only the encoder's own folder is removed, never the shared temporary folder that makeFolder
    // falls back to.
    if (folder_ != platform::sandbox::tmp()) platform::sandbox::removeItem(folder_);
}

int HWEncoder::currentFile() const {
    std::lock_guard lock(m_);
    return currentFile_;
}

bool HWEncoder::hasFailed() const {
    std::lock_guard lock(m_);
    return failed_;
}

int HWEncoder::rotations() const {
    std::lock_guard lock(m_);
    return rotations_;
}

bool HWEncoder::startup() {
    std::lock_guard lock(m_);
    // Each startup sends the next picture to the header writer again and forgets any parameter
    // sets and any half-built frame.
    needVideoParams_ = true;
    spsppsNALU_.clear();
    pendingNALU_.reset();
    // The stall check: pictures waiting with no progress for 2 s.
    stallTimer_ = std::make_unique<platform::dispatch::Timer>(
        0.25, true, platform::bindWeak(weak_from_this(), &HWEncoder::checkStall), readQueue_);
    // The timer holds the encoder only weakly and fires on the read queue, so checkStall uses that
    // queue's state like the other reading steps.
    stallTimer_->start();
    return true;
}

bool HWEncoder::encodeSampleBuffer(const platform::media::SampleBufferRef& sample) {
    if (!sample || !sample->isVideo()) return false;
    std::shared_ptr<AVFileWriter> writer;
    {
        std::unique_lock lock(m_);
        if (stopped_ || failed_) return false;
        // Only the first picture after startup goes to the header writer. When that writer
        // finishes, onParamsCompletion runs on the read queue with the header file's path.
        if (needVideoParams_ && headerWriter_) {
            needVideoParams_ = false;
            if (headerWriter_->appendVideoSampleBuffer(sample)) {
                std::weak_ptr<HWEncoder> weak = weak_from_this();
                const std::string path = headerWriter_->path();
                auto queue = readQueue_;
                if (!headerWriter_->finishWithCompletionHandler([weak, queue, path] {
                        queue->async([weak, path] {
                            if (auto self = weak.lock()) self->onParamsCompletion(path);
                        });
                    })) {
                    // The lock is released first because fail() takes m_ itself.
                    lock.unlock();
                    fail("the header file could not be finished");
                    return false;
                }
            }
        }
        // Rotation: the file being written has passed the limit.
        if (!swapping_ && needsRotation(fileSize(writer_->path()), maxFileSize_)) {
            // swapping_ stays true until swapFiles has opened the new file, so a file that keeps
            // growing past the limit triggers one rotation, not one per picture.
            swapping_ = true;
            auto old = writer_;
            // Files cycle 1, 2, 3, 1: after capture3.mov the next file is capture1.mov again.
            currentFile_ = currentFile_ == 3 ? 1 : currentFile_ + 1;
            ++rotations_;
            writer_ = std::make_shared<AVFileWriter>(filePath(captureFileName(currentFile_)), width_, height_, fps_,
                                                     maxKeyFrameInterval_, bitRate_);
            // Cancelling the source stops change events for the old file, but the file stays open
            // so the queued step can still read its tail.
            if (readSource_) readSource_->cancel();
            std::weak_ptr<HWEncoder> weak = weak_from_this();
            auto queue = readQueue_;
            // This step runs on the read queue after the reading steps queued before it. The old
            // writer's completion then queues swapFiles behind them as well.
            readQueue_->async([weak, old, queue] {
                auto self = weak.lock();
                if (!self) return;
                {
                    std::lock_guard l(self->m_);
                    self->readSource_.reset();
                }
                const std::string oldPath = old->path();
                // A writer that can no longer finish never answers: the
                // rest of its file cannot be read, so the push ends.
                if (!old->finishWithCompletionHandler([weak, queue, oldPath] {
                        queue->async([weak, oldPath] {
                            if (auto s = weak.lock()) s->swapFiles(oldPath);
                        });
                    }))
                    self->fail("the capture file could not be finished");
            });
        }
        writer = writer_;
    }
    // The time waits for its frame only when the writer took the picture.
    std::lock_guard times(timesM_);
    // Holding timesM_ through the append means the reader, which takes times under the same lock,
    // cannot take a time for this picture's frame before that time is queued.
    if (!writer->appendVideoSampleBuffer(sample)) {
        if (writer->status() == platform::media::AssetWriter::Status::Failed) {
            // A failed writer ends the push through the read queue. A refused picture while the
            // writer is still running loses only that picture.
            readQueue_->async([weak = weak_from_this()] {
                if (auto self = weak.lock()) self->fail("the writer failed");
            });
        }
        return false;
    }
    // The first waiting picture starts the stall clock; later pictures leave it at the oldest
    // wait.
    if (videoTimes_.empty()) waitingSince_ = now();
    videoTimes_.push_back(sample->pts.seconds());
    return true;
}

bool HWEncoder::shutdown() {
    std::unique_ptr<platform::dispatch::FileChangeSource> source;
    std::shared_ptr<AVFileWriter> writer;
    {
        std::lock_guard lock(m_);
        // A repeated shutdown returns true and does nothing more.
        if (stopped_) return true;
        stopped_ = true;
        source = std::move(readSource_);
        writer = std::move(writer_);
        headerWriter_.reset();
        if (stallTimer_) stallTimer_->cancel();
    }
    if (source) source->cancel();
    if (writer) writer->finishWithCompletionHandler([writer] {});
    return true;
}

void HWEncoder::fail(const std::string& reason) {
    std::unique_ptr<platform::dispatch::FileChangeSource> source;
    {
        std::lock_guard lock(m_);
        // fail() reports at most once and never after a stop, so the delegate hears only of the
        // first fault.
        if (failed_ || stopped_) return;
        failed_ = true;
        source = std::move(readSource_);
        if (stallTimer_) stallTimer_->cancel();
    }
    if (source) source->cancel();
    if (auto d = delegate()) d->avEncoderDidFail(*this, reason);
}

void HWEncoder::checkStall() {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    // What the writer has put in the file is read first: on a busy machine this
    // check can run before the change that reports it, and a reader that was
    // late is no stalled writer.
    onFileUpdate();
    // The frames the reader holds (the last one waits for the next picture's
    // first unit) owe the writer nothing: a camera that pauses or ends is not
    // a stalled encoder, and its next picture starts the wait afresh.
    const std::size_t held = frames_.size() + (pendingNALU_ ? 1 : 0);
    double since;
    {
        std::lock_guard times(timesM_);
        // Example: with 2 times queued and 1 frame held, 2 > 1 counts as a wait. With 1 time
        // queued, the clock is reset and no stall is counted.
        if (videoTimes_.size() <= held) {
            lastProgress_ = now();
            return;
        }
        since = std::max(waitingSince_, lastProgress_);
    }
    // Example: a picture queued at t=10.0 with no file growth afterwards fails at the check near
    // t=12.0. Growth at t=11.0 moves that deadline to 13.0.
    if (now() - since >= kStallTimeout) fail("no encoded data for 2 s");
}

std::optional<double> HWEncoder::takeOldestTime() {
    std::lock_guard times(timesM_);
    if (videoTimes_.empty()) return std::nullopt;
    const double t = videoTimes_.front();
    videoTimes_.pop_front();
    return t;
}

// ---- The header file ------------------------------------------------------------------------

void HWEncoder::onParamsCompletion(const std::string& path) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    {
        std::lock_guard lock(m_);
        if (stopped_ || failed_) return;
    }
    if (!parseParams(path) || !extractSPSPPS()) {
        fail("no H.264 configuration in the header file");
        return;
    }
    std::string current;
    {
        std::lock_guard lock(m_);
        headerWriter_.reset();
        current = writer_ ? writer_->path() : std::string();
    }
    platform::sandbox::removeItem(path);
    if (current.empty() || !openInput(current)) {
        fail("the capture file cannot be read");
        return;
    }
    std::lock_guard lock(m_);
    swapping_ = false;
}

bool HWEncoder::parseParams(const std::string& path) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    auto root = MP4Atom::openFile(path);
    if (!root) return false;
    auto record = avcCOfEnabledTrack(*root);
    if (!record) return false;
    avcC_ = std::move(*record);
    // lengthSizeMinusOne is stored in the low two bits of the avcC record's fifth byte, giving 1
    // to 4 bytes per NAL length prefix.
    lengthSize_ = (avcC_[4] & 3) + 1;
    avcHeader_ = avcCHeader(avcC_.data(), avcC_.size());
    pocState_ = POCState();
    // The POC state restarts with each header, so picture order counts follow the new SPS.
    return pocState_.setHeader(avcHeader_);
}

bool HWEncoder::extractSPSPPS() {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    spsppsNALU_.clear();
    auto sets = parameterSetsOfAvcC(avcC_);
    if (!sets) return false;
    spsppsNALU_ = std::move(*sets);
    return true;
}

// ---- Reading the growing file ---------------------------------------------------------------

bool HWEncoder::openInput(const std::string& path) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    // Reopening forgets the former input's position, so the box walk starts again from byte 0 of
    // the new file.
    closeInput();
    input_ = std::fopen(path.c_str(), "rb");
    if (!input_) return false;
    inputPath_ = path;
    readPos_ = 0;
    sizeSeen_ = 0;
    foundMDAT_ = false;
    bytesToNextAtom_ = 0;
    auto source = std::make_unique<platform::dispatch::FileChangeSource>(path, readQueue_);
    if (!source->isValid()) return false;
    source->setEventHandler(platform::bindWeak(weak_from_this(), &HWEncoder::onFileUpdate));
    source->resume();
    std::lock_guard lock(m_);
    // If the encoder stopped or failed while the file was being opened, the new source is
    // cancelled at once. Returning true keeps the caller from reporting a second failure.
    if (stopped_ || failed_) {
        source->cancel();
        return true;
    }
    readSource_ = std::move(source);
    return true;
}

void HWEncoder::closeInput() {
    if (input_) std::fclose(input_);
    input_ = nullptr;
}

bool HWEncoder::readAt(std::uint64_t offset, void* out, std::size_t size) {
    if (!input_ || std::fseek(input_, long(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, size, input_) == size;
}

void HWEncoder::onFileUpdate() {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    {
        std::lock_guard lock(m_);
        if (stopped_ || failed_ || !input_) return;
    }
    const std::uint64_t size = fileSize(inputPath_);
    // Only a file that grew is the writer's progress: a unit cut short by a
    // writer that stopped stays unread, and must not count again at each check.
    if (size > sizeSeen_) {
        sizeSeen_ = size;
        std::lock_guard times(timesM_);
        lastProgress_ = now();
    }
    // Nothing past the bytes already consumed; this also covers a file that shrank.
    if (size <= readPos_) return;
    std::uint64_t available = size - readPos_;
    // Walks the top-level boxes until mdat. bytesToNextAtom_ carries a skip across calls when a
    // box's body is not yet on disk. Example: a 20-byte ftyp with 10 bytes available sets
    // bytesToNextAtom_ to 12 and skips 2 bytes, and the next update skips the remaining 10.
    while (!foundMDAT_ && available >= 9) {
        if (bytesToNextAtom_ == 0) {
            std::uint8_t head[8];
            if (!readAt(readPos_, head, 8)) return;
            readPos_ += 8;
            available -= 8;
            const std::uint32_t boxSize = be32(head);
            if (be32(head + 4) == fourCC("mdat")) {
                // The writer leaves the size 0 until it finishes; a 64-bit size
                // is not what it writes at the front.
                if (boxSize == 1) return fail("a 64-bit media data box");
                foundMDAT_ = true;
                // posMDAT_ points at the box's size field, which swapFiles reads again once the
                // finished writer has filled it in.
                posMDAT_ = readPos_ - 8;
                break;
            }
            if (boxSize < 8) return fail("a box smaller than its header");
            bytesToNextAtom_ = boxSize - 8;
        }
        const std::uint64_t skip = std::min(bytesToNextAtom_, available);
        readPos_ += skip;
        bytesToNextAtom_ -= skip;
        available -= skip;
    }
    // At this point, available counts only the bytes past the mdat header.
    if (foundMDAT_) readAndDeliver(available);
}

void HWEncoder::readAndDeliver(std::uint64_t count) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    // Each unit is read as a 4-byte big-endian length followed by its bytes. Example: with 100
    // bytes available, a length of 120 stops and leaves readPos_ at the prefix, while a length of
    // 60 delivers one unit and leaves 36 bytes.
    while (count > std::uint64_t(lengthSize_)) {
        std::uint8_t prefix[4];
        if (!readAt(readPos_, prefix, 4)) return;
        const std::uint32_t length = be32(prefix);
        if (length == 0 || length > kMaxNALUnit) return fail("a NAL unit length out of bounds");
        // Not all of it is on disk yet: read again from its prefix next time.
        if (count - 4 < length) return;
        platform::Bytes nalu(length);
        if (!readAt(readPos_ + 4, nalu.data(), length)) return;
        readPos_ += 4 + std::uint64_t(length);
        count -= 4 + std::uint64_t(length);
        onNALU(std::move(nalu));
        std::lock_guard lock(m_);
        // If a unit stops or fails the encoder, the loop ends before the next unit is read.
        if (stopped_ || failed_) return;
    }
}

void HWEncoder::onNALU(platform::Bytes nalu) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    if (nalu.empty()) return;
    // nal_unit_type is in the low five bits; nal_ref_idc is kept unshifted in bits 5 and 6 and is
    // only compared.
    const int type = nalu[0] & 0x1F;
    const int idc = nalu[0] & 0x60;
    // Only a slice (or type 0) can end the pending frame, so consecutive non-VCL units stay
    // together with the slice that follows them.
    if (pendingNALU_ && prevNalType_ <= 5) {
        bool newFrame =
            type > 5 || (idc != prevNalIdc_ && (idc == 0 || prevNalIdc_ == 0)) || (type == 5 && prevNalType_ != 5);
        if (!newFrame && type >= 1 && type <= 5) {
            NALUnit unit(nalu);
            unit.resetBitstream();
            // Skipping the 8-bit header leaves first_mb_in_slice as the first Exp-Golomb field; a
            // value of 0 means the slice starts a new picture.
            unit.skip(8);
            newFrame = unit.getUE() == 0;
        }
        if (newFrame) {
            onEncodedFrame();
            pendingNALU_.reset();
        }
    }
    prevNalType_ = type;
    prevNalIdc_ = idc;
    if (!pendingNALU_) {
        pendingNALU_.emplace();
        pendingNALU_->reserve(2);
    }
    // The unit that closed the previous frame starts the next one, so a frame is delivered only
    // when the following picture's first unit arrives.
    pendingNALU_->push_back(std::move(nalu));
}

void HWEncoder::onEncodedFrame() {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    if (!pendingNALU_) return;
    int poc = 0;
    for (auto& bytes : *pendingNALU_) {
        NALUnit unit(bytes);
        // The first unit that yields a POC decides; a frame with none keeps 0.
        if (pocState_.getPOC(unit, poc)) break;
    }
    if (poc != 0) {
        EncodedFrame f{*pendingNALU_, poc};
        // Example: after prevPOC_ 0, POC 4 flushes nothing and is stored, POC 2 is stored behind
        // it, and POC 8 then flushes [4, 2] and is stored next.
        if (poc > prevPOC_) {
            processStoredFrames();
            prevPOC_ = poc;
        }
        frames_.push_back(std::move(f));
        return;
    }
    // A POC of 0, as an IDR gives, flushes the stored frames first. The frame then goes out at
    // once with the oldest queued time, and the comparison restarts.
    processStoredFrames();
    deliverFrame(*pendingNALU_, takeOldestTime().value_or(0));
    prevPOC_ = 0;
}

void HWEncoder::processStoredFrames() {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    const std::size_t n = frames_.size();
    if (n == 0) return;
    std::vector<double> times;
    {
        std::lock_guard lock(timesM_);
        times.assign(videoTimes_.begin(), videoTimes_.begin() + std::ptrdiff_t(std::min(n, videoTimes_.size())));
    }
    for (std::size_t k = 0; k < n; ++k) {
        // The first stored frame had the higher POC and is displayed after the rest. Example with
        // n=3: frame 0 gets times[2], and frames 1 and 2 get times[0] and times[1].
        const std::size_t index = k == 0 ? n - 1 : k - 1;
        deliverFrame(frames_[k].frame, index < times.size() ? times[index] : 0);
    }
    {
        std::lock_guard lock(timesM_);
        // Drops the n times just used, or fewer if fewer were queued.
        for (std::size_t k = 0; k < n && !videoTimes_.empty(); ++k) videoTimes_.pop_front();
    }
    frames_.clear();
}

void HWEncoder::deliverFrame(const std::vector<platform::Bytes>& nalus, double time) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    std::shared_ptr<AVEncoderDelegate> d;
    {
        // Read with the stop check: the owner clears it on its own queue after shutdown().
        std::lock_guard lock(m_);
        if (stopped_ || failed_) return;
        d = delegate();
    }
    {
        std::lock_guard lock(timesM_);
        // Each delivery counts as progress for the stall check, even when no delegate is set.
        lastProgress_ = now();
    }
    if (!d || nalus.empty()) return;
    // A frame whose last unit is an IDR slice (type 5) is a key frame, and its payload starts with
    // the stored parameter sets.
    const bool key = (nalus.back()[0] & 0x1F) == 5;
    platform::Bytes payload;
    if (key) payload = spsppsNALU_;
    for (const auto& unit : nalus) {
        // SEI units (type 6) are dropped from the payload.
        if ((unit[0] & 0x1F) == 6) continue;
        payload.insert(payload.end(), kStartCode, kStartCode + 4);
        payload.insert(payload.end(), unit.begin(), unit.end());
    }
    platform::Bytes frame;
    frame.reserve(payload.size() + MediaFrameHeader::kSize + kFramePTSSize);
    appendMediaFrame(frame, key ? kMediaFrameKeyVideo : kMediaFrameVideo,
                     std::uint64_t(std::max(0.0, time) * 1000000.0), payload);
    d->avEncoderFrameDidEncode(*this, std::move(frame), time, key);
}

// ---- Rotation --------------------------------------------------------------------------------

void HWEncoder::swapFiles(const std::string& oldPath) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(readSequence_);
    {
        std::lock_guard lock(m_);
        if (stopped_ || failed_) return;
    }
    // The rest of the old file's media data, now that its size is written.
    if (foundMDAT_) {
        std::uint8_t head[4];
        if (!readAt(posMDAT_, head, 4)) return fail("the finished capture file cannot be read");
        const std::uint64_t size = be32(head);
        if (size < 8 || posMDAT_ + size < readPos_) return fail("a media data box of a size the reader refuses");
        // Example: with posMDAT_ 40, a box size of 1000 and readPos_ 900, the last 140 bytes are
        // read.
        readAndDeliver(posMDAT_ + size - readPos_);
    }
    closeInput();
    // The old file is deleted before the reader follows the current writer's file. A pending frame
    // carries over and is completed by the new file's first unit.
    platform::sandbox::removeItem(oldPath);
    std::string current;
    {
        std::lock_guard lock(m_);
        current = writer_ ? writer_->path() : std::string();
    }
    if (current.empty() || !openInput(current)) return fail("the capture file cannot be read");
    std::lock_guard lock(m_);
    // Clearing swapping_ allows the next rotation.
    swapping_ = false;
}

}  // namespace live::engine
