// HTTP client: one libcurl multi handle driven by one thread.
#include "platform/http/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "platform/foundation/Json.h"
#include "platform/foundation/Text.h"
#include "platform/http/HttpErrors.h"

namespace platform::http {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string mediaType(std::string_view contentType) {
    auto semi = contentType.find(';');
    return lower(trim(contentType.substr(0, semi)));
}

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

double steadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What one request needs while libcurl runs it. Heap-held so the pointers handed
// to libcurl (this, the body) stay put.
struct Transfer {
    std::uint64_t id = 0;
    Request req;
    Response resp;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    double lastActivity = 0;
    curl_off_t lastDown = 0, lastUp = 0;
    std::size_t headerBytes = 0;
    bool tooLarge = false;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }
};

constexpr std::size_t kMaxHeaderBytes = std::size_t(1) << 20;

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    t->lastActivity = steadyNow();
    if (t->resp.body.size() + len > t->req.maxBodySize) {
        t->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    t->resp.body.append(data, len);
    return len;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    t->lastActivity = steadyNow();
    t->headerBytes += len;
    if (t->headerBytes > kMaxHeaderBytes) {
        t->tooLarge = true;
        return 0;
    }
    std::string_view line(data, len);
    if (line.starts_with("HTTP/")) {
        // A new reply (after 100 Continue or a redirect): only the last one counts.
        t->resp.headers.clear();
        return len;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    t->resp.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return len;
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (dlnow != t->lastDown || ulnow != t->lastUp) {
        t->lastDown = dlnow;
        t->lastUp = ulnow;
        t->lastActivity = steadyNow();
    }
    return 0;
}

class Engine {
public:
    static Engine& instance() {
        static Engine engine;
        return engine;
    }

    ~Engine() { shutdown(); }

    std::uint64_t send(Request r) {
        auto t = std::make_unique<Transfer>();
        t->req = std::move(r);
        if (!(t->req.timeout > 0)) t->req.timeout = 60;
        std::unique_lock lock(m_);
        if (stop_ && isHttpThread()) return 0;  // a completion racing shutdown(): dropped with the rest
        cv_.wait(lock, [&] { return !stopping_; });
        if (!thread_.joinable()) {
            multi_ = curl_multi_init();
            stop_ = false;
            thread_ = std::thread([this] { run(); });
        }
        const auto id = ++nextId_;
        t->id = id;
        pending_.push_back(std::move(t));
        ++inFlight_;
        curl_multi_wakeup(multi_);
        return id;
    }

    void cancel(std::uint64_t id) { cancelWhere(id); }
    void cancelAll() { cancelWhere(0); }

    // Not from a completion: the HTTP thread cannot wait for itself.
    void shutdown() {
        std::thread old;
        {
            std::unique_lock lock(m_);
            if (!thread_.joinable() || isHttpThread()) return;
            stop_ = true;
            stopping_ = true;
            curl_multi_wakeup(multi_);
            old = std::move(thread_);
        }
        old.join();
        std::unique_lock lock(m_);
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
        pending_.clear();
        cancels_.clear();
        inFlight_ = 0;
        cancelDone_ = cancelAsked_;
        stopping_ = false;
        cv_.notify_all();
    }

    std::size_t inFlight() const { return inFlight_.load(); }
    bool isHttpThread() const { return std::this_thread::get_id() == threadId_.load(); }

private:
    Engine() {
        // Before anything else of libcurl, and before its TLS library sets up its
        // own exit handlers, so that ours (this object's destructor) run first.
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }

    // id 0: every request.
    void cancelWhere(std::uint64_t id) {
        std::unique_lock lock(m_);
        if (!thread_.joinable() || stop_) return;
        const auto ticket = ++cancelAsked_;
        cancels_.push_back(id);
        curl_multi_wakeup(multi_);
        if (isHttpThread()) return;  // handled when the current completion returns
        cv_.wait(lock, [&] { return cancelDone_ >= ticket; });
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
                        if (id == 0 || t->id == id) hit.push_back(easy);
                    for (CURL* easy : hit) finish(easy, makeError(kCancelled, "The request was cancelled."));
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
                complete(easy, rc);
            }

            // The idle watch: the platform's time-out counts time without traffic.
            const double now = steadyNow();
            double next = now + 1.0;
            std::vector<CURL*> expired;
            for (auto& [easy, t] : active_) {
                const double due = t->lastActivity + t->req.timeout;
                if (due <= now) expired.push_back(easy);
                else next = std::min(next, due);
            }
            for (CURL* easy : expired) finish(easy, makeError(kTimedOut, "The request timed out."));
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
        Transfer* p = t.get();
        p->easy = curl_easy_init();
        if (!p->easy) {
            finishUnstarted(std::move(t), makeError(kUnknown, "The request could not be created."));
            return;
        }
        CURL* e = p->easy;
        const Request& r = p->req;
        curl_easy_setopt(e, CURLOPT_PRIVATE, p);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "SchoolFamily/1.0");
        // Peer and host verification stay libcurl's defaults: on.
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, p);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, p);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, p);
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(std::min<std::size_t>(r.maxBodySize, INT64_MAX)));

        for (const auto& [name, value] : r.headers)
            p->headerList = curl_slist_append(p->headerList, (name + ": " + value).c_str());
        if (r.method == Method::Post) {
            if (!r.contentType.empty())
                p->headerList = curl_slist_append(p->headerList, ("Content-Type: " + r.contentType).c_str());
            // No 100-continue round trip before large bodies.
            p->headerList = curl_slist_append(p->headerList, "Expect:");
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
        if (p->headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, p->headerList);

        p->lastActivity = steadyNow();
        if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
            finishUnstarted(std::move(t), makeError(kUnknown, "The request could not be started."));
            return;
        }
        active_.emplace(e, std::move(t));
    }

    void complete(CURL* easy, CURLcode rc) {
        auto it = active_.find(easy);
        if (it == active_.end()) return;
        Transfer& t = *it->second;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        t.resp.status = status;
        char* ct = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &ct);
        t.resp.contentType = ct ? ct : "";

        Error err;
        if (rc != CURLE_OK) {
            if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
                err = makeError(kDataLengthExceedsMaximum, "The reply is larger than allowed.");
                std::string().swap(t.resp.body);
            } else
                err = errorForCurl(rc);
        } else if (status < 200 || status > 299) {
            err = makeError(kBadServerResponse, "Request failed: HTTP status " + std::to_string(status) + ".");
        } else if (!t.req.acceptableContentTypes.empty()) {
            const std::string type = t.resp.mimeType();
            const bool listed = std::any_of(t.req.acceptableContentTypes.begin(), t.req.acceptableContentTypes.end(),
                                            [&](const std::string& a) { return lower(a) == type; });
            if (!listed && !(type.empty() && t.resp.body.empty()))
                err = makeError(kUnacceptableContentType,
                                "Request failed: unacceptable content-type: " + (type.empty() ? "(none)" : type));
        }
        finish(easy, std::move(err));
    }

    void finish(CURL* easy, Error err) {
        auto it = active_.find(easy);
        if (it == active_.end()) return;
        std::unique_ptr<Transfer> t = std::move(it->second);
        active_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        t->resp.error = std::move(err);
        deliver(std::move(t));
    }

    void finishUnstarted(std::unique_ptr<Transfer> t, Error err) {
        t->resp.error = std::move(err);
        deliver(std::move(t));
    }

    void deliver(std::unique_ptr<Transfer> t) {
        auto completion = std::move(t->req.completion);
        Response resp = std::move(t->resp);
        t.reset();  // the easy handle goes before user code runs
        if (completion) {
            try {
                completion(resp);
            } catch (...) {
                std::fputs("http: a completion threw; ignored\n", stderr);
            }
        }
        --inFlight_;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    CURLM* multi_ = nullptr;
    bool stop_ = false;
    bool stopping_ = false;  // shutdown() is joining the thread
    std::deque<std::unique_ptr<Transfer>> pending_;
    std::vector<std::uint64_t> cancels_;
    std::uint64_t cancelAsked_ = 0, cancelDone_ = 0;
    std::uint64_t nextId_ = 0;
    std::atomic<std::size_t> inFlight_{0};
    // The HTTP thread's own.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;
};

