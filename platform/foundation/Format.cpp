/*
 * A printf-style formatter over a list of typed arguments that never hands the caller's format
 * text to the C library as it is. stringWithFormat scans the format, parses each directive into a
 * Spec and takes the arguments in order, and convert renders one directive at a time. For numbers,
 * convert rebuilds a directive with an ll length so the value always matches what snprintf
 * expects. Texts are padded and cut by UTF-8 character. Unknown or truncated directives are copied
 * to the output unchanged, and a missing argument prints nothing.
 */
#include "platform/foundation/Format.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace platform {

namespace {

// Widths and precisions beyond this come from broken format strings; they are
// clamped rather than allowed to ask for huge texts.
constexpr int kMaxField = 4096;

// The parsed length modifier: j and t both become z, and q and L both become ll.
enum class Length { None, hh, h, l, ll, z };

// flags holds each flag letter at most once, and width and precision stay -1 when they are not
// given.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    char conversion = 0;
};

// Reads any argument as a signed integer; the cast turns an unsigned value above INT64_MAX
// negative (2^64-1 becomes -1), and doubles and Values use Value's own conversion.
std::int64_t toInt64(const FormatArg& a) {
    const auto& v = a.get();
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<std::int64_t>(*u);
    if (const auto* d = std::get_if<double>(&v)) return Value(*d).int64Value();
    return std::get<Value>(v).int64Value();
}

std::uint64_t toUInt64(const FormatArg& a) {
    const auto& v = a.get();
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<std::uint64_t>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return *u;
    if (const auto* d = std::get_if<double>(&v)) return Value(*d).uint64Value();
    return std::get<Value>(v).uint64Value();
}

double toDouble(const FormatArg& a) {
    const auto& v = a.get();
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*u);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::get<Value>(v).doubleValue();
}

// Wraps plain numbers in a Value so the character and text conversions can test whether the
// argument is a string.
Value toValue(const FormatArg& a) {
    const auto& v = a.get();
    if (const auto* i = std::get_if<std::int64_t>(&v)) return Value(static_cast<long long>(*i));
    if (const auto* u = std::get_if<std::uint64_t>(&v)) return Value(static_cast<unsigned long long>(*u));
    if (const auto* d = std::get_if<double>(&v)) return Value(*d);
    return std::get<Value>(v);
}

// Integers narrowed as the C conversion with this length modifier would read them.
std::int64_t narrowSigned(std::int64_t v, Length len) {
    // With no modifier the value is cut to 32 bits, like an int, so 4294967296 printed with %d
    // gives 0, and 300 printed with %hhd gives 44.
    switch (len) {
        case Length::hh:
            return static_cast<signed char>(v);
        case Length::h:
            return static_cast<short>(v);
        case Length::None:
            return static_cast<std::int32_t>(v);
        default:
            return v;
    }
}

// The unsigned counterpart: -1 printed with %x gives ffffffff, and with %hhx gives ff.
std::uint64_t narrowUnsigned(std::uint64_t v, Length len) {
    switch (len) {
        case Length::hh:
            return static_cast<unsigned char>(v);
        case Length::h:
            return static_cast<unsigned short>(v);
        case Length::None:
            return static_cast<std::uint32_t>(v);
        default:
            return v;
    }
}

// Formats into a 128-byte stack buffer first; snprintf returns the full length, so a longer result
// is formatted a second time into a heap buffer of exactly that size plus the terminator, and a
// negative return gives empty text.
std::string cFormat(const std::string& spec, auto value) {
    char small[128];
    const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

// Rebuilds the directive from the parsed parts alone, so flags "-", width 5 and "lld" give
// "%-5lld".
std::string numberSpec(const Spec& s, const char* lengthAndConversion) {
    std::string out = "%" + s.flags;
    if (s.width >= 0) out += std::to_string(s.width);
    if (s.precision >= 0) out += "." + std::to_string(s.precision);
    out += lengthAndConversion;
    return out;
}

// Continuation bytes and invalid lead bytes count as one byte, so a scan always moves forward.
std::size_t utf8SequenceLength(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

// Texts: precision and width count characters, and a character is never cut.
std::string padText(std::string text, const Spec& s) {
    // Walks from lead byte to lead byte and cuts at the precision; a sequence that is cut short at
    // the end of the text still counts as one character.
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (s.precision >= 0 && chars == static_cast<std::size_t>(s.precision)) {
            text.resize(i);
            break;
        }
        i += utf8SequenceLength(static_cast<unsigned char>(text[i]));
        ++chars;
    }
    if (i > text.size()) i = text.size();
    // Width is counted in characters, so "é" with width 3 gets two spaces, which go after the text
    // when the - flag is set; the 0 flag has no effect on text.
    if (s.width > 0 && chars < static_cast<std::size_t>(s.width)) {
        const std::string pad(static_cast<std::size_t>(s.width) - chars, ' ');
        if (s.flags.find('-') != std::string::npos) return text + pad;
        return pad + text;
    }
    return text;
}

// Encodes a code point as UTF-8; surrogates and values above 0x10FFFF give a fixed replacement
// sequence instead.
std::string utf8Of(std::uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF) return "\xEF\xBF\xBD";
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        return "\xEF\xBF\xBD";
    }
    return out;
}

