// HTTP requests on the shared transfer engine; bodies, URLs and JSON replies.
#include "platform/http/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Text.h"
#include "platform/http/Engine.h"
#include "platform/http/HttpErrors.h"

namespace platform::http {

namespace {

using strings::asciiLower;
using strings::trimmed;

// Cuts the parameters at the first ';', then trims and lower-cases, so "Text/HTML; charset=UTF-8"
// gives "text/html"; with no ';' the whole value is used.
std::string mediaType(std::string_view contentType) {
    auto semi = contentType.find(';');
    return asciiLower(trimmed(contentType.substr(0, semi)));
}

// A request: the body gathered in memory, the reply's headers kept.
class RequestTransfer final : public detail::Transfer {
public:
    // Copies the request's URL, timeout, size limit and completion queue into the base transfer's
    // fields; the full request stays in req_ for configure() and finish().
    explicit RequestTransfer(Request r) : req_(std::move(r)) {
        url = req_.url;
        timeout = req_.timeout;
        maxBytes = req_.maxBodySize;
        queue = req_.completionQueue;
    }

    // Rejects the whole chunk once it would pass the limit: with a limit of 10, 8 bytes held and a
    // 4-byte chunk, 12 > 10 gives false. tooLarge_ is what lets outcome() report the resulting
    // failure as kDataLengthExceedsMaximum.
    bool onBody(const char* data, std::size_t len) override {
        if (resp_.body.size() + len > req_.maxBodySize) {
            tooLarge_ = true;
            return false;
        }
        resp_.body.append(data, len);
        return true;
    }

    void onHeaderLine(std::string_view line) override {
        if (line.starts_with("HTTP/")) {
            // A new reply (after 100 Continue or a redirect): only the last one counts.
            resp_.headers.clear();
            return;
        }
        // Splits at the first colon only, so a value such as "a:b" keeps its later colons; lines
        // with no colon, such as the blank line ending the headers, are skipped.
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        resp_.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                   std::string(trimmed(line.substr(colon + 1))));
    }

    // Appends to the list the caller passes in. The request's own headers go first, for every
    // method.
    void configure(CURL* e, curl_slist*& headers) override {
        for (const auto& [name, value] : req_.headers)
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        if (req_.method == Method::Post) {
            if (!req_.contentType.empty())
                headers = curl_slist_append(headers, ("Content-Type: " + req_.contentType).c_str());
            // No 100-continue round trip before large bodies.
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            // libcurl keeps this pointer into req_.body, so the body must not change while the
            // transfer runs; req_ lives as long as this transfer.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, req_.body.data());
            // An explicit size, so a body holding zero bytes is sent whole rather than cut at the
            // first one.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req_.body.size()));
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
    }

    // With no easy handle, status stays 0 and there is no content type. A forced error wins over
    // what outcome() derives.
    detail::Delivery finish(CURL* easy, CURLcode rc, Error forced) override {
        long status = 0;
        char* ct = nullptr;
        if (easy) {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &ct);
        }
        resp_.status = status;
        resp_.contentType = ct ? ct : "";
        resp_.error = forced ? std::move(forced) : outcome(rc, status);
        // Swapping with an empty string frees the partial body's memory, not just its contents.
        if (resp_.error.code == kDataLengthExceedsMaximum) std::string().swap(resp_.body);
        // The completion and response move into the delivery; called with false, it drops the
        // completion unrun.
        return [completion = std::move(req_.completion), resp = std::move(resp_)](bool run) {
            if (run && completion) completion(resp);
        };
    }

private:
    // Checks run in order: transfer failure, then HTTP status, then content type. A 404 with a
    // clean transfer gives kBadServerResponse with "HTTP status 404".
    Error outcome(CURLcode rc, long status) const {
        if (rc != CURLE_OK) {
            if (tooLarge_ || headersTooLarge() || rc == CURLE_FILESIZE_EXCEEDED)
                return makeError(kDataLengthExceedsMaximum, "The reply is larger than allowed.");
            return errorForCurl(rc);
        }
        if (status < 200 || status > 299)
            return makeError(kBadServerResponse, "Request failed: HTTP status " + std::to_string(status) + ".");
        if (!req_.acceptableContentTypes.empty()) {
            const std::string type = resp_.mimeType();
            // Accepted types are lower-cased before comparing, since mimeType() is always lower
            // case.
            const bool listed = std::any_of(req_.acceptableContentTypes.begin(), req_.acceptableContentTypes.end(),
                                            [&](const std::string& a) { return asciiLower(a) == type; });
            // A reply with neither type nor body, such as a 204, passes; a body without a type
            // fails with "(none)".
            if (!listed && !(type.empty() && resp_.body.empty()))
                return makeError(kUnacceptableContentType,
                                 "Request failed: unacceptable content-type: " + (type.empty() ? "(none)" : type));
        }
        return {};
    }