std::string randomBoundary() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[64];
    std::snprintf(buf, sizeof buf, "Boundary+%016llX%016llX", (unsigned long long)rng(), (unsigned long long)rng());
    return buf;
}

// Header parameters never carry a raw quote or line break.
std::string quoteParam(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out.push_back(c);
    }
    return out;
}

}  // namespace

Error makeError(int code, std::string description) {
    return Error::make(kErrorDomain, code, std::move(description));
}

// Never the error buffer: libcurl may name the host there; our texts are fixed.
Error errorForCurl(int curlCode) {
    const auto rc = CURLcode(curlCode);
    for (const auto& e : kCurlErrors)
        if (e.curl == rc) return makeError(e.code, std::string(e.text) + " (" + curl_easy_strerror(rc) + ")");
    return makeError(kUnknown, std::string("The request failed. (") + curl_easy_strerror(rc) + ")");
}

// ---- Response ---------------------------------------------------------------------
std::string Response::mimeType() const { return mediaType(contentType); }

std::string Response::header(std::string_view name) const {
    const std::string want = lower(name);
    for (const auto& [n, v] : headers)
        if (lower(n) == want) return v;
    return {};
}

// ---- Bodies -------------------------------------------------------------------------
std::string encodeFields(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out.push_back('&');
        out += text::percentEncodeComponent(name);
        out.push_back('=');
        out += text::percentEncodeComponent(value);
    }
    return out;
}

