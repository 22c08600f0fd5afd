// File downloads on the shared transfer engine.
#include "platform/http/Download.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/foundation/Sandbox.h"
#include "platform/http/Engine.h"
#include "platform/http/Http.h"
#include "platform/http/HttpErrors.h"

namespace platform::http {

using ProgressBlock = std::function<void(std::uint64_t, std::uint64_t, std::uint64_t)>;
using CompletionBlock = std::function<void(const Error&, long)>;

// What the Download, its transfer and its deliveries share.
struct Download::State {
    std::atomic<std::uint64_t> id{0};
    // Set by cancel(). onBody stops writing once it is set, and outcome() then reports kCancelled
    // even if libcurl itself ended with CURLE_OK.
    std::atomic<bool> cancelled{false};
    dispatch::QueueRef queue;

    mutable std::mutex m;
    std::condition_variable cv;
    // The caller's blocks; let go of when the Download goes.
    std::shared_ptr<const ProgressBlock> progress;
    CompletionBlock completion;
    // This lets wait() return at once when it is called from inside the completion. Otherwise it
    // would block on `finished`, which is set only after the completion returns.
    std::thread::id completing;  // the thread running the completion now
    bool finished = false;

    // Called by complete()'s guard after the completion, or by the transfer's destructor when it
    // is dropped unfinished. It clears `completing` and wakes every waiter in wait().
    void markFinished() {
        {
            std::lock_guard lock(m);
            finished = true;
            completing = {};
        }
        cv.notify_all();
    }
};

namespace {

using State = Download::State;

// The block is copied under the lock but called outside it. The destructor can then reset
// `progress` without freeing a block mid-call, and the block itself may call isFinished() or
// cancel(), which take the same mutex.
void tellProgress(const std::shared_ptr<State>& s, std::uint64_t bytes, std::uint64_t total, std::uint64_t expected) {
    std::shared_ptr<const ProgressBlock> progress;
    {
        std::lock_guard lock(s->m);
        progress = s->progress;
    }
    if (progress) (*progress)(bytes, total, expected);
}

// `run` is false when shutdown() changed the engine's generation. In that case the blocks are only
// let go of, and the Download is still marked finished. Moving the completion out means it runs at
// most once.
void complete(const std::shared_ptr<State>& s, bool run, const Error& error, long status) {
    struct Finish {
        State& s;
        ~Finish() { s.markFinished(); }  // even when the completion throws
    } finish{*s};
    CompletionBlock completion;
    {
        std::lock_guard lock(s->m);
        completion = std::move(s->completion);
        s->progress.reset();
        s->completing = std::this_thread::get_id();
    }
    if (run && completion) completion(error, status);
}

// The body into the file; the caller hears progress and the end on its queue.
class DownloadTransfer final : public detail::Transfer {
public:
    // `file` is null when start() could not create the file. The engine then ends the transfer
    // through failBeforeStart, and onBody never runs.
    DownloadTransfer(std::shared_ptr<State> state, std::FILE* file, bool reportsProgress)
        : state_(std::move(state)), file_(file), reportsProgress_(reportsProgress) {}

    ~DownloadTransfer() override {
        if (file_) std::fclose(file_);
        // Dropped unfinished (shutdown()): nothing more will come, so nobody waits.
        if (!ended_) state_->markFinished();
    }

