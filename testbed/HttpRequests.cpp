/*
 * Parses request text: ASCII lowercasing, splitting URL-encoded fields, strict decimal ids, and
 * taking the next scripted response for an endpoint.
 */
#include "testbed/HttpRequests.h"

#include <httplib.h>

namespace testbed {

// Only ASCII A to Z change. Other bytes, including UTF-8 sequences, are kept as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

FieldList parseFields(std::string_view text, std::size_t maxFields) {
    FieldList out;
    std::size_t pos = 0;
    // Stops after maxFields pairs and ignores the rest of the text. Empty items, as in "a=1&&b=2",
    // are skipped.
    while (pos < text.size() && out.size() < maxFields) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) amp = text.size();
        const std::string_view item = text.substr(pos, amp - pos);
        if (!item.empty()) {
            const auto eq = item.find('=');
            const std::string name(item.substr(0, eq));
            // An item without '=' gets an empty value, so "a&b=1" gives ("a", "") and ("b", "1").
            // Passing true to decode_url also turns '+' into a space.
            const std::string value(eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1));
            out.emplace_back(httplib::detail::decode_url(name, true), httplib::detail::decode_url(value, true));
        }
        pos = amp + 1;
    }
    return out;
}

std::optional<std::int64_t> decimalId(std::string_view s) {
    // Accepting at most 18 digits keeps v * 10 inside int64. Signs, spaces and empty text are
    // rejected.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<std::int64_t> spacedId(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // After surrounding spaces are trimmed, at most 15 digits are allowed.
    if (s.size() > 15) return std::nullopt;
    return decimalId(s);
}

std::optional<Script> takeEndpointScript(EndpointScripts& scripts, std::string_view endpoint) {
    // The lowercased endpoint key is tried first and the "*" key second. An absent key or an empty
    // queue falls through to the next key.
    for (const std::string& key : {lower(endpoint), std::string("*")}) {
        auto it = scripts.find(key);
        if (it == scripts.end() || it->second.empty()) continue;
        Script s = it->second.front();
        // A script with times above zero is used up after that many calls: with times 2, the first
        // call leaves 1 and the second pops it. The returned copy still holds the count from
        // before the decrement. Scripts with times of zero or less stay at the front.
        if (s.times > 0 && --it->second.front().times == 0) it->second.pop_front();
        return s;
    }
    return std::nullopt;
}

}  // namespace testbed
