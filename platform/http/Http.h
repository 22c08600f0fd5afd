#pragma once
// HTTP client on libcurl's multi interface. One thread of its own (started with
// the first request) drives every transfer, downloads (Download.h) included;
// each has its own easy handle and any number may be in flight. A completion
// runs on the queue its request names: the main queue unless it says otherwise.
//
// Errors keep the platform's numeric codes (table in Engine.cpp). Nothing here logs
// a URL: request URLs carry credentials in their queries.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform::http {

// Ordered name/value pairs: query parameters, form fields, headers.
using Fields = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kErrorDomain = "HTTPClientErrorDomain";
inline constexpr std::string_view kJsonErrorDomain = "JSONErrorDomain";

// Error codes. The first group are the platform's URL-loading codes that screens
// show; every libcurl failure maps to one of them (Http.cpp has the table).
inline constexpr int kUnknown = -1;
inline constexpr int kCancelled = -999;
inline constexpr int kBadURL = -1000;
inline constexpr int kTimedOut = -1001;
inline constexpr int kUnsupportedURL = -1002;
inline constexpr int kCannotFindHost = -1003;
inline constexpr int kCannotConnectToHost = -1004;
inline constexpr int kNetworkConnectionLost = -1005;
inline constexpr int kTooManyRedirects = -1007;
inline constexpr int kBadServerResponse = -1011;  // HTTP status outside 200-299
inline constexpr int kCannotDecodeRawData = -1015;
inline constexpr int kUnacceptableContentType = -1016;
inline constexpr int kCannotParseResponse = -1017;
inline constexpr int kDataLengthExceedsMaximum = -1103;
inline constexpr int kSecureConnectionFailed = -1200;
inline constexpr int kServerCertificateUntrusted = -1202;
inline constexpr int kCannotReadBody = -3001;
inline constexpr int kNotJson = 3840;  // kJsonErrorDomain

inline constexpr std::size_t kDefaultMaxBodySize = std::size_t(64) << 20;

using Error = platform::Error;

struct Response {
    long status = 0;          // 0 when no reply arrived
    std::string contentType;  // the Content-Type header as sent, "" when none
    std::string body;
    Fields headers;  // of the final reply, in order
    Error error;

    bool ok() const { return error.code == 0; }
    // Lower-case media type without parameters ("application/json").
    std::string mimeType() const;
    // First header of that name (any case), "" when none.
    std::string header(std::string_view name) const;
};

enum class Method { Get, Post };

struct Request {
    Method method = Method::Get;
    std::string url;  // final text: build it with the helpers below
    Fields headers;
    std::string body;         // POST only
    std::string contentType;  // of the body
    // Seconds without any bytes moving (connecting included) before the request
    // fails with kTimedOut.
    double timeout = 60;
    // Media types the reply may have; empty accepts any. A reply without a type
    // and without a body passes.
    std::vector<std::string> acceptableContentTypes;
    // Bigger reply bodies end the transfer with kDataLengthExceedsMaximum.
    std::size_t maxBodySize = kDefaultMaxBodySize;
    std::function<void(const Response&)> completion;
    // Where the completion runs, and where it is let go of. nullptr runs it on
    // the HTTP thread as the reply ends: only for short work that waits on no
    // other queue (handing the reply to a waiting thread, measures).
    dispatch::QueueRef completionQueue = dispatch::mainQueue();
};

// ---- Bodies -------------------------------------------------------------------
// "a=1&b=2" with every name and value escaped as a component.
std::string encodeFields(const Fields& fields);
// Sets an "application/x-www-form-urlencoded" body.
void setFormBody(Request& r, const Fields& fields);

// multipart/form-data: the text fields first, in order, then the data parts.
class MultipartBody {
public:
    void addField(std::string name, std::string value);
    void addData(std::string name, std::string fileName, std::string mimeType, std::string bytes);
    // Reads the file now; false when it cannot be read (nothing added).
    bool addFile(std::string name, const std::string& path, std::string fileName, std::string mimeType);

    struct Encoded {
        std::string contentType;  // "multipart/form-data; boundary=..."
        std::string body;
    };
    // A fresh random boundary that occurs in no part.
    Encoded encode() const;

private:
    struct Part {
        std::string name, fileName, mimeType, bytes;
        bool isFile = false;
    };
    std::vector<Part> fields_, files_;
};
void setMultipartBody(Request& r, const MultipartBody& body);

// ---- URLs -------------------------------------------------------------------------
// prefix + "/" + path with exactly one "/" between them.
std::string joinUrl(std::string_view prefix, std::string_view path);
// Appends the fields as a query ("?" or "&" as the URL needs); none: unchanged.
std::string appendQuery(std::string_view url, const Fields& query);
// Escapes what a URL never holds (spaces, non-ASCII, quotes...) as UTF-8 %XX;
// delimiters and existing escapes stay, so finishing twice changes nothing.
std::string finishUrl(std::string_view url);
// finishUrl(appendQuery(joinUrl(prefix, path), query))
std::string makeUrl(std::string_view prefix, std::string_view path, const Fields& query = {});

// ---- JSON replies -----------------------------------------------------------
// The body as JSON with changeable containers. An empty (or blank) body gives
// absent and no error; a body that is not a JSON object or list gives absent and
// sets *error to kNotJson in kJsonErrorDomain.
Value parseJsonBody(std::string_view body, Error* error);
Error notJsonError(std::string_view why);

// ---- Sending -----------------------------------------------------------------------
// Queues the request; its completion runs exactly once on its completion queue
// (unless shutdown() drops it first). Returns an id for cancel().
std::uint64_t send(Request request);
// Ends one request (or every request and download) with kCancelled; returns once
// it has ended. Its completion is then on its way to its queue (has run, when
// that is the HTTP thread).
void cancel(std::uint64_t id);
void cancelAll();
// Drops every request and download without completions, those already waiting
// on their queues included, and stops the thread (tests, exit); the next send()
// starts it again. Not from the HTTP thread.
void shutdown();
// Requests and downloads whose completion has not yet run.
std::size_t inFlight();
bool isHttpThread();

}  // namespace platform::http
