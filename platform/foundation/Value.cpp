/*
 * Implements Value as a std::variant whose alternative order matches the Type enum, together with
 * number conversions, container access, copying, equality and the description text. Scalars and
 * dates are held inline, texts and bytes through shared const pointers, and lists and dictionaries
 * as shared Array and Dictionary objects whose changeable flag gates set, remove and append.
 * Accessors do not throw: a value of the wrong kind answers absent, 0, false, empty or nullptr.
 * Copies build new containers, either one level deep or recursively. Equality compares numbers
 * exactly across kinds and containers by content. Descriptions render the old-style property-list
 * form with four-space indents.
 */
#include "platform/foundation/Value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace platform {

namespace {

// Truncation toward zero that saturates instead of invoking undefined behaviour.
std::int64_t doubleToInt64(double d) {
    if (std::isnan(d)) return 0;
    // 9223372036854775808.0 is 2^63. INT64_MAX itself rounds up to 2^63 as a double, so >= catches
    // every double too large for the cast, while -2^63 is exact and can pass through to the cast.
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::uint64_t doubleToUInt64(double d) {
    if (std::isnan(d) || d <= -1.0) return 0;
    // 18446744073709551616.0 is 2^64, the first double above UINT64_MAX.
    if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    if (d < 0) return 0;
    return static_cast<std::uint64_t>(d);
}

// Exact comparison of a double with an integer (no rounding of the integer).
bool doubleEqualsInt(double d, std::int64_t i) {
    // A non-integral double never equals an integer (2.5 vs 2 is false). Comparing in the integer
    // domain keeps 2^53 + 1 unequal to the double 2^53, which would match if the integer were
    // converted to double.
    if (std::isnan(d) || std::trunc(d) != d) return false;
    if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) return false;
    return static_cast<std::int64_t>(d) == i;
}

bool doubleEqualsUInt(double d, std::uint64_t u) {
    if (std::isnan(d) || std::trunc(d) != d) return false;
    if (d < 0 || d >= 18446744073709551616.0) return false;
    return static_cast<std::uint64_t>(d) == u;
}

// Four spaces per level: level 2 gives 8 spaces.
std::string indent(int level) { return std::string(std::size_t(level) * 4, ' '); }

// Texts inside a container description are quoted unless they are plain words.
std::string quotedIfNeeded(const std::string& s) {
    // An empty text is never plain, so it prints as "".
    bool plain = !s.empty();
    for (unsigned char c : s) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '$' || c == '.' || c == '/' || c == ':' || c == '-' || c == '+';
        if (!word) {
            plain = false;
            break;
        }
    }
    if (plain) return s;
    std::string out = "\"";
    // Only these five characters are escaped; every other byte, including non-ASCII UTF-8, is
    // copied as is.
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

std::string describeDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[40];
    // This picks the fewest digits from 15 to 17 that read back to the same double: 0.1 stops at
    // 15 as "0.1", while 0.1 + 0.2 needs 17 and prints "0.30000000000000004".
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (precision == 17 || std::strtod(buf, nullptr) == d) break;
    }
    return buf;
}

std::string describeDate(double seconds) {
    // Non-finite values or magnitudes above 1e15 seconds print as plain numbers. floor rounds
    // toward the past: -0.5 becomes -1, which is 1969-12-31 23:59:59.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return describeDouble(seconds);
    const std::time_t t = static_cast<std::time_t>(std::floor(seconds));
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return describeDouble(seconds);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

std::string describeBytes(const Bytes& b) {
    static const char* hex = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < b.size(); ++i) {
        // A space goes before every fourth byte after the first: bytes 01 02 03 04 05 print as
        // "<01020304 05>".
        if (i > 0 && i % 4 == 0) out += ' ';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    out += '>';
    return out;
}

}  // namespace

Value::Value(const char* s) {
    if (s) v_ = Str{std::make_shared<const std::string>(s)};
}

Value::Value(ArrayRef a) {
    if (a) v_ = std::move(a);
}

Value::Value(DictionaryRef d) {
    if (d) v_ = std::move(d);
}

Value Value::null() {
    Value v;
    v.v_ = NullTag{};
    return v;
}

Value Value::array(bool changeable) { return Value(std::make_shared<Array>(changeable)); }

