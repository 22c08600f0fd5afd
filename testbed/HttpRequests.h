#pragma once
// What the testbed's HTTP servers (application, scheduling) share in reading
// requests and in picking their scripts.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "testbed/AppServer.h"

namespace testbed {

// ASCII letters in lower case: endpoint and header names match in any case.
std::string lower(std::string_view s);

// "a=1&b=2" decoded, at most `maxFields` of them; empty items are skipped.
FieldList parseFields(std::string_view text, std::size_t maxFields);

// A decimal id of up to 18 digits; nullopt for anything else.
std::optional<std::int64_t> decimalId(std::string_view s);

// A decimal id of up to 15 digits, spaces around it allowed ("1001, 1002" lists).
std::optional<std::int64_t> spacedId(std::string_view s);

// Scripts by endpoint in lower case; "*" stands for any endpoint.
using EndpointScripts = std::map<std::string, std::deque<Script>>;

// The next script for an endpoint (any case), else the next for "*"; one of its
// times is spent. The caller holds the lock that guards `scripts`.
std::optional<Script> takeEndpointScript(EndpointScripts& scripts, std::string_view endpoint);

}  // namespace testbed