void setFormBody(Request& r, const Fields& fields) {
    r.method = Method::Post;
    r.contentType = "application/x-www-form-urlencoded";
    r.body = encodeFields(fields);
}

void MultipartBody::addField(std::string name, std::string value) {
    fields_.push_back(Part{std::move(name), {}, {}, std::move(value), false});
}

void MultipartBody::addData(std::string name, std::string fileName, std::string mimeType, std::string bytes) {
    files_.push_back(Part{std::move(name), std::move(fileName), std::move(mimeType), std::move(bytes), true});
}

bool MultipartBody::addFile(std::string name, const std::string& path, std::string fileName, std::string mimeType) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    addData(std::move(name), std::move(fileName), std::move(mimeType), std::move(bytes));
    return true;
}

MultipartBody::Encoded MultipartBody::encode() const {
    std::string boundary;
    for (;;) {
        boundary = randomBoundary();
        auto holds = [&](const Part& p) { return p.bytes.find(boundary) != std::string::npos; };
        if (std::none_of(fields_.begin(), fields_.end(), holds) && std::none_of(files_.begin(), files_.end(), holds))
            break;
    }
    std::string body;
    auto put = [&](const Part& p) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quoteParam(p.name) + "\"";
        if (p.isFile) {
            body += "; filename=\"" + quoteParam(p.fileName) + "\"\r\n";
            body += "Content-Type: " + quoteParam(p.mimeType.empty() ? "application/octet-stream" : p.mimeType);
        }
        body += "\r\n\r\n";
        body += p.bytes;
        body += "\r\n";
    };
    for (const auto& p : fields_) put(p);
    for (const auto& p : files_) put(p);
    body += "--" + boundary + "--\r\n";
    return Encoded{"multipart/form-data; boundary=" + boundary, std::move(body)};
}

void setMultipartBody(Request& r, const MultipartBody& body) {
    auto enc = body.encode();
    r.method = Method::Post;
    r.contentType = std::move(enc.contentType);
    r.body = std::move(enc.body);
}

// ---- URLs ---------------------------------------------------------------------------
std::string joinUrl(std::string_view prefix, std::string_view path) {
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string out(prefix);
    out.push_back('/');
    out += path;
    return out;
}

std::string appendQuery(std::string_view url, const Fields& query) {
    std::string out(url);
    if (query.empty()) return out;
    const auto q = out.find('?');
    if (q == std::string::npos) out.push_back('?');
    else if (q + 1 != out.size() && out.back() != '&') out.push_back('&');
    out += encodeFields(query);
    return out;
}

std::string finishUrl(std::string_view url) { return text::percentEncodeUrl(url); }

std::string makeUrl(std::string_view prefix, std::string_view path, const Fields& query) {
    return finishUrl(appendQuery(joinUrl(prefix, path), query));
}

// ---- JSON -----------------------------------------------------------------------------
Error notJsonError(std::string_view why) {
    return Error::make(kJsonErrorDomain, kNotJson,
                       "The data couldn't be read because it isn't in the correct format. (" + std::string(why) + ")");
}

Value parseJsonBody(std::string_view body, Error* error) {
    if (error) *error = Error{};
    if (trim(body).empty()) return Value();
    bool ok = false;
    Value v = json::parse(body, &ok);
    if (ok && (v.isDictionary() || v.isArray())) return v;
    if (error) *error = notJsonError(ok ? "not an object or a list" : "not JSON");
    return Value();
}

// ---- Sending -----------------------------------------------------------------------------
std::uint64_t send(Request request) { return Engine::instance().send(std::move(request)); }
void cancel(std::uint64_t id) {
    if (id != 0) Engine::instance().cancel(id);
}
void cancelAll() { Engine::instance().cancelAll(); }
void shutdown() { Engine::instance().shutdown(); }
std::size_t inFlight() { return Engine::instance().inFlight(); }
bool isHttpThread() { return Engine::instance().isHttpThread(); }

}  // namespace platform::http
