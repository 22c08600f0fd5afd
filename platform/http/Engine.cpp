// The transfer engine: one libcurl multi handle driven by one thread.
#include "platform/http/Engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/WorkerThread.h"
#include "platform/foundation/Callbacks.h"
#include "platform/http/Http.h"
#include "platform/http/HttpErrors.h"

namespace platform::http {

namespace {

// libcurl failures and the codes they become. Stable: screens show these numbers.
//   libcurl                                   code    meaning
//   OPERATION_TIMEDOUT                        -1001   timed out (our idle watch too)
//   URL_MALFORMAT                             -1000   bad URL
//   UNSUPPORTED_PROTOCOL                      -1002   not http/https
//   COULDNT_RESOLVE_HOST, COULDNT_RESOLVE_PROXY -1003 host not found
//   COULDNT_CONNECT                           -1004   cannot connect
//   SEND_ERROR, RECV_ERROR, GOT_NOTHING,
//   PARTIAL_FILE, HTTP2, HTTP2_STREAM         -1005   connection lost
//   TOO_MANY_REDIRECTS                        -1007   too many redirects
//   BAD_CONTENT_ENCODING                      -1015   cannot decode raw data
//   WEIRD_SERVER_REPLY, HTTP3                 -1017   cannot parse response
//   FILESIZE_EXCEEDED (and our body cap)      -1103   data length exceeds maximum
//   SSL_CONNECT_ERROR, SSL_ENGINE_*, SSL_CIPHER,
//   SSL_SHUTDOWN_FAILED, SSL_CRL_BADFILE,
//   SSL_CLIENTCERT, USE_SSL_FAILED            -1200   secure connection failed
//   PEER_FAILED_VERIFICATION, SSL_CACERT_BADFILE,
//   SSL_CERTPROBLEM, SSL_ISSUER_ERROR,
//   SSL_PINNEDPUBKEYNOTMATCH, SSL_INVALIDCERTSTATUS -1202 certificate not trusted
//   READ_ERROR                                -3001   request body unreadable
//   ABORTED_BY_CALLBACK                       -999    cancelled
//   anything else                             -1      unknown
struct CurlErrorEntry {
    CURLcode curl;
    int code;
    const char* text;
};
constexpr CurlErrorEntry kCurlErrors[] = {
    {CURLE_OPERATION_TIMEDOUT, kTimedOut, "The request timed out."},
    {CURLE_URL_MALFORMAT, kBadURL, "The URL is malformed."},
    {CURLE_UNSUPPORTED_PROTOCOL, kUnsupportedURL, "The URL's scheme is not supported."},
    {CURLE_COULDNT_RESOLVE_HOST, kCannotFindHost, "A server with the specified hostname could not be found."},
    {CURLE_COULDNT_RESOLVE_PROXY, kCannotFindHost, "The proxy could not be found."},
    {CURLE_COULDNT_CONNECT, kCannotConnectToHost, "Could not connect to the server."},
    {CURLE_SEND_ERROR, kNetworkConnectionLost, "The network connection was lost."},
    {CURLE_RECV_ERROR, kNetworkConnectionLost, "The network connection was lost."},
    {CURLE_GOT_NOTHING, kNetworkConnectionLost, "The network connection was lost."},
    {CURLE_PARTIAL_FILE, kNetworkConnectionLost, "The network connection was lost."},
    {CURLE_HTTP2, kNetworkConnectionLost, "The network connection was lost."},
    {CURLE_HTTP2_STREAM, kNetworkConnectionLost, "The network connection was lost."},
    {CURLE_TOO_MANY_REDIRECTS, kTooManyRedirects, "Too many HTTP redirects."},
    {CURLE_BAD_CONTENT_ENCODING, kCannotDecodeRawData, "The reply's content encoding could not be decoded."},
    {CURLE_WEIRD_SERVER_REPLY, kCannotParseResponse, "The server's reply could not be parsed."},
    {CURLE_HTTP3, kCannotParseResponse, "The server's reply could not be parsed."},
    {CURLE_FILESIZE_EXCEEDED, kDataLengthExceedsMaximum, "The reply is larger than allowed."},
    {CURLE_SSL_CONNECT_ERROR, kSecureConnectionFailed, "A secure connection could not be made."},
    {CURLE_SSL_ENGINE_NOTFOUND, kSecureConnectionFailed, "A secure connection could not be made."},
    {CURLE_SSL_ENGINE_SETFAILED, kSecureConnectionFailed, "A secure connection could not be made."},
    {CURLE_SSL_ENGINE_INITFAILED, kSecureConnectionFailed, "A secure connection could not be made."},
    {CURLE_SSL_CIPHER, kSecureConnectionFailed, "A secure connection could not be made."},
    {CURLE_SSL_SHUTDOWN_FAILED, kSecureConnectionFailed, "A secure connection could not be made."},
    {CURLE_SSL_CRL_BADFILE, kSecureConnectionFailed, "A secure connection could not be made."},
    {CURLE_SSL_CLIENTCERT, kSecureConnectionFailed, "A secure connection could not be made."},
    {CURLE_USE_SSL_FAILED, kSecureConnectionFailed, "A secure connection could not be made."},
    {CURLE_PEER_FAILED_VERIFICATION, kServerCertificateUntrusted, "The server's certificate is not trusted."},
    {CURLE_SSL_CACERT_BADFILE, kServerCertificateUntrusted, "The server's certificate is not trusted."},
    {CURLE_SSL_CERTPROBLEM, kServerCertificateUntrusted, "The server's certificate is not trusted."},
    {CURLE_SSL_ISSUER_ERROR, kServerCertificateUntrusted, "The server's certificate is not trusted."},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, kServerCertificateUntrusted, "The server's certificate is not trusted."},
    {CURLE_SSL_INVALIDCERTSTATUS, kServerCertificateUntrusted, "The server's certificate is not trusted."},
    {CURLE_READ_ERROR, kCannotReadBody, "The request body could not be read."},
    {CURLE_ABORTED_BY_CALLBACK, kCancelled, "The request was cancelled."},
};

}  // namespace