    Request req_;
    Response resp_;
    bool tooLarge_ = false;
};

std::string randomBoundary() {
    // One generator per thread, seeded once, so no locking is needed.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[64];
    // "Boundary+" plus two 64-bit values as 16 hex digits each: 41 characters, well within the
    // 64-byte buffer.
    std::snprintf(buf, sizeof buf, "Boundary+%016llX%016llX", (unsigned long long)rng(), (unsigned long long)rng());
    return buf;
}

// Header parameters never carry a raw quote or line break.
std::string quoteParam(std::string_view s) {
    // Only '"', CR and LF are escaped, so a"b becomes a%22b and every other byte passes through
    // unchanged.
    std::string out;
    for (char c : s) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out.push_back(c);
    }
    return out;
}

}  // namespace

// ---- Response ---------------------------------------------------------------------
std::string Response::mimeType() const { return mediaType(contentType); }

std::string Response::header(std::string_view name) const {
    // A linear scan comparing lower-cased names. An absent header and an empty one both give "".
    const std::string want = asciiLower(name);
    for (const auto& [n, v] : headers)
        if (asciiLower(n) == want) return v;
    return {};
}

// ---- Bodies -------------------------------------------------------------------------
std::string encodeFields(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // '&' only between pairs; no fields give "". The order is kept.
        if (!out.empty()) out.push_back('&');
        out += text::percentEncodeComponent(name);
        out.push_back('=');
        out += text::percentEncodeComponent(value);
    }
    return out;
}

// Overwrites the method, content type and body, whatever the request held before.
void setFormBody(Request& r, const Fields& fields) {
    r.method = Method::Post;
    r.contentType = "application/x-www-form-urlencoded";
    r.body = encodeFields(fields);
}

// Text fields and data parts go into separate lists, so encode() writes every text field before
// any data part, whatever order the calls came in.
void MultipartBody::addField(std::string name, std::string value) {
    fields_.push_back(Part{std::move(name), {}, {}, std::move(value), false});
}

void MultipartBody::addData(std::string name, std::string fileName, std::string mimeType, std::string bytes) {
    files_.push_back(Part{std::move(name), std::move(fileName), std::move(mimeType), std::move(bytes), true});
}

bool MultipartBody::addFile(std::string name, const std::string& path, std::string fileName, std::string mimeType) {
    std::string bytes;
    // On a read failure nothing is added.
    if (!sandbox::readFile(path, bytes)) return false;
    addData(std::move(name), std::move(fileName), std::move(mimeType), std::move(bytes));
    return true;
}

MultipartBody::Encoded MultipartBody::encode() const {
    std::string boundary;
    // Draws a new boundary until no part's bytes contain it. Names are not checked, since
    // quoteParam escapes them.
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
            // An empty type becomes "application/octet-stream".
            body += "Content-Type: " + quoteParam(p.mimeType.empty() ? "application/octet-stream" : p.mimeType);
        }
        // The blank line ends the part's headers. The CRLF after the bytes belongs to the next
        // delimiter.
        body += "\r\n\r\n";
        body += p.bytes;
        body += "\r\n";
    };
    for (const auto& p : fields_) put(p);
    for (const auto& p : files_) put(p);
    // The closing delimiter ends with "--".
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
    // "u" gives "u?a=1"; "u?" gives "u?a=1"; "u?x=1" gives "u?x=1&a=1"; "u?x=1&" adds no second
    // '&'.
    const auto q = out.find('?');
    if (q == std::string::npos)
        out.push_back('?');
    else if (q + 1 != out.size() && out.back() != '&')
        out.push_back('&');
    out += encodeFields(query);
    return out;
}

std::string finishUrl(std::string_view url) { return text::percentEncodeUrl(url); }

std::string makeUrl(std::string_view prefix, std::string_view path, const Fields& query) {
    // The query values are already escaped as components; finishUrl keeps existing escapes, so
    // they are not escaped twice.
    return finishUrl(appendQuery(joinUrl(prefix, path), query));
}

// ---- JSON -----------------------------------------------------------------------------
Error notJsonError(std::string_view why) {
    return Error::make(kJsonErrorDomain, kNotJson,
                       "The data couldn't be read because it isn't in the correct format. (" + std::string(why) + ")");
}

Value parseJsonBody(std::string_view body, Error* error) {
    // Cleared first, so the caller never sees an error left over from earlier.
    if (error) *error = Error{};
    if (trimmed(body).empty()) return Value();
    bool ok = false;
    Value v = json::parse(body, &ok);
    // A valid scalar such as "42" parses, but it is rejected with "not an object or a list".
    if (ok && (v.isDictionary() || v.isArray())) return v;
    if (error) *error = notJsonError(ok ? "not an object or a list" : "not JSON");
    return Value();
}

// ---- Sending -----------------------------------------------------------------------------
std::uint64_t send(Request request) { return detail::start(std::make_unique<RequestTransfer>(std::move(request))); }

}  // namespace platform::http
