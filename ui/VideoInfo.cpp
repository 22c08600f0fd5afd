#include "ui/VideoInfo.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/foundation/Format.h"
#include "platform/foundation/Text.h"

namespace ui {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The numeric prefix: blanks, a sign, digits, and (for floats) a fraction and an
// exponent. Never "inf", "nan" or hexadecimal, which the platform's reads ignore.
std::string numericPrefix(std::string_view s, bool allowFraction) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    std::string out;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) out += s[i++], ++digits;
    if (allowFraction && i < s.size() && s[i] == '.') {
        out += s[i++];
        while (i < s.size() && isDigit(s[i])) out += s[i++], ++digits;
    }
    // Digits before and after the point count together, so "-" or "." alone gives an empty prefix
    // (read as 0), while ".5" is kept and reads 0.5.
    if (digits == 0) return {};
    if (allowFraction && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
        size_t expDigits = 0;
        while (j < s.size() && isDigit(s[j])) exp += s[j++], ++expDigits;
        // The exponent is appended only when it has digits, so "1e" reads 1 and "2e+3x" reads
        // 2000.
        if (expDigits) out += exp;
    }
    return out;
}

}  // namespace

double leadingDouble(std::string_view s) {
    const std::string n = numericPrefix(s, true);
    if (n.empty()) return 0;
    const double v = std::strtod(n.c_str(), nullptr);
    // An overflowing text such as "1e999" makes strtod return infinity, which is turned into 0
    // here.
    return std::isfinite(v) ? v : 0;
}

std::int64_t leadingInt64(std::string_view s) {
    const std::string n = numericPrefix(s, false);
    if (n.empty()) return 0;
    // strtoll saturates at the limits, as the platform's read does.
    return std::strtoll(n.c_str(), nullptr, 10);
}

std::int32_t leadingInt32(std::string_view s) {
    const std::int64_t v = leadingInt64(s);
    // Clamps to the 32-bit range; for example "3000000000" reads 2147483647.
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(v);
}

std::string formatVideoInfo(const VideoInfoFields& f) {
    // With "%f", width 640 is written as "640.000000", which leadingDouble reads back as 640.
    return platform::stringWithFormat("%d;%f;%f;%@;%llu;%d;%d;%@", {f.thumbnailBytes, f.width, f.height, f.thumbUrl,
                                                                    static_cast<unsigned long long>(f.videoSize),
                                                                    f.videoDuration, f.videoRotation, f.videoUrl});
}

std::optional<VideoInfoFields> parseVideoInfo(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t semi = text.find(';', start);
        // The piece is pushed before the end test, so a trailing ";" adds an empty ninth piece and
        // an empty text still gives one piece; both fail the count below.
        parts.push_back(text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
        // Stops as soon as a ninth piece exists instead of splitting the rest of a long text.
        if (parts.size() > 8) return std::nullopt;
    }
    if (parts.size() != 8) return std::nullopt;
    VideoInfoFields f;
    f.thumbnailBytes = long(leadingInt64(parts[0]));
    f.width = leadingDouble(parts[1]);
    f.height = leadingDouble(parts[2]);
    // Addresses are kept verbatim, with no trimming or checking.
    f.thumbUrl = std::string(parts[3]);
    f.videoSize = leadingInt64(parts[4]);
    f.videoDuration = leadingInt32(parts[5]);
    f.videoRotation = long(leadingInt64(parts[6]));
    f.videoUrl = std::string(parts[7]);
    return f;
}

std::string videoSizeText(std::int64_t bytes) {
    constexpr std::int64_t kMega = 1024 * 1024;
    // Integer division truncates: 1,048,575 bytes gives "1023K", and 5,000,000 bytes gives "4M".
    if (bytes < kMega) return platform::stringWithFormat("%dK", {int(bytes / 1024)});
    return platform::stringWithFormat("%dM", {int(bytes / kMega)});
}

std::string videoDurationText(std::int32_t seconds) {
    // There is no hour field, so 125 gives "02:05" and 3600 gives "60:00".
    return platform::stringWithFormat("%02d:%02d", {seconds / 60, seconds % 60});
}

AddressKind addressKind(std::string_view address) {
    if (address.empty()) return AddressKind::Empty;
    if (address.substr(0, 4) == "http") return AddressKind::Http;
    // Only the first character decides, so any text starting with "/" counts as ServerRelative.
    if (address[0] == '/') return AddressKind::ServerRelative;
    return AddressKind::LocalPath;
}

std::string fileUrlForPath(std::string_view path) {
    std::string escaped;
    size_t start = 0;
    // Each path component escaped on its own so "/" stays a separator.
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        escaped += platform::text::percentEncodeComponent(piece);
        if (slash == std::string_view::npos) break;
        escaped += '/';
        start = slash + 1;
    }
    return "file://" + escaped;
}

std::string pathForFileUrl(std::string_view url) {
    constexpr std::string_view kScheme = "file://";
    // A text without the scheme, such as a plain path, is returned as it is.
    if (url.substr(0, kScheme.size()) != kScheme) return std::string(url);
    auto rest = url.substr(kScheme.size());
    // "file://localhost/path" names the same file as "file:///path".
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    // If decoding fails, the undecoded rest is returned instead.
    if (auto decoded = platform::text::percentDecode(rest)) return *decoded;
    return std::string(rest);
}

}  // namespace ui
