// A small link detector over free text (ASCII hosts, a fixed list of top-level
// domains), enough to tell whether and what kind of link a text holds.
#include <algorithm>

#include "platform/foundation/Text.h"

namespace platform::text {

namespace {

// Characters a URL may hold after its host.
#define SF_URL_CHARS "[A-Za-z0-9\\-._~:/?#\\[\\]@!$&'()*+,;=%]"
#define SF_LABEL "[A-Za-z0-9](?:[A-Za-z0-9\\-]*[A-Za-z0-9])?"
#define SF_TLDS                                                                                 \
    "(?:com|cn|net|org|edu|gov|mil|int|io|info|biz|name|pro|mobi|asia|tv|me|cc|co|us|uk|hk|tw|" \
    "mo|jp|kr|sg|de|fr|ru|au|ca|in|eu|xyz|top|site|online|app|dev|tech|shop|club|vip|ltd|wang)"
#define SF_TAIL "(?::[0-9]{1,5})?(?:[/?#]" SF_URL_CHARS "*)?"

// Alternatives in the order they are preferred at one position; the leftmost
// position wins. Groups: 1 scheme URL (2 its scheme), 3 mailto, 4 e-mail, 5 www
// host, 6 bare domain.
const char* const kLinkPattern =
    "(?<![A-Za-z0-9._%+\\-@])(?:"
    "(([A-Za-z][A-Za-z0-9+.\\-]*)://[A-Za-z0-9\\[]" SF_URL_CHARS
    "*)"
    "|(mailto:[A-Za-z0-9._%+\\-]+@" SF_URL_CHARS
    "+)"
    "|([A-Za-z0-9._%+\\-]+@" SF_LABEL "(?:\\." SF_LABEL
    ")*\\.[A-Za-z]{2,}(?![A-Za-z0-9\\-]))"
    "|(www\\." SF_LABEL "(?:\\." SF_LABEL ")+" SF_TAIL
    ")"
    "|((?:" SF_LABEL "\\.)+" SF_TLDS "(?![A-Za-z0-9\\-])" SF_TAIL
    ")"
    ")";

#undef SF_URL_CHARS
#undef SF_LABEL
#undef SF_TLDS
#undef SF_TAIL

// Matched case-sensitively on a copy with ASCII letters lowered: the engine's
// case-insensitive classes also take U+017F and U+212A (they fold to "s" and
// "k"), and a link is ASCII.
const Regex& linkRegex() {
    static const Regex regex(kLinkPattern);
    return regex;
}

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Sentence punctuation after a link belongs to the sentence; a closing
// parenthesis only when the link opened none.
std::size_t trimmedLength(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0) {
        const char c = s[n - 1];
        if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\'' || c == '"') {
            --n;
        } else if (c == ')' && std::count(s.begin(), s.begin() + n, '(') < std::count(s.begin(), s.begin() + n, ')')) {
            --n;
        } else {
            break;
        }
    }
    return n;
}

}  // namespace

std::optional<Link> firstLink(std::string_view text) {
    // Lowering ASCII bytes leaves every other byte, so the UTF-16 units line up.
    const std::u16string units = toUtf16(text);
    for (const auto& match : linkRegex().matches(asciiLowered(text))) {
        const auto& g = match.groups;
        // The link as written: ASCII, so bytes and UTF-16 units agree.
        std::string found;
        for (std::size_t i = 0; i < g[0].length; ++i) found.push_back(char(units[std::size_t(g[0].location) + i]));
        found.resize(trimmedLength(found));
        // "mailto:a@!" is no address once its punctuation is left out.
        if (g[3].location >= 0 && found.back() == '@') continue;

        Link link;
        link.location = g[0].location;
        link.length = found.size();
        if (g[1].location >= 0) {
            link.scheme = match.texts[2];
            link.url = found;
        } else if (g[3].location >= 0) {
            link.scheme = "mailto";
            link.url = found;
        } else if (g[4].location >= 0) {
            link.scheme = "mailto";
            link.url = "mailto:" + found;
        } else {
            link.scheme = "http";
            link.url = "http://" + found;
        }
        return link;
    }
    return std::nullopt;
}

std::optional<std::string> firstLinkScheme(std::string_view text) {
    auto link = firstLink(text);
    if (!link) return std::nullopt;
    return std::move(link->scheme);
}

}  // namespace platform::text
