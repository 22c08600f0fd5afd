// The link detector over text a peer wrote (a chat message, a post, a profile
// field), and the address check of the forms built on it.
//
// What must hold: a link found lies in the text where it says (UTF-16 units),
// is ASCII, does not end in sentence punctuation, and its address is the text
// found behind the scheme the kind of link calls for; nothing before it in the
// text is a link on its own; the address check agrees with the link's scheme.

#include <string>

#include "core/NSStringValidatorRules.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Text.h"

namespace text = platform::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;  // a message's length; the regex is linear beyond
    const std::string_view input = fuzz::text({data, size});
    const auto link = text::firstLink(input);
    const bool url = app::checkIfURL(std::string(input));
    if (!link) {
        FUZZ_CHECK(!text::firstLinkScheme(input) && !url);
        return 0;
    }
    FUZZ_CHECK(text::firstLinkScheme(input) == link->scheme);

    const std::u16string wide = text::toUtf16(input);
    FUZZ_CHECK(link->location >= 0 && link->length > 0);
    FUZZ_CHECK(std::size_t(link->location) + link->length <= wide.size());
    const std::u16string_view at = std::u16string_view(wide).substr(std::size_t(link->location), link->length);
    std::string found;
    for (const char16_t c : at) {
        FUZZ_CHECK(c < 0x80);
        found.push_back(char(c));
    }
    const char last = found.back();
    FUZZ_CHECK(last != '.' && last != ',' && last != ';' && last != ':' && last != '!' && last != '?' && last != '\'' &&
               last != '"');

    for (const char c : link->scheme) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    const std::string_view address = link->url;
    if (address.starts_with("http://") && link->scheme == "http" && !found.starts_with("http://") &&
        !found.starts_with("HTTP://"))
        FUZZ_CHECK(address.substr(7) == found);
    else if (address.starts_with("mailto:") && found.find(':') == std::string::npos)
        FUZZ_CHECK(link->scheme == "mailto" && address.substr(7) == found);
    else
        FUZZ_CHECK(address == found);
    if (link->scheme != "http" && link->scheme != "mailto")
        FUZZ_CHECK(found.size() > link->scheme.size() + 3 && found.substr(link->scheme.size(), 3) == "://");

    // The link alone is the same link, whole.
    const auto again = text::firstLink(found);
    FUZZ_CHECK(again && again->location == 0 && again->length == found.size() && again->url == link->url);

    // The form's check: any link but mail and ftp, by the scheme as written.
    const std::string_view written = address.substr(0, address.find(':'));
    FUZZ_CHECK(url == (written != "mailto" && written != "ftp"));
    return 0;
}
