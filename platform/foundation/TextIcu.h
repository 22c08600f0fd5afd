#pragma once
// ICU-facing helpers shared by the text sources; never included by public headers.

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace platform::text::detail {

// Ill-formed UTF-8 becomes U+FFFD.
icu::UnicodeString toUnicode(std::string_view utf8);
std::string toUtf8(const icu::UnicodeString& s);

}  // namespace platform::text::detail