Value Value::dictionary(bool changeable) { return Value(std::make_shared<Dictionary>(changeable)); }

Value Value::dictionary(std::initializer_list<std::pair<const std::string, Value>> items) {
    Dictionary::Map map;
    for (const auto& [k, v] : items) {
        // Absent entries are dropped, and for a repeated key the later pair wins through
        // insert_or_assign.
        if (!v.isAbsent()) map.insert_or_assign(k, v);
    }
    return Value(std::make_shared<Dictionary>(std::move(map), true));
}

Value Value::array(std::initializer_list<Value> items) {
    std::vector<Value> list;
    list.reserve(items.size());
    for (const auto& v : items) {
        // Absent items are skipped, so the list can be shorter than the initializer.
        if (!v.isAbsent()) list.push_back(v);
    }
    return Value(std::make_shared<Array>(std::move(list), true));
}

// This cast relies on the variant's alternatives being declared in the same order as the Type
// enum.
Value::Type Value::type() const { return static_cast<Type>(v_.index()); }

bool Value::isNumber() const {
    switch (type()) {
        case Type::Bool:
        case Type::Int:
        case Type::UInt:
        case Type::Double:
            return true;
        default:
            return false;
    }
}

bool Value::boolValue() const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_);
        case Type::Int:
            return std::get<std::int64_t>(v_) != 0;
        case Type::UInt:
            return std::get<std::uint64_t>(v_) != 0;
        case Type::Double: {
            const double d = std::get<double>(v_);
            // NaN compares unequal to 0 but is still treated as false.
            return !std::isnan(d) && d != 0;
        }
        default:
            return false;
    }
}

std::int64_t Value::int64Value() const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Type::Int:
            return std::get<std::int64_t>(v_);
        case Type::UInt:
            return static_cast<std::int64_t>(std::get<std::uint64_t>(v_));
        case Type::Double:
            return doubleToInt64(std::get<double>(v_));
        default:
            return 0;
    }
}

std::uint64_t Value::uint64Value() const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Type::Int:
            return static_cast<std::uint64_t>(std::get<std::int64_t>(v_));
        case Type::UInt:
            return std::get<std::uint64_t>(v_);
        case Type::Double:
            return doubleToUInt64(std::get<double>(v_));
        default:
            return 0;
    }
}

double Value::doubleValue() const {
    switch (type()) {
        case Type::Bool:
            return std::get<bool>(v_) ? 1.0 : 0.0;
        case Type::Int:
            return static_cast<double>(std::get<std::int64_t>(v_));
        case Type::UInt:
            return static_cast<double>(std::get<std::uint64_t>(v_));
        case Type::Double:
            return std::get<double>(v_);
        default:
            return 0;
    }
}

const std::string& Value::string() const {
    static const std::string empty;
    // The reference points into the shared string and stays valid while some Value holds it; other
    // kinds get one static empty string.
    if (const auto* s = std::get_if<Str>(&v_)) return *s->p;
    return empty;
}

const Bytes& Value::data() const {
    static const Bytes empty;
    if (const auto* b = std::get_if<Blob>(&v_)) return *b->p;
    return empty;
}

platform::Date Value::date() const {
    if (const auto* d = std::get_if<platform::Date>(&v_)) return *d;
    return {};
}

ArrayRef Value::arrayRef() const {
    if (const auto* a = std::get_if<ArrayRef>(&v_)) return *a;
    return nullptr;
}

DictionaryRef Value::dictionaryRef() const {
    if (const auto* d = std::get_if<DictionaryRef>(&v_)) return *d;
    return nullptr;
}

bool Value::isChangeable() const {
    if (const auto* a = std::get_if<ArrayRef>(&v_)) return (*a)->changeable();
    if (const auto* d = std::get_if<DictionaryRef>(&v_)) return (*d)->changeable();
    return false;
}

Value Value::get(std::string_view key) const {
    const auto* d = std::get_if<DictionaryRef>(&v_);
    if (!d) return {};
    const auto& items = (*d)->items();
    auto it = items.find(key);
    return it == items.end() ? Value() : it->second;
}

