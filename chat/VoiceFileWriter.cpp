/*
 * Records PCM into an Ogg speex file on disk. Encapsulator owns one serial queue and at most one
 * current EncapsulatingOperation. PCM arrives from any thread into the operation's byte buffer
 * under chunkLock_, while header writing, chunk encoding and finish all run in order on the queue.
 * finish encodes the remaining whole chunks, flushes the last pages and closes the file. A
 * normally stopped recording is entered in reported_, and takeReported removes it when its
 * notification or failure comes back, so the delegate hears once. Replacing or resetting the
 * operation abandons the old one as cancelled.
 */
#include "chat/VoiceFileWriter.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "chat/SpeexCodec.h"
#include "chat/VoiceFileFormat.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Sandbox.h"

namespace chat {

namespace {

constexpr int kQuality = 4;

// Only a file (or a link) is deleted for a new recording, never a folder.
void removeStaleFile(const std::string& path) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(path, ec);
    if (!ec && (std::filesystem::is_regular_file(st) || std::filesystem::is_symlink(st)))
        std::filesystem::remove(path, ec);
}

}  // namespace

// ---- EncapsulatingOperation ------------------------------------------------

struct EncapsulatingOperation::Ogg {
    // One page struct is reused for every output. Its pointers refer to stream state memory, so
    // each page is written out before the next pageout or flush.
    ogg_stream_state oggStreamState{};
    ogg_page oggPage{};
    SpeexCodec codec;
};

EncapsulatingOperation::EncapsulatingOperation(std::string fileName)
    : EncapsulatingOperation(std::move(fileName), voicefile::randomSerialNumber()) {}

EncapsulatingOperation::EncapsulatingOperation(std::string fileName, int serialNumber)
    : fileName_(std::move(fileName)), serialNumber_(serialNumber), ogg_(std::make_unique<Ogg>()) {
    // The stream is initialized here and cleared in the destructor, after the file is closed.
    ogg_stream_init(&ogg_->oggStreamState, serialNumber_);
}

EncapsulatingOperation::~EncapsulatingOperation() {
    closeFile();
    ogg_stream_clear(&ogg_->oggStreamState);
}

// Returns how many whole chunks are buffered. Encapsulator schedules encoding only when this is
// nonzero; a partial chunk waits for more bytes.
std::size_t EncapsulatingOperation::inputPCMDataFromBuffer(const void* bytes, std::size_t size) {
    std::lock_guard lock(chunkLock_);
    // Checked under the lock: once stopEncapsulating has returned, nothing more gets in.
    if (moreDataInputing_ && bytes && size > 0) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        tempData_.insert(tempData_.end(), p, p + size);
    }
    return tempData_.size() / kChunkBytes;
}

std::size_t EncapsulatingOperation::queuedChunks() const {
    std::lock_guard lock(chunkLock_);
    return tempData_.size() / kChunkBytes;
}

void EncapsulatingOperation::stopEncapsulating(bool cancel) {
    std::lock_guard lock(chunkLock_);
    moreDataInputing_ = false;
    // A cancel sticks: a later stop without cancel does not clear it.
    if (!isCanceled_) isCanceled_ = cancel;
}

// Both header packets have granule position 0, and only packet 0 is marked as beginning the
// stream. Each one is flushed onto its own page.
void EncapsulatingOperation::writeHeaderWithComment(std::string_view vendorText) {
    mPacketCount_ = 0;
    mGranulepos_ = 0;
    for (const platform::Bytes& packet :
         {voicefile::speexHeaderPacket(voicefile::kVersionText), voicefile::commentPacket(vendorText)}) {
        ogg_packet op{};
        // ogg_packet takes a non-const pointer; ogg_stream_packetin copies the bytes into the
        // stream state.
        op.packet = const_cast<unsigned char*>(packet.data());
        op.bytes = static_cast<long>(packet.size());
        op.b_o_s = mPacketCount_ == 0 ? 1 : 0;
        op.e_o_s = 0;
        op.granulepos = 0;
        op.packetno = mPacketCount_++;
        ogg_stream_packetin(&ogg_->oggStreamState, &op);
        outputAPage(true, false);  // each header packet alone on its page
    }
}

// Takes only whole chunks and leaves the remainder for later. With 2.5 chunks buffered, 2 are
// encoded and half a chunk stays. Encoding happens outside the lock, so input is not blocked
// meanwhile.
void EncapsulatingOperation::encodeQueuedChunks() {
    if (isCanceled_ || failed()) return;
    platform::Bytes chunks;
    {
        std::lock_guard lock(chunkLock_);
        const std::size_t whole = tempData_.size() / kChunkBytes * kChunkBytes;
        chunks.assign(tempData_.begin(), tempData_.begin() + whole);
        tempData_.erase(tempData_.begin(), tempData_.begin() + whole);
    }
    if (chunks.empty()) return;
    // The codec is opened lazily, on the first chunk that is encoded.
    if (ogg_->codec.codecOpenedTimes() == 0) ogg_->codec.open(kQuality);

    std::int16_t samples[kChunkBytes / 2];
    for (std::size_t at = 0; at < chunks.size(); at += kChunkBytes) {
        if (isCanceled_ || failed()) return;
        std::memcpy(samples, chunks.data() + at, kChunkBytes);
        // A chunk for which encode returns nothing adds no packet.
        if (auto frame = ogg_->codec.encode(samples, kChunkBytes / 2)) inputOggPacketFromSpeexData(*frame);
    }
}