Error makeError(int code, std::string description) { return Error::make(kErrorDomain, code, std::move(description)); }

// Never the error buffer: libcurl may name the host there; our texts are fixed.
Error errorForCurl(int curlCode) {
    const auto rc = CURLcode(curlCode);
    for (const auto& e : kCurlErrors)
        if (e.curl == rc) return makeError(e.code, std::string(e.text) + " (" + curl_easy_strerror(rc) + ")");
    return makeError(kUnknown, std::string("The request failed. (") + curl_easy_strerror(rc) + ")");
}

namespace detail {

Transfer::~Transfer() {
    if (easy_) curl_easy_cleanup(easy_);
    if (headerList_) curl_slist_free_all(headerList_);
}

namespace {

double steadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

constexpr std::size_t kMaxHeaderBytes = std::size_t(1) << 20;

// A completion that throws stops the process, as on every queue.
void runDelivery(Delivery& d, bool run) { platform::invokeCallback("http", d, run); }

}  // namespace

class Engine {
public:
    static Engine& instance() {
        static Engine engine;
        return engine;
    }

    ~Engine() { shutdown(); }

    std::uint64_t start(std::unique_ptr<Transfer> t) {
        if (!(t->timeout > 0)) t->timeout = 60;
        std::unique_lock lock(m_);
        if (stop_ && isHttpThread()) return 0;  // a completion racing shutdown(): dropped with the rest
        cv_.wait(lock, [&] { return !stopping_; });
        if (!thread_) {
            multi_ = curl_multi_init();
            stop_ = false;
            thread_ = std::make_unique<dispatch::WorkerThread>();
            thread_->start("http", [this] { run(); });
        }
        const auto id = ++nextId_;
        t->id_ = id;
        pending_.push_back(std::move(t));
        ++inFlight_;
        curl_multi_wakeup(multi_);
        return id;
    }

    // id 0: every transfer.
    void cancel(std::uint64_t id, bool wait) {
        std::unique_lock lock(m_);
        if (!thread_ || stop_) return;
        const auto ticket = ++cancelAsked_;
        cancels_.push_back(id);
        curl_multi_wakeup(multi_);
        if (!wait || isHttpThread()) return;  // the HTTP thread handles it after the current work
        cv_.wait(lock, [&] { return cancelDone_ >= ticket; });
    }