    bool onBody(const char* data, std::size_t bytes) override {
        if (state_->cancelled) return false;
        // Example: maxBytes 100, 90 written, a 20-byte piece gives 110 > 100, so none of the piece
        // is written. libcurl sees a write error, but outcome() checks tooLarge_ first and reports
        // kDataLengthExceedsMaximum.
        if (written_ + bytes > maxBytes) {
            tooLarge_ = true;
            return false;
        }
        if (std::fwrite(data, 1, bytes, file_) != bytes) {
            writeFailed_ = true;
            return false;
        }
        written_ += bytes;
        if (reportsProgress_) {
            // libcurl leaves -1 when no Content-Length is known, and `announced` turns that into
            // the 0 the header promises.
            curl_off_t expected = -1;
            curl_easy_getinfo(easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            // `total` is captured by value, so each posted progress reports the count as it stood
            // after this piece.
            const std::uint64_t total = written_, announced = expected > 0 ? std::uint64_t(expected) : 0;
            detail::post(queue, [s = state_, bytes, total, announced] { tellProgress(s, bytes, total, announced); });
        }
        return true;
    }

    detail::Delivery finish(CURL* easy, CURLcode rc, Error forced) override {
        long status = 0;
        // `easy` is null for a transfer ended through failBeforeStart, and `status` then stays 0.
        if (easy) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        Error error = outcome(rc, status, std::move(forced));
        if (file_) {
            // A failed flush replaces only a success, so an earlier error such as a cancel keeps
            // its own code.
            if (std::fflush(file_) != 0 && !error)
                error = makeError(kCannotCreateFile, "The file could not be written.");
            std::fclose(file_);
            file_ = nullptr;
        }
        // From here, complete() marks the Download finished. The destructor must not do it early.
        ended_ = true;
        return [s = state_, error = std::move(error), status](bool run) { complete(s, run, error, status); };
    }

private:
    Error outcome(CURLcode rc, long status, Error forced) const {
        // Cancellation wins over every other ending, so a cancel racing a normal end still reports
        // kCancelled. After that come forced errors (the idle time-out), then size, write, libcurl
        // and status.
        if (state_->cancelled || forced.code == kCancelled) return makeError(kCancelled, "The download was cancelled.");
        if (forced) return forced;
        if (tooLarge_ || headersTooLarge() || rc == CURLE_FILESIZE_EXCEEDED)
            return makeError(kDataLengthExceedsMaximum, "The file is larger than allowed.");
        if (writeFailed_) return makeError(kCannotCreateFile, "The file could not be written.");
        if (rc != CURLE_OK) return errorForCurl(rc);
        if (status < 200 || status > 299)
            return makeError(kBadServerResponse, "The server answered with status " + std::to_string(status) + ".");
        return {};
    }

    std::shared_ptr<State> state_;
    std::FILE* file_;
    const bool reportsProgress_;
    std::uint64_t written_ = 0;
    bool tooLarge_ = false;
    bool writeFailed_ = false;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<Download> Download::start(DownloadRequest request) {
    std::unique_ptr<Download> d(new Download());
    d->state_ = std::make_shared<State>();
    State& s = *d->state_;
    s.queue = request.completionQueue;
    // Decided once. The block lives behind a shared_ptr so tellProgress can hold its own
    // reference.
    const bool reportsProgress = bool(request.progress);
    if (reportsProgress) s.progress = std::make_shared<const ProgressBlock>(std::move(request.progress));
    s.completion = std::move(request.completion);

    std::string dir = request.directory.empty() ? sandbox::tmp() : request.directory;
    sandbox::createDirectories(dir);
    // Only the fixed prefix and suffix from the caller, never a name from the URL.
    std::string name = sandbox::join(dir, request.prefix + "XXXXXX" + request.suffix);
    std::FILE* file = nullptr;
    // mkstemps fills the six X's in place, finding them before the suffix by its length. Example:
    // prefix "download-" and suffix ".pdf" give a suffix length of 4.
    int fd = ::mkstemps(name.data(), int(request.suffix.size()));
    if (fd >= 0) file = ::fdopen(fd, "wb");
    // If fdopen fails, the created file is closed and removed; path_ stays empty.
    if (!file && fd >= 0) {
        ::close(fd);
        ::unlink(name.c_str());
    }

    auto t = std::make_unique<DownloadTransfer>(d->state_, file, reportsProgress);
    t->url = std::move(request.url);
    t->timeout = request.timeout;
    t->maxBytes = request.maxBytes;
    t->queue = std::move(request.completionQueue);
    // path_ is set only on success, so unlink only ever touches a file this Download created.
    if (file)
        d->path_ = std::move(name);
    else
        t->failBeforeStart = makeError(kCannotCreateFile, "The file could not be created.");
    s.id = detail::start(std::move(t));
    return d;
}

Download::~Download() {
    if (!state_) return;
    // Cancelling first makes onBody stop writing into the file about to be unlinked.
    cancel();
    // Its blocks go with it, here, rather than later on some other thread.
    std::shared_ptr<const ProgressBlock> progress;
    CompletionBlock completion;
    {
        std::lock_guard lock(state_->m);
        progress = std::move(state_->progress);
        completion = std::move(state_->completion);
    }
    // The transfer may still write a moment into the unlinked file; it closes it.
    if (!path_.empty()) ::unlink(path_.c_str());
}

void Download::cancel() {
    // After the completion, cancel() does nothing and never reaches the engine.
    if (isFinished()) return;
    state_->cancelled = true;
    detail::cancel(state_->id, false);
}

void Download::wait() {
    State& s = *state_;
    {
        std::lock_guard lock(s.m);
        if (s.finished || s.completing == std::this_thread::get_id()) return;
    }
    // The completion is posted to the main queue, so blocking this thread would stop it from ever
    // running. Main-queue work is pumped in slices of up to a second instead.
    if (s.queue == dispatch::mainQueue() && dispatch::isMainThread()) {
        while (!isFinished()) dispatch::runUntil([this] { return isFinished(); }, 1.0);
        return;
    }
    // Its own queue cannot run the completion while we hold it.
    if (s.queue ? s.queue->isCurrent() : isHttpThread()) return;
    std::unique_lock lock(s.m);
    // The predicate covers spurious wake-ups; markFinished() notifies.
    s.cv.wait(lock, [&] { return s.finished; });
}

bool Download::isFinished() const {
    std::lock_guard lock(state_->m);
    return state_->finished;
}

void Download::removeFile() {
    // An empty path means no file was made, or it was already removed or released.
    if (path_.empty()) return;
    cancel();
    ::unlink(path_.c_str());
    path_.clear();
}

std::string Download::releaseFile() {
    // A moved-from string is unspecified, so clear() gives path() the promised "".
    std::string p = std::move(path_);
    path_.clear();
    return p;
}

}  // namespace platform::http
