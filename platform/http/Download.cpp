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
#include "platform/http/Http.h"
#include "platform/http/HttpErrors.h"

namespace platform::http {

struct Download::State {
    DownloadRequest request;
    std::FILE* file = nullptr;
    CURL* easy = nullptr;
    std::atomic<bool> cancelled{false};
    std::uint64_t written = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
};

namespace {

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Download::State*>(user);
    const size_t bytes = size * n;
    if (s->cancelled) return 0;
    if (s->written + bytes > s->request.maxBytes) {
        s->tooLarge = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, s->file) != bytes) {
        s->writeFailed = true;
        return 0;
    }
    s->written += bytes;
    if (s->request.progress) {
        curl_off_t expected = -1;
        curl_easy_getinfo(s->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        s->request.progress(bytes, s->written, expected > 0 ? std::uint64_t(expected) : 0);
    }
    return bytes;
}

int onXfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Download::State*>(user)->cancelled ? 1 : 0;
}

void run(const std::shared_ptr<Download::State>& s) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    Error error;
    long status = 0;
    CURL* e = curl_easy_init();
    if (!e) {
        error = makeError(kUnknown, "The download could not start.");
    } else {
        s->easy = e;
        curl_easy_setopt(e, CURLOPT_URL, s->request.url.c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        const long seconds = s->request.timeout > 0 ? long(s->request.timeout + 0.999) : 60L;
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, seconds);
        // Idle rather than total: a large file may take long while moving.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, seconds);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, s.get());
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onXfer);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, s.get());
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 0L);

        CURLcode rc = curl_easy_perform(e);
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        if (s->cancelled) {
            error = makeError(kCancelled, "The download was cancelled.");
        } else if (s->tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            error = makeError(kDataLengthExceedsMaximum, "The file is larger than allowed.");
        } else if (s->writeFailed) {
            error = makeError(kCannotCreateFile, "The file could not be written.");
        } else if (rc != CURLE_OK) {
            error = errorForCurl(rc);
        } else if (status < 200 || status > 299) {
            error = makeError(kBadServerResponse, "The server answered with status " + std::to_string(status) + ".");
        }
        s->easy = nullptr;
        curl_easy_cleanup(e);
    }
    if (std::fflush(s->file) != 0 && !error) error = makeError(kCannotCreateFile, "The file could not be written.");
    std::fclose(s->file);
    s->file = nullptr;

    if (s->request.completion) s->request.completion(error, status);
    {
        std::lock_guard lock(s->m);
        s->finished = true;
    }
    s->cv.notify_all();
}

}  // namespace

std::unique_ptr<Download> Download::start(DownloadRequest request) {
    std::unique_ptr<Download> d(new Download());
    d->state_ = std::make_shared<State>();
    auto& s = *d->state_;
    s.request = std::move(request);

    std::string dir = s.request.directory.empty() ? sandbox::tmp() : s.request.directory;
    sandbox::createDirectories(dir);
    // Only the fixed prefix and suffix from the caller, never a name from the URL.
    std::string name = sandbox::join(dir, s.request.prefix + "XXXXXX" + s.request.suffix);
    int fd = ::mkstemps(name.data(), int(s.request.suffix.size()));
    if (fd >= 0) s.file = ::fdopen(fd, "wb");
    if (!s.file) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(name.c_str());
        }
        auto state = d->state_;
        s.thread = std::thread([state] {
            if (state->request.completion)
                state->request.completion(makeError(kCannotCreateFile, "The file could not be created."), 0);
            std::lock_guard lock(state->m);
            state->finished = true;
            state->cv.notify_all();
        });
        return d;
    }
    d->path_ = name;
    auto state = d->state_;
    s.thread = std::thread([state] { run(state); });
    return d;
}

Download::~Download() {
    if (!state_) return;
    state_->cancelled = true;
    if (state_->thread.joinable()) {
        // Dropped from its own completion: the thread ends right after it.
        if (state_->thread.get_id() == std::this_thread::get_id())
            state_->thread.detach();
        else
            state_->thread.join();
    }
    if (!path_.empty()) ::unlink(path_.c_str());
}

void Download::cancel() { state_->cancelled = true; }

void Download::wait() {
    if (state_->thread.get_id() == std::this_thread::get_id()) return;
    std::unique_lock lock(state_->m);
    state_->cv.wait(lock, [&] { return state_->finished; });
}

bool Download::isFinished() const {
    std::lock_guard lock(state_->m);
    return state_->finished;
}

void Download::removeFile() {
    if (path_.empty()) return;
    cancel();
    wait();
    ::unlink(path_.c_str());
    path_.clear();
}

std::string Download::releaseFile() {
    std::string p = std::move(path_);
    path_.clear();
    return p;
}

}  // namespace platform::http