    // Not from the HTTP thread: it cannot wait for itself.
    void shutdown() {
        std::unique_ptr<dispatch::WorkerThread> old;
        {
            std::unique_lock lock(m_);
            if (!thread_ || isHttpThread()) return;
            stop_ = true;
            stopping_ = true;
            curl_multi_wakeup(multi_);
            old = std::move(thread_);
        }
        old->join();
        std::deque<std::unique_ptr<Transfer>> unstarted;
        {
            std::unique_lock lock(m_);
            curl_multi_cleanup(multi_);
            multi_ = nullptr;
            unstarted.swap(pending_);
            cancels_.clear();
            inFlight_ = 0;
            // Deliveries still waiting on their queues let go of their blocks unrun.
            ++generation_;
            cancelDone_ = cancelAsked_;
            stopping_ = false;
        }
        cv_.notify_all();
        unstarted.clear();  // outside the lock: a transfer's end may touch its caller's state
    }

    void post(const dispatch::QueueRef& queue, dispatch::Work work) {
        if (!queue) {
            work();
            return;
        }
        const std::uint64_t gen = generation_;
        queue->async([this, gen, work = std::move(work)] {
            if (generation_ == gen) work();
        });
    }

    std::size_t inFlight() const { return inFlight_.load(); }
    bool isHttpThread() const { return std::this_thread::get_id() == threadId_.load(); }

private:
    Engine() {
        // Before anything else of libcurl, and before its TLS library sets up its
        // own exit handlers, so that ours (this object's destructor) run first.
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }

    // ---- libcurl's calls, on the HTTP thread ----------------------------------------------
    static size_t onBody(char* data, size_t size, size_t n, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t len = size * n;
        t->lastActivity_ = steadyNow();
        return t->onBody(data, len) ? len : 0;  // 0 ends the transfer with a write error
    }

    static size_t onHeader(char* data, size_t size, size_t n, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t len = size * n;
        t->lastActivity_ = steadyNow();
        t->headerBytes_ += len;
        if (t->headerBytes_ > kMaxHeaderBytes) {
            t->headersTooLarge_ = true;
            return 0;
        }
        t->onHeaderLine(std::string_view(data, len));
        return len;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* t = static_cast<Transfer*>(user);
        if (dlnow != t->lastDown_ || ulnow != t->lastUp_) {
            t->lastDown_ = dlnow;
            t->lastUp_ = ulnow;
            t->lastActivity_ = steadyNow();
        }
        return 0;
    }

