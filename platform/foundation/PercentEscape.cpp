// Percent escaping of UTF-8 text for URLs and query components.
#include "platform/foundation/Text.h"

namespace platform::text {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The RFC 3986 unreserved set. percentEncodeComponent escapes every other byte, including each
// byte of a multi-byte UTF-8 sequence.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The delimiters a URL keeps as they stand.
bool isUrlDelimiter(unsigned char c) {
    switch (c) {
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void appendEscape(std::string& out, unsigned char c) {
    out.push_back('%');
    // High nibble first, then low, in upper case: a space (0x20) becomes %20 and the byte 0xE9
    // becomes %E9.
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
}

}  // namespace

std::string percentEncodeComponent(std::string_view utf8) {
    std::string out;
    // In the worst case every byte becomes three characters.
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) {
        if (isUnreserved(c))
            out.push_back(char(c));
        else
            appendEscape(out, c);
    }
    return out;
}

std::string percentEncodeUrl(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 3);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Delimiters pass through unchanged, so "a b?c=d" becomes "a%20b?c=d".
        if (isUnreserved(c) || isUrlDelimiter(c)) {
            out.push_back(char(c));
        } else if (c == '%' && i + 2 < utf8.size() && hexValue(utf8[i + 1]) >= 0 && hexValue(utf8[i + 2]) >= 0) {
            // Already escaped: escaping it again would change the address.
            out.push_back('%');
        } else {
            appendEscape(out, c);
        }
    }
    return out;
}

// Returns nothing on any malformed escape or on a result that is not UTF-8; a '+' stays a '+' and
// is not turned into a space.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A '%' without two characters after it, or followed by a non-hex character, fails the
        // whole decode instead of being kept literally.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(char(hi << 4 | lo));
        i += 2;
    }
    // The decoded bytes must be valid UTF-8, so "%E9" on its own yields nothing.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

std::string fileUrlFromPath(std::string_view path) {
    std::string out = "file://";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        out += percentEncodeComponent(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

}  // namespace platform::text