// Although const, this changes the shared dictionary in place, so every holder of the same
// DictionaryRef sees the change.
bool Value::set(std::string_view key, Value v) const {
    const auto* d = std::get_if<DictionaryRef>(&v_);
    if (!d || !(*d)->changeable()) return false;
    auto& items = (*d)->mutableItems();
    if (v.isAbsent()) {
        auto it = items.find(key);
        if (it != items.end()) items.erase(it);
    } else {
        auto it = items.find(key);
        if (it != items.end())
            it->second = std::move(v);
        else
            items.emplace(std::string(key), std::move(v));
    }
    return true;
}

bool Value::remove(std::string_view key) const {
    const auto* d = std::get_if<DictionaryRef>(&v_);
    if (!d || !(*d)->changeable()) return false;
    auto& items = (*d)->mutableItems();
    auto it = items.find(key);
    if (it != items.end()) items.erase(it);
    // This answers true even when the key was missing; false means only a non-dictionary or an
    // unchangeable one.
    return true;
}

Value Value::at(std::size_t index) const {
    const auto* a = std::get_if<ArrayRef>(&v_);
    if (!a || index >= (*a)->size()) return {};
    return (*a)->items()[index];
}

bool Value::append(Value v) const {
    const auto* a = std::get_if<ArrayRef>(&v_);
    // A list cannot hold absent, as the platform's lists cannot hold nil.
    if (!a || !(*a)->changeable() || v.isAbsent()) return false;
    (*a)->mutableItems().push_back(std::move(v));
    return true;
}

std::size_t Value::count() const {
    if (const auto* a = std::get_if<ArrayRef>(&v_)) return (*a)->size();
    if (const auto* d = std::get_if<DictionaryRef>(&v_)) return (*d)->size();
    return 0;
}

namespace {

Value shallowCopy(const Value& v, bool changeable) {
    // The new container shares its items, so nested lists and dictionaries remain the very same
    // objects as in the source.
    if (auto a = v.arrayRef()) return Value(std::make_shared<Array>(a->items(), changeable));
    if (auto d = v.dictionaryRef()) return Value(std::make_shared<Dictionary>(d->items(), changeable));
    return v;
}

Value deepCopyOf(const Value& v, bool changeable) {
    if (auto a = v.arrayRef()) {
        std::vector<Value> items;
        items.reserve(a->size());
        for (const auto& item : a->items()) items.push_back(deepCopyOf(item, changeable));
        return Value(std::make_shared<Array>(std::move(items), changeable));
    }
    if (auto d = v.dictionaryRef()) {
        Dictionary::Map items;
        // The source map iterates in key order, so each insertion lands at the end, and the end
        // hint keeps every insert cheap.
        for (const auto& [k, item] : d->items()) items.emplace_hint(items.end(), k, deepCopyOf(item, changeable));
        return Value(std::make_shared<Dictionary>(std::move(items), changeable));
    }
    return v;
}

}  // namespace

Value Value::copy() const { return shallowCopy(*this, false); }
Value Value::mutableCopy() const { return shallowCopy(*this, true); }
Value Value::deepMutableCopy() const { return deepCopyOf(*this, true); }
Value Value::deepCopy() const { return deepCopyOf(*this, false); }

bool Value::isIdentical(const Value& other) const {
    if (isArray() || isDictionary() || other.isArray() || other.isDictionary()) {
        // For containers both refs must match. A container set against a scalar compares a
        // non-null ref with nullptr, so the answer is false.
        return arrayRef() == other.arrayRef() && dictionaryRef() == other.dictionaryRef();
    }
    return *this == other;
}

