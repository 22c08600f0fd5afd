/*
 * Uploads a video file in chunks through multipart posts to one address. start() sends an Init
 * request carrying the thumbnail; its reply gives a session id and a cover address. Then pump()
 * reads chunks from the file and posts each with its Start offset, keeping at most kMaxInFlight
 * posts in flight. Each failed chunk is retried until its reCount runs out. Every reply goes
 * through checkEnd(), and finished_ lets only one outcome through: onComplete, onFailure or a
 * silent cancel(). Objects must come from create(), since the requests hold the object through
 * shared_from_this.
 */
#include "chat/ChunkedVideoUpload.h"

#include <algorithm>

#include "core/CommonHelper.h"
#include "core/ServerReply.h"
#include "platform/dispatch/Dispatch.h"

namespace chat {

using platform::Value;

namespace {

// chunkReplied counts both codes as a stored chunk; only kComplete replies have their VideoUrl
// kept.
constexpr int kStored = 201;
constexpr int kComplete = 202;

// A reply's text or number as text; nothing when longer than we accept.
std::string replyText(const Value& reply, std::string_view key) {
    // Numbers are turned into text, so a numeric SessionID still works. Text that is too long
    // comes back empty, and the callers treat empty as absent.
    const Value v = reply.get(key);
    std::string s;
    if (v.isString())
        s = v.string();
    else if (v.isNumber())
        s = std::to_string(v.int64Value());
    if (s.size() > ChunkedVideoUpload::kMaxReplyText) return {};
    return s;
}

// Empty fields are kept: "a;;b" gives "a", "" and "b", and empty text gives one empty field. The
// views point into text, so text must outlive the result.
std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    for (;;) {
        const auto semi = text.find(';', pos);
        out.push_back(text.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
        if (semi == std::string_view::npos) return out;
        pos = semi + 1;
    }
}

}  // namespace

std::shared_ptr<ChunkedVideoUpload> ChunkedVideoUpload::create(Options options) {
    return std::shared_ptr<ChunkedVideoUpload>(new ChunkedVideoUpload(std::move(options)));
}

ChunkedVideoUpload::ChunkedVideoUpload(Options options) : options_(std::move(options)) {
    if (options_.url.empty()) options_.url = uploadUrl();
    if (options_.chunkSize == 0) options_.chunkSize = kChunkSize;
}

ChunkedVideoUpload::~ChunkedVideoUpload() { closeFile(); }

std::uint64_t ChunkedVideoUpload::chunkCount(std::uint64_t length, std::uint64_t chunkSize) {
    // Rounds up and never returns less than one: length 10 with chunkSize 4 gives 2 + 1 = 3, and
    // length 0 gives 1. The constructor replaces a zero chunkSize with kChunkSize, so the division
    // always has a non-zero divisor.
    return std::max<std::uint64_t>(1, length / chunkSize + (length % chunkSize != 0));
}

std::string ChunkedVideoUpload::uploadUrl() { return app::AppServerAPIBase() + "/Upload"; }
std::string ChunkedVideoUpload::sendVideoUploadUrl() { return app::AppServerAPIBase() + "/SendVideo/Upload"; }

std::string ChunkedVideoUpload::videoInfoWithAddresses(std::string_view videoInfo, std::string_view imageUrl,
                                                       std::string_view videoUrl) {
    auto fields = splitFields(videoInfo);
    // Text without exactly eight fields is returned unchanged. Otherwise a non-empty imageUrl "I"
    // turns "a;b;c;d;e;f;g;h" into "a;b;c;I;e;f;g;h", and a non-empty videoUrl does the same for
    // the last field.
    if (fields.size() != 8) return std::string(videoInfo);
    if (!imageUrl.empty()) fields[3] = imageUrl;
    if (!videoUrl.empty()) fields[7] = videoUrl;
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out.push_back(';');
        out.append(fields[i]);
    }
    return out;
}

