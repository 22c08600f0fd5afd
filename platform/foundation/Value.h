#pragma once
// Plain records: what server replies, the session and property lists are made of.
//
// A Value is absent (nil), null (the JSON null object, distinct from absent), a
// boolean, a signed or unsigned 64-bit integer or a double that remembers its kind,
// UTF-8 text, bytes, a date, a list or a dictionary. Texts, bytes and dates are
// immutable values. Lists and dictionaries are shared by reference: two holders
// see one object, and a changeable container can be changed in place. Each
// container carries a changeable flag; the copy operations make new containers.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

class Value;
class Array;
class Dictionary;
using ArrayRef = std::shared_ptr<Array>;
using DictionaryRef = std::shared_ptr<Dictionary>;

// A point in time, seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double seconds = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

class Value {
public:
    enum class Type { Absent, Null, Bool, Int, UInt, Double, String, Data, Date, Array, Dictionary };

    Value() = default;  // absent (nil)
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t(i)) {}
    Value(long i) : v_(std::int64_t(i)) {}
    Value(long long i) : v_(std::int64_t(i)) {}
    Value(unsigned u) : v_(std::uint64_t(u)) {}
    Value(unsigned long u) : v_(std::uint64_t(u)) {}
    Value(unsigned long long u) : v_(std::uint64_t(u)) {}
    Value(double d) : v_(d) {}
    Value(float f) : v_(double(f)) {}
    Value(const char* s);  // nullptr gives absent
    Value(std::string s) : v_(Str{std::make_shared<const std::string>(std::move(s))}) {}
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(Bytes b) : v_(Blob{std::make_shared<const Bytes>(std::move(b))}) {}
    Value(platform::Date d) : v_(d) {}
    Value(ArrayRef a);       // nullptr gives absent
    Value(DictionaryRef d);  // nullptr gives absent

    static Value null();
    // New empty containers, changeable unless told otherwise.
    static Value array(bool changeable = true);
    static Value dictionary(bool changeable = true);
    // {"k", v} pairs / items; changeable.
    static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items);
    static Value array(std::initializer_list<Value> items);

    Type type() const;
    bool isAbsent() const { return type() == Type::Absent; }
    bool isNull() const { return type() == Type::Null; }
    // Absent or the null object: what the getters treat as "no value".
    bool isNil() const { return isAbsent() || isNull(); }
    bool isBool() const { return type() == Type::Bool; }
    // Booleans count as numbers, as boxed numbers do on the platform.
    bool isNumber() const;
    bool isInteger() const { return type() == Type::Int || type() == Type::UInt; }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    explicit operator bool() const { return !isAbsent(); }

    // Number conversions as the platform's number-to-type conversions: doubles are
    // truncated toward zero (saturating when out of range), booleans are 0 or 1,
    // integers wrap as a C cast would. Non-numbers give 0 / false.
    bool boolValue() const;
    std::int64_t int64Value() const;
    std::uint64_t uint64Value() const;
    double doubleValue() const;

    // The stored text, or an empty text for anything else.
    const std::string& string() const;
    // The stored bytes, or empty bytes for anything else.
    const Bytes& data() const;
    platform::Date date() const;

    // The container itself (shared), or nullptr.
    ArrayRef arrayRef() const;
    DictionaryRef dictionaryRef() const;
    bool isChangeable() const;  // containers only

    // Dictionary access; on anything that is not a dictionary, get answers absent
    // and set does nothing. set of an absent value removes the key. set on an
    // unchangeable dictionary is refused (returns false) rather than throwing.
    Value get(std::string_view key) const;
    Value operator[](std::string_view key) const { return get(key); }
    bool set(std::string_view key, Value v) const;
    bool remove(std::string_view key) const;
    // List access; out of range answers absent.
    Value at(std::size_t index) const;
    bool append(Value v) const;
    std::size_t count() const;  // items of a list or dictionary, else 0

    // Copies of containers: shallow, into a new container.
    Value copy() const;         // unchangeable
    Value mutableCopy() const;  // changeable
    // Every list and dictionary at every depth made changeable, in new containers.
    Value deepMutableCopy() const;
    // Every list and dictionary at every depth made unchangeable, in new containers.
    Value deepCopy() const;

    // Same object (containers), or same value.
    bool isIdentical(const Value& other) const;
    // Deep equality: numbers by value across kinds, texts by content.
    friend bool operator==(const Value& a, const Value& b);

    // "%@" of the value: text as is, numbers in decimal, absent "(null)", null
    // "<null>", containers in the platform's old-style property-list description.
    std::string description() const;

private:
    struct NullTag {
        bool operator==(const NullTag&) const { return true; }
    };
    struct Str {
        std::shared_ptr<const std::string> p;
    };
    struct Blob {
        std::shared_ptr<const Bytes> p;
    };
    std::variant<std::monostate, NullTag, bool, std::int64_t, std::uint64_t, double, Str, Blob, platform::Date,
                 ArrayRef, DictionaryRef>
        v_;
};

class Array {
public:
    explicit Array(bool changeable = true) : changeable_(changeable) {}
    Array(std::vector<Value> items, bool changeable) : items_(std::move(items)), changeable_(changeable) {}

    bool changeable() const { return changeable_; }
    void setChangeable(bool c) { changeable_ = c; }
    const std::vector<Value>& items() const { return items_; }
    // Direct access for builders (parsers) and changeable holders.
    std::vector<Value>& mutableItems() { return items_; }
    std::size_t size() const { return items_.size(); }

private:
    std::vector<Value> items_;
    bool changeable_ = true;
};

class Dictionary {
public:
    using Map = std::map<std::string, Value, std::less<>>;
    explicit Dictionary(bool changeable = true) : changeable_(changeable) {}
    Dictionary(Map items, bool changeable) : items_(std::move(items)), changeable_(changeable) {}

    bool changeable() const { return changeable_; }
    void setChangeable(bool c) { changeable_ = c; }
    const Map& items() const { return items_; }
    Map& mutableItems() { return items_; }
    std::size_t size() const { return items_.size(); }

private:
    Map items_;
    bool changeable_ = true;
};

}  // namespace platform
