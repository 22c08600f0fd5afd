// Regular expressions on ICU's engine, with ranges in UTF-16 units.
#include <unicode/regex.h>

#include "platform/foundation/Text.h"
#include "platform/foundation/TextIcu.h"

namespace platform::text {

// Impl owns the compiled pattern; a null pattern means compilation failed, and isValid() reports
// exactly that.
struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern, Options options) : impl_(std::make_unique<Impl>()) {
    // Each option sets its own ICU flag; with default Options the pattern compiles with no flags.
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    // The compiled pattern goes straight into a unique_ptr, so whatever compile returns is freed
    // unless it is moved into impl_ on success.
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(detail::toUnicode(pattern), flags, parseError, status));
    // On failure the pattern stays null, so every query below returns no matches, or the unchanged
    // text for replace().
    if (U_SUCCESS(status)) impl_->pattern = std::move(compiled);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

// impl_ is checked as well because a moved-from Regex has a null impl_.
bool Regex::isValid() const { return impl_ && impl_->pattern; }

namespace {

// Walks the matches; `each` returns false to stop. ICU's find() already steps one
// code point past an empty match, so matches never overlap and never repeat.
template <typename F>
void forEachMatch(const icu::RegexPattern& pattern, const icu::UnicodeString& input, F&& each) {
    UErrorCode status = U_ZERO_ERROR;
    // Each call builds its own matcher over the shared const pattern, so queries carry no state
    // from one call to the next.
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(input, status));
    if (U_FAILURE(status) || !m) return;
    // The loop ends when find() reports no further match or the status turns to failure.
    while (m->find(status) && U_SUCCESS(status)) {
        if (!each(*m)) return;
    }
}

Regex::Match makeMatch(icu::RegexMatcher& m, const icu::UnicodeString& input) {
    Regex::Match match;
    UErrorCode status = U_ZERO_ERROR;
    // groupCount() leaves out group 0, hence the loop runs to <= groups and the vectors get one
    // extra slot; "(a)(b)?" gives groupCount 2 and three entries.
    const int32_t groups = m.groupCount();
    match.groups.reserve(std::size_t(groups) + 1);
    match.texts.reserve(std::size_t(groups) + 1);
    for (int32_t g = 0; g <= groups; ++g) {
        // The status is reset for each group so that one failing group does not blank the groups
        // after it.
        status = U_ZERO_ERROR;
        const int32_t start = m.start(g, status);
        const int32_t end = m.end(g, status);
        Regex::Match::Range r;
        std::string text;
        // ICU gives start -1 for a group that did not take part, which leaves the default Range
        // (-1, 0) and an empty text.
        if (U_SUCCESS(status) && start >= 0) {
            r.location = start;
            r.length = std::size_t(end - start);
            // The substring is cut in UTF-16 units from the same input the offsets refer to, so
            // each text agrees with its range.
            text = detail::toUtf8(icu::UnicodeString(input, start, end - start));
        }
        match.groups.push_back(r);
        match.texts.push_back(std::move(text));
    }
    return match;
}

}  // namespace

std::size_t Regex::numberOfMatches(std::string_view text) const {
    if (!isValid()) return 0;
    std::size_t count = 0;
    const icu::UnicodeString input = detail::toUnicode(text);
    forEachMatch(*impl_->pattern, input, [&](icu::RegexMatcher&) {
        ++count;
        return true;
    });
    return count;
}

std::vector<Regex::Match> Regex::matches(std::string_view text) const {
    std::vector<Match> out;
    if (!isValid()) return out;
    const icu::UnicodeString input = detail::toUnicode(text);
    forEachMatch(*impl_->pattern, input, [&](icu::RegexMatcher& m) {
        out.push_back(makeMatch(m, input));
        return true;
    });
    return out;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const {
    std::optional<Match> out;
    if (!isValid()) return out;
    const icu::UnicodeString input = detail::toUnicode(text);
    forEachMatch(*impl_->pattern, input, [&](icu::RegexMatcher& m) {
        out = makeMatch(m, input);
        // Returning false stops the walk after the first match.
        return false;
    });
    return out;
}

std::string Regex::replace(std::string_view text, std::string_view templ) const {
    if (!isValid()) return std::string(text);
    const icu::UnicodeString input = detail::toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !m) return std::string(text);
    // replaceAll() resets the matcher and replaces every match, expanding $n group references in
    // the template.
    const icu::UnicodeString result = m->replaceAll(detail::toUnicode(templ), status);
    // A template naming a group the pattern lacks is the caller's mistake; leave the text.
    if (U_FAILURE(status)) return std::string(text);
    return detail::toUtf8(result);
}

}  // namespace platform::text