void ChunkedVideoUpload::start() {
    // A second start() does nothing, so one object makes one upload.
    if (started_) return;
    started_ = true;
    auto self = shared_from_this();

    file_ = platform::File::open(options_.videoPath, platform::File::Mode::Read);
    const auto size = file_.isRegularFile() ? file_.size() : std::nullopt;
    // A missing, non-regular or empty file fails here. The failure is still reported later from
    // the main queue, never from inside start().
    if (!size || *size == 0) {
        // Reported from the main queue like every other outcome.
        platform::dispatch::mainQueue()->async([self] { self->fail(Failure::File, kUploadFailedText); });
        return;
    }
    length_ = *size;
    // An expectedLength of zero skips this check.
    if (options_.expectedLength != 0 && length_ != options_.expectedLength) {
        platform::dispatch::mainQueue()->async([self] { self->fail(Failure::File, kUploadFailedText); });
        return;
    }

    // The fields go in through the block: a dictionary would not keep their order.
    app::CommonHelper::postData(
        options_.url, Value::dictionary(), kTimeout,
        [self](platform::http::MultipartBody& form) {
            self->addCommonFields(form, "Init");
            form.addData("file", "file.jpg", "image/jpg", self->options_.thumbnail);
        },
        [self](const Value& reply) {
            self->initReplied(app::ServerReply::resultCode(reply), replyText(reply, "Message"),
                              replyText(reply, "SessionID"), replyText(reply, "ImageUrl"));
        },
        [self](const app::RequestError&) { self->fail(Failure::InitTransport, kCoverFailedText); });
}

void ChunkedVideoUpload::addCommonFields(platform::http::MultipartBody& form, const char* command) const {
    form.addField(options_.usernameField, options_.username);
    form.addField(options_.passwordField, options_.password);
    form.addField("Command", command);
    form.addField("VideoLength", std::to_string(length_));
}

void ChunkedVideoUpload::initReplied(int code, const std::string& message, const std::string& sessionId,
                                     const std::string& imageUrl) {
    // A cancel() made while Init was pending drops the reply.
    if (finished_) return;
    // An invalid sign-in posts the sign-out and fails with empty text.
    if (code == app::ServerReply::kSignInInvalid) {
        app::ServerReply::postSignOut();
        fail(Failure::SignedOut, "");
        return;
    }
    if (code != app::ServerReply::kSuccess) {
        fail(Failure::InitRefused, message);
        return;
    }
    // Chunks cannot be tied to an upload without a session.
    if (sessionId.empty()) {
        fail(Failure::InitRefused, kCoverFailedText);
        return;
    }
    sessionId_ = sessionId;
    imageUrl_ = imageUrl;
    records_.assign(std::size_t(chunkCount(length_, options_.chunkSize)), SeekRecord{});
    // onInit may call cancel(), so finished_ is checked again before any chunk goes out.
    if (onInit) onInit(imageUrl_);
    if (finished_) return;
    pump();
    // When the first read fails, pump() gives up with nothing in flight, and no reply would ever
    // reach checkEnd, so it is called here.
    checkEnd();
}

void ChunkedVideoUpload::pump() {
    while (!finished_ && !givenUp_ && inFlight_ < kMaxInFlight && nextToSend_ < records_.size()) {
        const std::size_t i = nextToSend_++;
        if (!readChunk(i)) {
            // fileFailed_ makes checkEnd report Failure::File rather than Failure::Upload.
            fileFailed_ = givenUp_ = true;
            records_[i].reCount = 0;
            break;
        }
        uploadVideoSeekWithData(i);
    }
    // The file is closed once the last chunk is read; retries resend the bytes already held in the
    // record.
    if (nextToSend_ >= records_.size() || givenUp_) closeFile();
}

bool ChunkedVideoUpload::readChunk(std::size_t index) {
    // A file that changed size since the start would give chunks of two versions.
    if (file_.size() != length_) return false;
    const std::uint64_t start = std::uint64_t(index) * options_.chunkSize;
    // The last chunk may be shorter: length 10, chunkSize 4, index 2 gives start 8 and size 2.
    const std::size_t size = std::size_t(std::min(options_.chunkSize, length_ - start));
    std::string& bytes = records_[index].bytes;
    bytes.resize(size);
    // A short read counts as a failed read.
    return file_.readAt(start, bytes.data(), size) == size;
}

