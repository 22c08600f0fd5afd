#pragma once
// The transfer engine requests and downloads share: one libcurl multi handle on
// one thread, one easy-handle setup, one idle watch, one way of handing results
// to queues. Inside platform/http only.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Error.h"

namespace platform::http::detail {

// What a transfer hands its queue when it ends: run(true) calls the caller's
// blocks; run(false) only lets go of them (shutdown() dropped the transfer
// after it had ended). Either way it runs once, on the transfer's queue.
using Delivery = std::function<void(bool run)>;

// One transfer while the engine runs it. Its kind (a request, a download) says
// where the body goes and what the caller hears; the engine does the rest.
// Everything virtual runs on the HTTP thread.
class Transfer {
public:
    virtual ~Transfer();

    // Set by the kind before start().
    std::string url;
    double timeout = 60;                               // seconds without bytes moving
    std::uint64_t maxBytes = std::uint64_t(64) << 20;  // of the reply body
    dispatch::QueueRef queue;                          // where the caller hears; nullptr: the HTTP thread
    // Set: the transfer ends with this error at once, without a connection.
    Error failBeforeStart;

    // The body's next bytes; false ends the transfer (say why in the kind).
    virtual bool onBody(const char* data, std::size_t size) = 0;
    // A header line of a reply (status lines included).
    virtual void onHeaderLine(std::string_view line) {}
    // The kind's own options after the shared ones: method, request body, headers.
    virtual void configure(CURL* easy, curl_slist*& headers) {}
    // The transfer ended with libcurl's result, or with `forced` when the engine
    // ended it (cancel, idle time-out). The easy handle is still readable.
    virtual Delivery finish(CURL* easy, CURLcode rc, Error forced) = 0;

    // True when a reply's headers outgrew the engine's cap.
    bool headersTooLarge() const { return headersTooLarge_; }
    std::uint64_t id() const { return id_; }
    // While running: the easy handle, for what libcurl knows of the reply.
    CURL* easy() const { return easy_; }

private:
    friend class Engine;
    std::uint64_t id_ = 0;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    double lastActivity_ = 0;
    curl_off_t lastDown_ = 0, lastUp_ = 0;
    std::size_t headerBytes_ = 0;
    bool headersTooLarge_ = false;
};

// Starts the transfer; answers its id (0: dropped, because a completion asked
// while shutdown() was under way).
std::uint64_t start(std::unique_ptr<Transfer> transfer);
// Ends the transfer with kCancelled if it still runs. wait: returns once it
// has ended (at once on the HTTP thread, where it ends after the current work).
void cancel(std::uint64_t id, bool wait);
// Runs work on the queue (nullptr: now, on this thread), unless shutdown()
// comes first; for what a transfer says while it runs (download progress).
void post(const dispatch::QueueRef& queue, dispatch::Work work);

}  // namespace platform::http::detail
