#include "platform/services/URLScheme.h"

#include <cctype>
#include <charconv>

#include "platform/foundation/Strings.h"
#include "platform/services/URLSchemeInternal.h"

namespace platform::services {

std::string urlScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    scheme.reserve(colon);
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

namespace detail {

bool schemeIs(std::string_view url, std::string_view scheme) {
    // An empty scheme never matches, so a service with no app id claims no URL, not even one whose
    // invalid scheme reads as empty.
    if (scheme.empty()) return false;
    return strings::equalsIgnoringCase(urlScheme(url), scheme);
}

std::optional<std::string> urlParameter(std::string_view url, std::string_view name) {
    auto q = url.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view rest = url.substr(q + 1);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return std::nullopt;
}

std::optional<int> intParameter(std::string_view url, std::string_view name) {
    auto text = urlParameter(url, name);
    // Eleven characters fit "-2147483648". Longer text, a leading '+', trailing characters or an
    // out-of-range value give nothing.
    if (!text || text->empty() || text->size() > 11) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

}  // namespace detail
}  // namespace platform::services
