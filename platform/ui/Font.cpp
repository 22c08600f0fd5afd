/*
 * Resolves fonts by name to a regular or bold face of one family and measures them with pango.
 * Metrics are cached per weight and size in a process-wide map guarded by a mutex, so each pair is
 * measured once and later calls from any thread reuse it.
 */
#include "platform/ui/Font.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/foundation/Strings.h"
#include "platform/ui/TextEngine.h"

namespace platform::ui {

namespace {

constexpr const char* kFamily = "Noto Sans CJK SC";

bool nameIsBold(std::string_view name) {
    // The words are matched as lowercase substrings: "HelveticaNeue-Bold" and "PingFangSC-Medium"
    // are bold, "Helvetica" is not.
    const std::string lower = platform::strings::asciiLower(name);
    for (const char* w : {"bold", "heavy", "black", "semibold", "medium"})
        if (lower.find(w) != std::string::npos) return true;
    return false;
}

struct Metrics {
    double ascender, descender, lineHeight, capHeight;
};

Metrics metricsFor(const Font& f) {
    static std::mutex mutex;
    // The key leaves out the name, since every font uses the one family and differs only by weight
    // and size.
    static std::map<std::pair<bool, double>, Metrics> cache;
    std::lock_guard lock(mutex);
    auto key = std::make_pair(f.isBold(), f.pointSize());
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    PangoFontDescription* desc = detail::fontDescription(f);
    PangoFontMetrics* m =
        pango_context_get_metrics(detail::measureContext(), desc, pango_language_from_string("zh-cn"));
    Metrics out;
    out.ascender = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    // Pango reports descent as a positive distance; it is negated so points below the baseline are
    // negative.
    out.descender = -double(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    int h = pango_font_metrics_get_height(m);
    // When pango reports no height, the gap between ascender and descender is used: 14 and -4 give
    // 18.
    out.lineHeight = h > 0 ? double(h) / PANGO_SCALE : out.ascender - out.descender;
    // Noto's capital height is 0.733 em.
    out.capHeight = f.pointSize() * 0.733;
    // Both pango objects are released here once their values are copied into out.
    pango_font_metrics_unref(m);
    pango_font_description_free(desc);
    cache.emplace(key, out);
    return out;
}

}  // namespace

Font Font::systemFont(double size) { return Font("System", size, false); }
Font Font::boldSystemFont(double size) { return Font("System-Bold", size, true); }
Font Font::named(std::string_view name, double size) { return Font(std::string(name), size, nameIsBold(name)); }

std::string Font::familyName() const { return kFamily; }

std::string Font::pangoDescription() const {
    // The size is written with std::to_string and given in pixels.
    return std::string(kFamily) + (bold_ ? " Bold " : " ") + std::to_string(size_) + "px";
}

double Font::ascender() const { return metricsFor(*this).ascender; }
double Font::descender() const { return metricsFor(*this).descender; }
double Font::lineHeight() const { return metricsFor(*this).lineHeight; }
double Font::capHeight() const { return metricsFor(*this).capHeight; }

}  // namespace platform::ui
