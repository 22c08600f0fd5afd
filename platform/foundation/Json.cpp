/*
 * Converts JSON text into Values and Values back into JSON text through nlohmann-json. Parsing
 * drives Builder with SAX events: each scalar or new container goes into the innermost open
 * container or becomes the root, and a stack of frames tracks which container and pending key take
 * the next value. Serializing walks the Value recursively into an nlohmann document and dumps it.
 * Both directions stop at kMaxDepth levels: parsing fails, while serializing writes null for a
 * container that is too deep.
 */
#include "platform/foundation/Json.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace platform::json {

namespace {

// Deeper replies are refused: nothing the servers send comes close, and records
// nested without bound would exhaust the stack when they are copied or freed.
constexpr std::size_t kMaxDepth = 512;

// Builds Values straight from nlohmann's SAX events, so no intermediate document.
class Builder {
public:
    using json = nlohmann::json;

    bool null() { return put(Value::null()); }
    bool boolean(bool b) { return put(Value(b)); }
    bool number_integer(json::number_integer_t i) { return put(Value(static_cast<long long>(i))); }
    // A non-negative integer that fits int64 is kept as signed: 5 becomes signed, while
    // 9223372036854775808 stays unsigned.
    bool number_unsigned(json::number_unsigned_t u) {
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return put(Value(static_cast<long long>(u)));
        return put(Value(static_cast<unsigned long long>(u)));
    }
    bool number_float(json::number_float_t d, const json::string_t&) { return put(Value(d)); }
    bool string(json::string_t& s) { return put(Value(std::move(s))); }
    bool binary(json::binary_t&) { return false; }

    // The new object is put into its parent, or becomes the root, before its frame is pushed, so
    // its members are added through the raw pointer afterward.
    bool start_object(std::size_t) {
        // With 512 frames open, the next container is refused; returning false stops the parse,
        // and parse answers absent.
        if (frames_.size() >= kMaxDepth) return false;
        auto d = std::make_shared<Dictionary>(true);
        Dictionary* raw = d.get();
        if (!put(Value(std::move(d)))) return false;
        frames_.push_back(Frame{nullptr, raw, {}});
        return true;
    }
    // The key waits in the frame until put receives its value.
    bool key(json::string_t& k) {
        frames_.back().key = std::move(k);
        return true;
    }
    bool end_object() {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (frames_.size() >= kMaxDepth) return false;
        auto a = std::make_shared<Array>(true);
        Array* raw = a.get();
        if (!put(Value(std::move(a)))) return false;
        frames_.push_back(Frame{raw, nullptr, {}});
        return true;
    }
    bool end_array() {
        frames_.pop_back();
        return true;
    }
    // Any syntax error ends the parse as a failure instead of raising an exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Value take() { return std::move(root_); }

private:
    struct Frame {
        Array* array;
        Dictionary* dictionary;
        std::string key;
    };

    bool put(Value v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Frame& f = frames_.back();
        if (f.array) {
            f.array->mutableItems().push_back(std::move(v));
        } else {
            // A repeated key: the last one wins.
            f.dictionary->mutableItems().insert_or_assign(std::move(f.key), std::move(v));
        }
        return true;
    }

    Value root_;
    std::vector<Frame> frames_;
};

// Each 3 bytes become 4 characters, and a tail is padded with '=': 5 bytes give 4 characters, then
// 3 more and '=', 8 in all, matching the reserved (5 + 2) / 3 * 4.
std::string base64(const Bytes& b) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < b.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(b[i]) << 16) | (std::uint32_t(b[i + 1]) << 8) | b[i + 2];
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += table[(n >> 6) & 63];
        out += table[n & 63];
    }
    // One leftover byte fills only two characters, so two pad signs follow.
    if (i + 1 == b.size()) {
        const std::uint32_t n = std::uint32_t(b[i]) << 16;
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == b.size()) {
        const std::uint32_t n = (std::uint32_t(b[i]) << 16) | (std::uint32_t(b[i + 1]) << 8);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += table[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

nlohmann::json toJson(const Value& v, std::size_t depth) {
    using T = Value::Type;
    switch (v.type()) {
        case T::Absent:
        case T::Null:
            return nullptr;
        case T::Bool:
            return v.boolValue();
        case T::Int:
            return v.int64Value();
        case T::UInt:
            return v.uint64Value();
        case T::Double:
            return v.doubleValue();
        case T::String:
            return v.string();
        case T::Data:
            return base64(v.data());
        case T::Date:
            // Dates leave as plain seconds, so parsing the text back gives a number, not a date.
            return v.date().seconds;
        case T::Array: {
            // A list that holds itself, or nests without bound, ends in null.
            if (depth >= kMaxDepth) return nullptr;
            nlohmann::json out = nlohmann::json::array();
            for (const auto& item : v.arrayRef()->items()) out.push_back(toJson(item, depth + 1));
            return out;
        }
        case T::Dictionary: {
            if (depth >= kMaxDepth) return nullptr;
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [k, item] : v.dictionaryRef()->items()) out.emplace(k, toJson(item, depth + 1));
            return out;
        }
    }
    return nullptr;
}

}  // namespace

Value parse(std::string_view text, bool* ok) {
    Builder builder;
    bool parsed = false;
    try {
        // The builder fills itself from the events; parsed is true only when the whole text was
        // read and no handler refused.
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (...) {
        parsed = false;
    }
    if (ok) *ok = parsed;
    // A failed parse returns an absent Value, never the partly built tree.
    return parsed ? builder.take() : Value();
}

std::string serialize(const Value& v, bool pretty) {
    try {
        // Indent 2 when pretty, compact otherwise; non-ASCII stays unescaped, and invalid UTF-8 is
        // replaced instead of raising an exception.
        return toJson(v, 0).dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return "null";
    }
}

}  // namespace platform::json
