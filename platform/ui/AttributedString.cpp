/*
 * Holds UTF-16 text together with runs of attributes whose ranges count UTF-16 code units, not the
 * bytes of the UTF-8 input. Appending, modify and the setters built on it rebuild the runs and
 * then call normalize. normalize drops empty runs and merges neighbouring equal ones, except those
 * with attachments. Measuring hands the whole string to detail::layoutText.
 */
#include "platform/ui/AttributedString.h"

#include <algorithm>

#include "platform/foundation/Text.h"
#include "platform/ui/TextEngine.h"

namespace platform::ui {

AttributedString::AttributedString(std::string_view utf8, TextAttributes attributes) : text_(text::toUtf16(utf8)) {
    // An empty string gets no run, so attributesAt answers default attributes. Lengths count code
    // units: "é" is 1 and a character outside the basic plane is 2.
    if (!text_.empty()) runs_.push_back({{0, text_.size()}, std::move(attributes)});
}

AttributedString AttributedString::withAttachment(TextAttachment attachment, TextAttributes attributes) {
    AttributedString s;
    // The single U+FFFC character carries the attachment in a run of its own.
    s.text_.assign(1, char16_t(0xfffc));
    attributes.attachment = std::move(attachment);
    s.runs_.push_back({{0, 1}, std::move(attributes)});
    return s;
}

std::string AttributedString::string() const { return text::fromUtf16(text_); }

void AttributedString::append(const AttributedString& other) {
    std::size_t base = text_.size();
    text_ += other.text_;
    for (auto run : other.runs_) {
        // Each copied run is moved past the existing text: appending "cd" to "ab" turns its {0,2}
        // into {2,2}, which normalize merges when the attributes are equal.
        run.range.location += base;
        runs_.push_back(std::move(run));
    }
    normalize();
}

void AttributedString::append(std::string_view utf8, const TextAttributes& attributes) {
    append(AttributedString(utf8, attributes));
}

AttributedString AttributedString::substring(TextRange r) const {
    AttributedString out;
    // Ranges are clamped to the text: with 5 units and r {3,10}, the text taken is 3..5 and a run
    // {0,5} becomes {0,2}.
    std::size_t start = std::min(r.location, text_.size());
    std::size_t end = std::min(r.end(), text_.size());
    out.text_ = text_.substr(start, end - start);
    for (const auto& run : runs_) {
        std::size_t a = std::max(run.range.location, start), b = std::min(run.range.end(), end);
        if (a < b) out.runs_.push_back({{a - start, b - a}, run.attributes});
    }
    return out;
}

void AttributedString::modify(TextRange r, const std::function<void(TextAttributes&)>& change) {
    std::size_t start = std::min(r.location, text_.size());
    std::size_t end = std::min(r.end(), text_.size());
    // Empty or out-of-range requests leave the runs untouched. Only existing runs are changed, so
    // text that no run covers gets no attributes.
    if (start >= end) return;
    std::vector<Run> out;
    for (auto& run : runs_) {
        std::size_t a = run.range.location, b = run.range.end();
        if (b <= start || a >= end) {
            out.push_back(run);
            continue;
        }
        // A run that straddles the range is split: run {0,10} with r {3,4} gives {0,3} unchanged,
        // {3,4} changed and {7,3} unchanged.
        if (a < start) out.push_back({{a, start - a}, run.attributes});
        std::size_t ma = std::max(a, start), mb = std::min(b, end);
        Run mid{{ma, mb - ma}, run.attributes};
        change(mid.attributes);
        out.push_back(std::move(mid));
        if (b > end) out.push_back({{end, b - end}, run.attributes});
    }
    runs_ = std::move(out);
    normalize();
}

void AttributedString::setFont(const Font& f, TextRange r) {
    modify(r, [&](TextAttributes& a) { a.font = f; });
}
void AttributedString::setForegroundColor(const Color& c, TextRange r) {
    modify(r, [&](TextAttributes& a) { a.foregroundColor = c; });
}
void AttributedString::setParagraphStyle(const ParagraphStyle& p, TextRange r) {
    modify(r, [&](TextAttributes& a) { a.paragraphStyle = p; });
}
void AttributedString::setLink(const std::string& url, TextRange r) {
    modify(r, [&](TextAttributes& a) { a.link = url; });
}
void AttributedString::setCustom(const std::string& key, const Value& v, TextRange r) {
    modify(r, [&](TextAttributes& a) { a.custom[key] = v; });
}

TextAttributes AttributedString::attributesAt(std::size_t index, TextRange* effective) const {
    for (const auto& run : runs_) {
        // A linear search; an index that no run covers yields default attributes and an empty
        // effective range at that index.
        if (index >= run.range.location && index < run.range.end()) {
            if (effective) *effective = run.range;
            return run.attributes;
        }
    }
    if (effective) *effective = {index, 0};
    return {};
}

void AttributedString::normalize() {
    // Neighbouring runs with equal attributes become one (attachments stay single).
    std::vector<Run> out;
    for (auto& run : runs_) {
        if (run.range.length == 0) continue;
        // Runs with attachments are never merged, so each U+FFFC keeps its own run and attachment.
        // Other runs merge only when they touch and compare equal.
        if (!out.empty() && out.back().range.end() == run.range.location && !run.attributes.attachment &&
            !out.back().attributes.attachment && out.back().attributes == run.attributes) {
            out.back().range.length += run.range.length;
        } else {
            out.push_back(std::move(run));
        }
    }
    runs_ = std::move(out);
}

Size AttributedString::boundingSize(Size constraint, int numberOfLines) const {
    detail::LayoutRequest req;
    req.width = constraint.width;
    req.maxHeight = constraint.height;
    req.numberOfLines = numberOfLines;
    for (const auto& run : runs_)
        if (run.attributes.paragraphStyle) {
            // The first run that has a paragraph style decides the line break mode for the whole
            // measurement; the modes of later runs are ignored.
            req.mode = run.attributes.paragraphStyle->lineBreakMode;
            break;
        }
    return detail::layoutText(detail::measureContext(), *this, req).size;
}

}  // namespace platform::ui