    // The one setup every transfer gets, requests and downloads alike.
    static void setUp(CURL* e, Transfer* t) {
        curl_easy_setopt(e, CURLOPT_PRIVATE, t);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
        // Only the web: a peer's address never makes us read a local file.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "SchoolFamily/1.0");
        // No Accept-Encoding: bodies arrive as sent, so the size cap and a
        // download's progress count the bytes the server announced.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
        // Time-outs are the idle watch's (run()), not libcurl's.
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t);
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(std::min<std::uint64_t>(t->maxBytes, INT64_MAX)));
    }

    void run() {
        threadId_ = std::this_thread::get_id();
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> incoming;
            std::vector<std::uint64_t> cancels;
            std::uint64_t ticket;
            {
                std::unique_lock lock(m_);
                if (stop_) break;
                incoming.swap(pending_);
                cancels.swap(cancels_);
                ticket = cancelAsked_;
            }
            for (auto& t : incoming) begin(std::move(t));
            if (!cancels.empty()) {
                for (auto id : cancels) {
                    std::vector<CURL*> hit;
                    for (auto& [easy, t] : active_)
                        if (id == 0 || t->id_ == id) hit.push_back(easy);
                    for (CURL* easy : hit) finish(easy, CURLE_OK, makeError(kCancelled, "The request was cancelled."));
                }
                std::unique_lock lock(m_);
                cancelDone_ = std::max(cancelDone_, ticket);
                cv_.notify_all();
            }

            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                CURL* easy = msg->easy_handle;
                const CURLcode rc = msg->data.result;
                finish(easy, rc, Error{});
            }

            // The idle watch: the platform's time-out counts time without traffic.
            const double now = steadyNow();
            double next = now + 1.0;
            std::vector<CURL*> expired;
            for (auto& [easy, t] : active_) {
                const double due = t->lastActivity_ + t->timeout;
                if (due <= now)
                    expired.push_back(easy);
                else
                    next = std::min(next, due);
            }
            for (CURL* easy : expired) finish(easy, CURLE_OK, makeError(kTimedOut, "The request timed out."));
            if (!expired.empty()) continue;

            const int waitMs = std::clamp(int(std::ceil((next - now) * 1000)), 0, 1000);
            curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
        }
        // Stopping: drop everything without completions.
        for (auto& [easy, t] : active_) curl_multi_remove_handle(multi_, easy);
        active_.clear();
        threadId_ = std::thread::id();
    }

    void begin(std::unique_ptr<Transfer> t) {
        if (t->failBeforeStart) {
            Error err = t->failBeforeStart;
            end(std::move(t), CURLE_OK, std::move(err));
            return;
        }
        Transfer* p = t.get();
        p->easy_ = curl_easy_init();
        if (!p->easy_) {
            end(std::move(t), CURLE_OK, makeError(kUnknown, "The request could not be created."));
            return;
        }
        setUp(p->easy_, p);
        p->configure(p->easy_, p->headerList_);
        if (p->headerList_) curl_easy_setopt(p->easy_, CURLOPT_HTTPHEADER, p->headerList_);
        p->lastActivity_ = steadyNow();
        if (curl_multi_add_handle(multi_, p->easy_) != CURLM_OK) {
            end(std::move(t), CURLE_OK, makeError(kUnknown, "The request could not be started."));
            return;
        }
        active_.emplace(p->easy_, std::move(t));
    }

    void finish(CURL* easy, CURLcode rc, Error forced) {
        auto it = active_.find(easy);
        if (it == active_.end()) return;
        std::unique_ptr<Transfer> t = std::move(it->second);
        active_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        end(std::move(t), rc, std::move(forced));
    }

    // The kind says what the caller hears; the easy handle goes before user code runs.
    void end(std::unique_ptr<Transfer> t, CURLcode rc, Error forced) {
        Delivery delivery = t->finish(t->easy_, rc, std::move(forced));
        const dispatch::QueueRef queue = std::move(t->queue);
        t.reset();
        if (!queue) {
            if (delivery) runDelivery(delivery, true);
            delivery = nullptr;
            --inFlight_;
            return;
        }
        const std::uint64_t gen = generation_;
        queue->async([this, gen, delivery = std::move(delivery)]() mutable {
            const bool current = generation_ == gen;
            if (delivery) runDelivery(delivery, current);
            delivery = nullptr;  // the caller's blocks go here, on their queue
            std::lock_guard lock(m_);
            if (current && generation_ == gen) --inFlight_;
        });
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::unique_ptr<dispatch::WorkerThread> thread_;
    std::atomic<std::thread::id> threadId_{};
    CURLM* multi_ = nullptr;
    bool stop_ = false;
    bool stopping_ = false;  // shutdown() is joining the thread
    std::deque<std::unique_ptr<Transfer>> pending_;
    std::vector<std::uint64_t> cancels_;
    std::uint64_t cancelAsked_ = 0, cancelDone_ = 0;
    std::uint64_t nextId_ = 0;
    std::atomic<std::size_t> inFlight_{0};
    // Changed by shutdown(): what was handed to queues before it runs no blocks.
    std::atomic<std::uint64_t> generation_{0};
    // The HTTP thread's own.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;
};

std::uint64_t start(std::unique_ptr<Transfer> transfer) { return Engine::instance().start(std::move(transfer)); }
void cancel(std::uint64_t id, bool wait) { Engine::instance().cancel(id, wait); }
void post(const dispatch::QueueRef& queue, dispatch::Work work) { Engine::instance().post(queue, std::move(work)); }

}  // namespace detail

// ---- The client's controls ----------------------------------------------------------------
void cancel(std::uint64_t id) {
    if (id != 0) detail::Engine::instance().cancel(id, true);
}
void cancelAll() { detail::Engine::instance().cancel(0, true); }
void shutdown() { detail::Engine::instance().shutdown(); }
std::size_t inFlight() { return detail::Engine::instance().inFlight(); }
bool isHttpThread() { return detail::Engine::instance().isHttpThread(); }

}  // namespace platform::http