// A partial chunk still in the buffer is never encoded. A cancelled recording gets no final page
// and closes with whatever was written.
EncapsulatingOperation::Outcome EncapsulatingOperation::finish() {
    if (!isCanceled_) encodeQueuedChunks();
    ogg_->codec.close();
    if (isCanceled_) {
        closeFile();
        return Outcome::Cancelled;
    }
    if (!failed()) outputAPage(false, true);
    closeFile();
    return failed() ? Outcome::Failed : Outcome::Complete;
}

void EncapsulatingOperation::inputOggPacketFromSpeexData(const platform::Bytes& frame) {
    // The granule position is the sample count up to the end of this frame: 160 after the first
    // frame, 320 after the second.
    mGranulepos_ += SpeexCodec::kFrameSamples;
    ogg_packet op{};
    op.packet = const_cast<unsigned char*>(frame.data());
    op.bytes = static_cast<long>(frame.size());
    op.b_o_s = 0;
    op.e_o_s = 0;
    op.granulepos = mGranulepos_;
    op.packetno = mPacketCount_++;
    ogg_stream_packetin(&ogg_->oggStreamState, &op);
    // pageout emits a page only once libogg judges it full, so audio pages hold many packets.
    checkPageSufficient();
}

void EncapsulatingOperation::checkPageSufficient() { outputAPage(false, false); }

// flush forces out whatever is held. At the end, flushing repeats until nothing is left or a write
// has failed.
void EncapsulatingOperation::outputAPage(bool flush, bool endOfSteam) {
    ogg_page& page = ogg_->oggPage;
    // At the end everything still held goes out, on as many pages as it takes.
    do {
        const int produced = (flush || endOfSteam) ? ogg_stream_flush(&ogg_->oggStreamState, &page)
                                                   : ogg_stream_pageout(&ogg_->oggStreamState, &page);
        if (produced == 0) return;
        bufferData_.assign(page.header, page.header + page.header_len);
        bufferData_.insert(bufferData_.end(), page.body, page.body + page.body_len);
        writeDataToFile(bufferData_);
        bufferData_.clear();
    } while (endOfSteam && !failed());
}

void EncapsulatingOperation::writeDataToFile(const platform::Bytes& bytes) {
    if (failed()) return;
    // The file is opened on the first page written, with truncation.
    if (!file_) {
        // A new recording starts its file afresh, whatever was left at the path.
        file_ = platform::File::open(fileName_, platform::File::Mode::Truncate);
        if (!file_) {
            failure_ = file_.errorText("cannot create", fileName_);
            return;
        }
    }
    if (!file_.writeAll(bytes.data(), bytes.size())) failure_ = file_.errorText("cannot write", fileName_);
}

void EncapsulatingOperation::closeFile() {
    if (!file_) return;
    // A close error is recorded only if no earlier failure was, so the first reason is kept.
    if (!file_.close() && !failed()) failure_ = file_.errorText("cannot write", fileName_);
}

// ---- Encapsulator ------------------------------------------------------------

std::shared_ptr<Encapsulator> Encapsulator::initWithFileName(const std::string& fileName) {
    // The observer is added after construction because it needs the shared_ptr. It has no sender
    // filter, so encapsulatingOver filters by sender itself.
    std::shared_ptr<Encapsulator> e(new Encapsulator(fileName));
    e->observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<void>(e), kEncapsulatingOverNotification,
        platform::bindWeak(e, &Encapsulator::encapsulatingOver));
    return e;
}

Encapsulator::Encapsulator(std::string fileName)
    : mFileName_(std::move(fileName)), operationQueue_(platform::dispatch::SerialQueue("Encapsulator")) {
    removeStaleFile(mFileName_);
}

Encapsulator::~Encapsulator() { platform::NotificationCenter::defaultCenter().removeObserver(observer_); }

void Encapsulator::resetWithFileName(const std::string& fileName) {
    std::shared_ptr<EncapsulatingOperation> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(encapsulationOperation_);
    }
    // finished_ makes reset, prepare and stop agree that only one of them finishes a given
    // operation.
    if (old && !old->finished_.exchange(true)) {
        old->stopEncapsulating(true);
        // Queued behind the operation's pending work, so its file closes after the writes already
        // scheduled.
        operationQueue_->async([old] { old->finish(); });  // closes its file, reports nothing
    }
    mFileName_ = fileName;
    removeStaleFile(mFileName_);
}