std::string convert(const Spec& s, const FormatArg& arg) {
    switch (s.conversion) {
        case 'd':
        case 'i': {
            const long long v = narrowSigned(toInt64(arg), s.length);
            Spec d = s;
            // The # flag is removed for signed conversions.
            std::erase(d.flags, '#');
            return cFormat(numberSpec(d, "lld"), v);
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const unsigned long long v = narrowUnsigned(toUInt64(arg), s.length);
            // The conversion letter is kept and ll is added, because the value has already been
            // narrowed and is passed as unsigned long long.
            const char conv[4] = {'l', 'l', s.conversion, 0};
            Spec u = s;
            // # is kept for x, X and o, where it adds a base prefix.
            if (s.conversion == 'u') std::erase(u.flags, '#');
            return cFormat(numberSpec(u, conv), v);
        }
        case 'p':
            // %p ignores flags, width and precision and prints the value as prefixed hex; 0 prints
            // as "0" because # adds no prefix to zero.
            return cFormat("%#llx", static_cast<unsigned long long>(toUInt64(arg)));
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            // Any parsed length is dropped here, because the value is always passed as a double.
            const char conv[2] = {s.conversion, 0};
            return cFormat(numberSpec(s, conv), toDouble(arg));
        }
        case 'c':
        case 'C': {
            const Value v = toValue(arg);
            std::string ch;
            if (v.isString()) {
                const std::string& t = v.string();
                // Only the first character of a string argument is taken, so "héllo" gives "h".
                ch = t.substr(0, t.empty() ? 0 : utf8SequenceLength(static_cast<unsigned char>(t[0])));
            } else {
                // %c keeps the low 8 bits and %C the low 32 bits, so 0x141 gives 'A' with %c and
                // U+0141 with %C.
                const std::uint64_t cp = s.conversion == 'c' ? static_cast<unsigned char>(toUInt64(arg))
                                                             : static_cast<std::uint32_t>(toUInt64(arg));
                ch = cp < 0x80 ? std::string(1, static_cast<char>(cp)) : utf8Of(static_cast<std::uint32_t>(cp));
            }
            Spec text = s;
            // Precision has no meaning for a single character, so it is cleared, while width still
            // pads.
            text.precision = -1;
            return padText(ch, text);
        }
        case 's':
        case 'S': {
            const Value v = toValue(arg);
            // Values that are not strings print their description.
            return padText(v.isString() ? v.string() : v.description(), s);
        }
        case '@':
            return padText(toValue(arg).description(), s);
        default:
            return {};
    }
}

}  // namespace

std::string stringWithFormat(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    // The reserve is only a guess of 16 bytes per argument.
    out.reserve(format.size() + 16 * args.size());
    const FormatArg* next = args.begin();
    const FormatArg* end = args.end();
    // take hands out arguments in order and returns null once they run out, so extra directives
    // print nothing and extra arguments are ignored.
    auto take = [&]() -> const FormatArg* { return next < end ? next++ : nullptr; };

    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        const std::size_t start = i++;
        Spec s;
        // A repeated flag is stored once, and the grouping flag is read but not kept.
        while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos) {
            // Grouping depends on the C locale; it is dropped.
            if (format[i] != '\'' && s.flags.find(format[i]) == std::string::npos) s.flags += format[i];
            ++i;
        }
        // * takes the next argument as the field. A negative width becomes the - flag plus its
        // magnitude, with INT64_MIN mapped to kMaxField because negating it would overflow. A
        // negative precision counts as not given. Written digits saturate at each step, so 99999
        // becomes 4096.
        auto readNumber = [&](int& field) {
            if (i < format.size() && format[i] == '*') {
                ++i;
                const FormatArg* a = take();
                std::int64_t v = a ? toInt64(*a) : 0;
                if (v < 0 && &field == &s.width) {
                    s.flags += '-';
                    v = v == std::numeric_limits<std::int64_t>::min() ? kMaxField : -v;
                }
                field = v < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(v, kMaxField));
                return;
            }
            long long v = 0;
            bool any = false;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                v = std::min<long long>(v * 10 + (format[i] - '0'), kMaxField);
                any = true;
                ++i;
            }
            if (any) field = static_cast<int>(v);
        };
        readNumber(s.width);
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A lone dot means precision 0, so "%.f" of 2.5 prints "2".
            s.precision = 0;
            readNumber(s.precision);
        }
        // Repeated letters combine: h then h gives hh, and a third h goes back to h; l and ll work
        // the same way.
        while (i < format.size()) {
            const char m = format[i];
            if (m == 'h') {
                s.length = s.length == Length::h ? Length::hh : Length::h;
            } else if (m == 'l') {
                s.length = s.length == Length::l ? Length::ll : Length::l;
            } else if (m == 'q' || m == 'L') {
                s.length = Length::ll;
            } else if (m == 'z' || m == 'j' || m == 't') {
                s.length = Length::z;
            } else {
                break;
            }
            ++i;
        }
        if (i >= format.size()) {
            // A conversion cut short by the end of the format is printed as written.
            out.append(format.substr(start));
            break;
        }
        s.conversion = format[i++];
        // %% writes one percent sign and uses no argument.
        if (s.conversion == '%') {
            out += '%';
            continue;
        }
        if (s.conversion == 'n') {
            // Never writes through an argument; it only takes its place.
            take();
            continue;
        }
        // An unknown conversion letter is copied with its whole directive and uses no argument, so
        // "%5k" stays "%5k".
        if (std::string_view("diuxXopfFeEgGaAcCsS@").find(s.conversion) == std::string_view::npos) {
            out.append(format.substr(start, i - start));
            continue;
        }
        const FormatArg* a = take();
        if (!a) continue;  // a missing argument prints nothing
        out += convert(s, *a);
    }
    return out;
}

}  // namespace platform