void ChunkedVideoUpload::uploadVideoSeekWithData(std::size_t index) {
    SeekRecord& r = records_[index];
    r.inFlight = true;
    // Each increment here is matched by the decrement in chunkReplied.
    ++inFlight_;
    const std::uint64_t start = std::uint64_t(index) * options_.chunkSize;
    auto self = shared_from_this();
    app::CommonHelper::postData(
        options_.url, Value::dictionary(), kTimeout,
        [self, index, start](platform::http::MultipartBody& form) {
            self->addCommonFields(form, "Upload");
            form.addField("SessionID", self->sessionId_);
            form.addField("Start", std::to_string(start));
            // The form reads the record's bytes when the post is built; they stay in the record
            // until the chunk is stored or dropped.
            form.addData("file", "file.mp4", "video/mp4", self->records_[index].bytes);
        },
        [self, index](const Value& reply) {
            self->chunkReplied(index, true, app::ServerReply::resultCode(reply), replyText(reply, "VideoUrl"));
        },
        [self, index](const app::RequestError&) { self->chunkReplied(index, false, 0, {}); });
}

void ChunkedVideoUpload::chunkReplied(std::size_t index, bool transportOk, int code, const std::string& videoUrl) {
    SeekRecord& r = records_[index];
    r.inFlight = false;
    // The counter goes down before the finished_ check, so it stays balanced after a cancel or a
    // failure.
    --inFlight_;
    if (finished_) return;
    if (transportOk && (code == kStored || code == kComplete)) {
        // Bytes are counted only on a record's first success, so a duplicate reply does not
        // advance progress twice.
        if (r.resultCode == 0) storedBytes_ += r.bytes.size();
        r.resultCode = code;
        if (code == kComplete) r.videoUrl = videoUrl;
        std::string().swap(r.bytes);
        if (onProgress) onProgress(storedBytes_, length_);
        // onProgress may cancel, so no further chunk is sent after it does.
        if (finished_) return;
        pump();
    } else {
        // A transport error or any other code resends the chunk.
        reUploadVideoSeekWithData(index);
    }
    checkEnd();
}

void ChunkedVideoUpload::reUploadVideoSeekWithData(std::size_t index) {
    SeekRecord& r = records_[index];
    // Each retry lowers reCount by one. A record at 1, or any retry after the upload has given up,
    // ends the upload instead of resending.
    if (r.reCount == 1 || givenUp_) {
        r.reCount = 0;
        givenUp_ = true;
        std::string().swap(r.bytes);
        // Chunks already in flight still reply; checkEnd waits for all of them before reporting
        // the failure.
        closeFile();
        return;
    }
    --r.reCount;
    uploadVideoSeekWithData(index);  // the same bytes at the same Start
}

void ChunkedVideoUpload::checkEnd() {
    // The outcome waits until no post is in flight, so it is reported once, after the last reply.
    if (finished_ || inFlight_ > 0) return;
    if (givenUp_) {
        fail(fileFailed_ ? Failure::File : Failure::Upload, kUploadFailedText);
        return;
    }
    if (nextToSend_ < records_.size()) return;
    std::string videoUrl;
    for (const auto& r : records_) {
        if (r.resultCode == 0) return;
        // When several records carry kComplete, the address of the last one in order wins.
        if (r.resultCode == kComplete) videoUrl = r.videoUrl;
    }
    // Every chunk stored but no usable address: the video cannot be shown to anyone.
    if (videoUrl.empty()) {
        fail(Failure::Upload, kUploadFailedText);
        return;
    }
    finished_ = true;
    closeFile();
    // finished_ is already set and the other callbacks are cleared before onComplete runs, so
    // calls made from inside it cannot report a second outcome.
    auto done = std::move(onComplete);
    onInit = nullptr;
    onProgress = nullptr;
    onFailure = nullptr;
    if (done) done(imageUrl_, videoUrl);
}

void ChunkedVideoUpload::cancel() {
    if (finished_) return;
    // Cancelling reports nothing; replies still in flight are dropped by the finished_ checks.
    finished_ = true;
    closeFile();
    for (auto& r : records_) std::string().swap(r.bytes);
    onInit = nullptr;
    onProgress = nullptr;
    onComplete = nullptr;
    onFailure = nullptr;
}

void ChunkedVideoUpload::fail(Failure failure, const std::string& text) {
    if (finished_) return;
    finished_ = true;
    closeFile();
    for (auto& r : records_) std::string().swap(r.bytes);
    // onFailure is taken out before it is called, so it runs at most once.
    auto failed = std::move(onFailure);
    onInit = nullptr;
    onProgress = nullptr;
    onComplete = nullptr;
    if (failed) failed(failure, text);
}

void ChunkedVideoUpload::closeFile() { file_.close(); }

}  // namespace chat
