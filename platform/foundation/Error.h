#pragma once
// An error as the platform reports it: a domain, a numeric code within it and
// texts for the user. Transports (HTTP, sockets) answer with one of these and
// never throw; screens show the code where their texts call for it.

#include <string>
#include <string_view>

namespace platform {

struct Error {
    std::string domain;
    long code = 0;  // 0: no error
    std::string description;
    std::string failureReason;
    std::string recoverySuggestion;

    static Error make(std::string_view domain, long code, std::string description, std::string reason = {});

    explicit operator bool() const { return code != 0; }
    bool is(std::string_view d, long c) const { return code == c && domain == d; }
    // "domain code: description (reason)" for logs.
    std::string text() const;
};

}  // namespace platform