bool operator==(const Value& a, const Value& b) {
    using T = Value::Type;
    if (a.isNumber() && b.isNumber()) {
        // Booleans compare as 0 and 1, as boxed numbers do.
        const T ta = a.type() == T::Bool ? T::Int : a.type();
        const T tb = b.type() == T::Bool ? T::Int : b.type();
        if (ta == T::Double && tb == T::Double) {
            const double x = a.doubleValue(), y = b.doubleValue();
            // Unlike plain ==, two NaNs count as equal here.
            return x == y || (std::isnan(x) && std::isnan(y));
        }
        if (ta == T::Double)
            return tb == T::Int ? doubleEqualsInt(a.doubleValue(), b.int64Value())
                                : doubleEqualsUInt(a.doubleValue(), b.uint64Value());
        if (tb == T::Double)
            return ta == T::Int ? doubleEqualsInt(b.doubleValue(), a.int64Value())
                                : doubleEqualsUInt(b.doubleValue(), a.uint64Value());
        // For two Int or two UInt values, comparing as uint64 is exact, because the cast maps each
        // int64 to a distinct uint64.
        if (ta == tb) return a.uint64Value() == b.uint64Value();
        // One signed, one unsigned: equal only when the signed one is not negative.
        const std::int64_t s = ta == T::Int ? a.int64Value() : b.int64Value();
        const std::uint64_t u = ta == T::Int ? b.uint64Value() : a.uint64Value();
        // Int -1 against UInt 2^64-1 is false here, even though both share one bit pattern.
        return s >= 0 && static_cast<std::uint64_t>(s) == u;
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case T::Absent:
        case T::Null:
            return true;
        case T::String:
            return a.string() == b.string();
        case T::Data:
            return a.data() == b.data();
        case T::Date:
            return a.date() == b.date();
        case T::Array: {
            auto x = a.arrayRef(), y = b.arrayRef();
            if (x == y) return true;
            // Vector == compares items pairwise with this operator, recursing into nested
            // containers; dictionaries compare keys and values in key order.
            return x->items() == y->items();
        }
        case T::Dictionary: {
            auto x = a.dictionaryRef(), y = b.dictionaryRef();
            if (x == y) return true;
            return x->items() == y->items();
        }
        default:
            return false;
    }
}

namespace {

// A forward declaration is needed because describeItem and describeInto call each other.
void describeInto(const Value& v, int level, std::string& out, bool nested);

void describeItem(const Value& v, int level, std::string& out) {
    // Texts, null and dates are quoted when not plain words; numbers and bytes print bare, and
    // containers recurse.
    if (v.isString()) {
        out += quotedIfNeeded(v.string());
    } else if (v.isNull() || v.isDate()) {
        out += quotedIfNeeded(v.description());
    } else {
        describeInto(v, level, out, true);
    }
}

// Containers print their own indent before the opening bracket, which is why the
// platform's nested descriptions look shifted to the right.
void describeInto(const Value& v, int level, std::string& out, bool nested) {
    if (auto a = v.arrayRef()) {
        // A nested container adds its own indent after its holder's indent. {a = (1);} prints as
        // "{\n    a =     (\n        1\n    );\n}".
        if (nested) out += indent(level);
        out += "(\n";
        const auto& items = a->items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            out += indent(level + 1);
            describeItem(items[i], level + 1, out);
            // A comma separates list items but never follows the last one, while each dictionary
            // entry ends with ";".
            if (i + 1 < items.size()) out += ',';
            out += '\n';
        }
        out += indent(level);
        out += ')';
        return;
    }
    if (auto d = v.dictionaryRef()) {
        if (nested) out += indent(level);
        out += "{\n";
        for (const auto& [k, item] : d->items()) {
            out += indent(level + 1);
            out += quotedIfNeeded(k);
            out += " = ";
            describeItem(item, level + 1, out);
            out += ";\n";
        }
        out += indent(level);
        out += '}';
        return;
    }
    // Anything other than a container, reached only at the top level, prints its plain
    // description.
    out += v.description();
}

}  // namespace

std::string Value::description() const {
    switch (type()) {
        case Type::Absent:
            return "(null)";
        case Type::Null:
            return "<null>";
        case Type::Bool:
            // Booleans print as "1" and "0", the same as the numbers 1 and 0.
            return std::get<bool>(v_) ? "1" : "0";
        case Type::Int:
            return std::to_string(std::get<std::int64_t>(v_));
        case Type::UInt:
            return std::to_string(std::get<std::uint64_t>(v_));
        case Type::Double:
            return describeDouble(std::get<double>(v_));
        case Type::String:
            return string();
        case Type::Data:
            return describeBytes(data());
        case Type::Date:
            return describeDate(date().seconds);
        case Type::Array:
        case Type::Dictionary: {
            std::string out;
            describeInto(*this, 0, out, false);
            return out;
        }
    }
    // This is reached only if the variant holds an index outside the Type cases above.
    return {};
}

}  // namespace platform