void Encapsulator::prepareForEncapsulating() {
    auto op = std::make_shared<EncapsulatingOperation>(mFileName_);
    std::shared_ptr<EncapsulatingOperation> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(encapsulationOperation_, op);
    }
    // Two operations never write one file: a recording not yet ended is abandoned.
    if (old && !old->finished_.exchange(true)) {
        old->stopEncapsulating(true);
        operationQueue_->async([old] { old->finish(); });
    }
    // Every write of the file happens on the queue, so the header pages come first.
    operationQueue_->async([op] { op->writeHeaderWithComment(voicefile::kVendorText); });
}

void Encapsulator::inputPCMDataFromBuffer(const void* bytes, std::size_t size) {
    std::shared_ptr<EncapsulatingOperation> op;
    {
        std::lock_guard lock(mutex_);
        op = encapsulationOperation_;
    }
    if (!op) return;
    if (op->inputPCMDataFromBuffer(bytes, size) == 0) return;
    // At most one drain is pending per operation. The flag is cleared before encoding, so bytes
    // that arrive during encoding schedule another drain.
    if (op->drainScheduled_.exchange(true)) return;
    operationQueue_->async([op] {
        op->drainScheduled_ = false;
        op->encodeQueuedChunks();
    });
}

void Encapsulator::stopEncapsulating(bool cancel) {
    std::shared_ptr<EncapsulatingOperation> op;
    {
        std::lock_guard lock(mutex_);
        op = encapsulationOperation_;
    }
    if (!op) return;
    if (op->finished_.exchange(true)) return;
    op->stopEncapsulating(cancel);
    // Only normal stops are entered in reported_; cancelled recordings are never reported.
    if (!cancel) {
        std::lock_guard lock(mutex_);
        reported_.push_back(op.get());
    }
    std::weak_ptr<Encapsulator> weak = weak_from_this();
    operationQueue_->async([op, weak] {
        switch (op->finish()) {
            case EncapsulatingOperation::Outcome::Complete:
                // The operation pointer is the sender, which encapsulatingOver matches against
                // reported_.
                platform::NotificationCenter::defaultCenter().post(kEncapsulatingOverNotification,
                                                                   platform::Value(op->fileName()), {}, op.get());
                break;
            case EncapsulatingOperation::Outcome::Failed:
                if (auto self = weak.lock()) self->reportFailure(op.get(), op->failure());
                break;
            case EncapsulatingOperation::Outcome::Cancelled:
                // Removes any entry, so reported_ never keeps the pointer of a finished operation.
                if (auto self = weak.lock()) self->takeReported(op.get());
                break;
        }
    });
}

void Encapsulator::setDelegete(std::weak_ptr<EncapsulatingDelegate> delegete) {
    std::lock_guard lock(mutex_);
    delegete_ = std::move(delegete);
}

std::shared_ptr<EncapsulatingDelegate> Encapsulator::delegete() const {
    std::lock_guard lock(mutex_);
    return delegete_.lock();
}

bool Encapsulator::moreDataInputing() const {
    auto op = encapsulationOperation();
    return op && op->moreDataInputing();
}

bool Encapsulator::isCanceled() const {
    auto op = encapsulationOperation();
    return op && op->isCanceled();
}

std::shared_ptr<EncapsulatingOperation> Encapsulator::encapsulationOperation() const {
    std::lock_guard lock(mutex_);
    return encapsulationOperation_;
}

void Encapsulator::setMode(int mode, int sampleRate, int channels, int frames, bool vbr) {
    mode_ = mode;
    sampleRate_ = sampleRate;
    channels_ = channels;
    nframes_ = frames;
    vbr_ = vbr;
}

void Encapsulator::waitUntilIdle() {
    // Returns after every task queued so far has run.
    operationQueue_->sync([] {});
}

void Encapsulator::afterPendingWork(platform::dispatch::Work work) { operationQueue_->async(std::move(work)); }

// True once per entry, so a recording is reported to the delegate at most once.
bool Encapsulator::takeReported(const void* op) {
    std::lock_guard lock(mutex_);
    const auto it = std::find(reported_.begin(), reported_.end(), op);
    if (it == reported_.end()) return false;
    reported_.erase(it);
    return true;
}

// Only recordings of this writer that were stopped normally are reported (the
// notification also carries other writers' files).
void Encapsulator::encapsulatingOver(const platform::Notification& n) {
    if (!takeReported(n.sender)) return;
    if (auto d = delegete()) d->encapsulatingOver();
}

void Encapsulator::reportFailure(const EncapsulatingOperation* op, const std::string& message) {
    if (!takeReported(op)) return;
    if (auto d = delegete()) d->encapsulatingFailed(message);
}

// The name is the wall clock's seconds with no fraction: 1234.4 seconds gives "1234.spx".
std::string Encapsulator::defaultFileName() {
    const std::string folder = platform::sandbox::join(platform::sandbox::documents(), "voice");
    platform::sandbox::createDirectories(folder);
    char name[64];
    std::snprintf(name, sizeof name, "%.0f.spx", platform::Clock::wallNow().seconds);
    return platform::sandbox::join(folder, name);
}

}  // namespace chat
