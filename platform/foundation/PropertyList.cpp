/*
 * Converts between Value trees and libplist nodes. parse and readFile go from bytes to nodes to a
 * Value; toXml and writeFileAtomically go from a Value to nodes to XML text. Both directions stop
 * at 512 nested containers and fail as a whole rather than drop a part. Binary input is first
 * walked by hand so that dictionary keys holding a zero byte are refused. Negative integers and
 * integers above the signed 64-bit range share one libplist integer kind, so both writing and
 * reading tell them apart through XML text.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/foundation/File.h"
#include "platform/foundation/Sandbox.h"

namespace platform::plist {

namespace {

// Containers nested this deep are refused in both directions, which bounds the recursion.
constexpr std::size_t kMaxDepth = 512;
// A property list larger than this is not one of ours; refuse it before reading it all.
constexpr std::uintmax_t kMaxFileSize = 256u * 1024 * 1024;
// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kEpoch2001 = 978307200.0;

// Frees the node together with its subtree when the holder goes, so an early return in toNode or
// parse leaks nothing.
struct NodeFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using Node = std::unique_ptr<void, NodeFree>;

struct CFree {
    void operator()(char* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, CFree>;

// libplist 2.2 keeps one integer kind and writes a value as signed unless it was
// read from text above the signed range; such a node can only be made by reading one.
plist_t newBigUnsigned(std::uint64_t u) {
    // Builds an XML list holding one integer and parses it. A failed parse leaves the node null,
    // which toNode passes up as a value that cannot be stored.
    char xml[160];
    const int n =
        std::snprintf(xml, sizeof xml, "<?xml version=\"1.0\"?><plist version=\"1.0\"><integer>%llu</integer></plist>",
                      static_cast<unsigned long long>(u));
    plist_t node = nullptr;
    plist_from_xml(xml, static_cast<std::uint32_t>(n), &node);
    return node;
}

// For a node whose bits have the top bit set: was it written as a negative number?
bool isNegativeInteger(plist_t node) {
    // Renders the node as XML and looks for a minus sign. -1 is held with all 64 bits set, so its
    // bits exceed the signed maximum, yet its text reads "<integer>-1".
    char* xml = nullptr;
    std::uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    CString holder(xml);
    return xml && std::strstr(xml, "<integer>-") != nullptr;
}

// Reads a big-endian number of `width` bytes at `at`, inside the bytes.
bool readBigEndian(std::string_view b, std::uint64_t at, std::uint64_t width, std::uint64_t& v) {
    // The checks run in this order so that size - at cannot underflow: at <= size has already been
    // tested.
    if (width == 0 || width > 8 || at > b.size() || width > b.size() - at) return false;
    v = 0;
    for (std::uint64_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return true;
}

// An object's marker and length: a length nibble of 15 is followed by an integer object.
bool readObjectLength(std::string_view b, std::uint64_t at, unsigned& type, std::uint64_t& length,
                      std::uint64_t& body) {
    if (at >= b.size()) return false;
    const auto marker = static_cast<unsigned char>(b[at]);
    type = marker >> 4;
    length = marker & 0x0f;
    body = at + 1;
    // Marker 0xD3 gives type 0xD, length 3 and body at+1. Marker 0x5F followed by 0x10 0x14 gives
    // length 20, read from a one-byte integer, and body at+3.
    if (length != 0x0f) return true;
    if (body >= b.size()) return false;
    const auto intMarker = static_cast<unsigned char>(b[body]);
    // Only integer markers 0x10 to 0x13 are taken, for widths of 1, 2, 4 or 8 bytes.
    if ((intMarker >> 4) != 1 || (intMarker & 0x0f) > 3) return false;
    const std::uint64_t width = 1ull << (intMarker & 0x0f);
    if (!readBigEndian(b, body + 1, width, length)) return false;
    body += 1 + width;
    return true;
}

// libplist aborts the whole process (an assert comparing the key's length with
// strlen) when a dictionary key in a binary list holds a zero byte. Such keys are
// refused here before libplist reads the list; so is anything this walk cannot follow.
bool binaryKeysAreText(std::string_view b) {
    constexpr std::uint64_t kTrailer = 32;
    if (b.size() < 8 + kTrailer) return false;
    const std::uint64_t trailer = b.size() - kTrailer;
    // Trailer layout: the offset size is at byte 6, the reference size at byte 7, the object count
    // at byte 8 and the offset table position at byte 24. The count and the position are each
    // big-endian in 8 bytes.
    const std::uint64_t offsetSize = static_cast<unsigned char>(b[trailer + 6]);
    const std::uint64_t refSize = static_cast<unsigned char>(b[trailer + 7]);
    std::uint64_t count = 0, table = 0;
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8) return false;
    if (!readBigEndian(b, trailer + 8, 8, count) || !readBigEndian(b, trailer + 24, 8, table)) return false;
    // Divides instead of multiplying so that a huge count cannot overflow; the whole offset table
    // must fit before the trailer.
    if (table > trailer || count > (trailer - table) / offsetSize) return false;
    auto offsetOf = [&](std::uint64_t index, std::uint64_t& at) {
        // Every offset must point before the trailer, so the later object reads start inside the
        // object area.
        return index < count && readBigEndian(b, table + index * offsetSize, offsetSize, at) && at < trailer;
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t at = 0, size = 0, refs = 0;
        unsigned type = 0;
        if (!offsetOf(i, at) || !readObjectLength(b, at, type, size, refs)) return false;
        // Only dictionaries (type 0xD) are checked; their first `size` references point to the
        // keys.
        if (type != 0xd) continue;
        if (refs > trailer || size > (trailer - refs) / refSize) return false;
        for (std::uint64_t k = 0; k < size; ++k) {
            std::uint64_t ref = 0, keyAt = 0, length = 0, text = 0;
            unsigned keyType = 0;
            if (!readBigEndian(b, refs + k * refSize, refSize, ref) || !offsetOf(ref, keyAt) ||
                !readObjectLength(b, keyAt, keyType, length, text))
                return false;
            // Type 0x6 keys count in two-byte units, so for them a zero unit means two zero bytes.
            const std::uint64_t unit = keyType == 0x6 ? 2 : 1;
            if (keyType != 0x5 && keyType != 0x6 && keyType != 0x7) continue;  // libplist refuses these
            if (text > trailer || length > (trailer - text) / unit) return false;
            for (std::uint64_t c = 0; c < length; ++c) {
                const bool zero = unit == 1 ? b[text + c] == 0 : (b[text + 2 * c] == 0 && b[text + 2 * c + 1] == 0);
                if (zero) return false;
            }
        }
    }
    return true;
}

plist_t toNode(const Value& v, std::size_t depth) {
    using T = Value::Type;
    switch (v.type()) {
        case T::Absent:
        case T::Null:
            return nullptr;
        case T::Bool:
            return plist_new_bool(v.boolValue() ? 1 : 0);
        case T::Int:
            // A negative number goes in as its two's-complement bits: -1 becomes
            // 0xFFFFFFFFFFFFFFFF, which fromNode turns back into -1 through isNegativeInteger.
            return plist_new_uint(static_cast<std::uint64_t>(v.int64Value()));
        case T::UInt: {
            const std::uint64_t u = v.uint64Value();
            // Values up to INT64_MAX fit a plain node; larger ones need the node that only parsing
            // can make.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return plist_new_uint(u);
            return newBigUnsigned(u);
        }
        case T::Double:
            return plist_new_real(v.doubleValue());
        // The library's texts end at a zero byte: such a text cannot be stored whole.
        case T::String:
            // A zero byte would cut the text short, so the value is refused rather than stored
            // truncated.
            if (v.string().find('\0') != std::string::npos) return nullptr;
            return plist_new_string(v.string().c_str());
        case T::Data: {
            const Bytes& b = v.data();
            return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
        }
        case T::Date: {
            const double s = v.date().seconds - kEpoch2001;
            if (!std::isfinite(s)) return nullptr;
            // Splits the value into whole seconds and rounded microseconds. For 10.9999996, the
            // microseconds round to 1000000, which carries over to give 11 seconds and 0
            // microseconds.
            double whole = std::floor(s);
            double micro = std::round((s - whole) * 1e6);
            if (micro >= 1e6) {
                whole += 1;
                micro = 0;
            }
            // The library's dates hold 32-bit seconds: a date it cannot hold is not stored.
            if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max())
                return nullptr;
            return plist_new_date(static_cast<std::int32_t>(whole), static_cast<std::int32_t>(micro));
        }
        case T::Array: {
            if (depth >= kMaxDepth) return nullptr;
            Node out(plist_new_array());
            for (const auto& item : v.arrayRef()->items()) {
                plist_t child = toNode(item, depth + 1);
                // One value that cannot be stored fails the whole container; `out` frees the part
                // already built.
                if (!child) return nullptr;
                plist_array_append_item(out.get(), child);
            }
            return out.release();
        }
        case T::Dictionary: {
            if (depth >= kMaxDepth) return nullptr;
            Node out(plist_new_dict());
            for (const auto& [k, item] : v.dictionaryRef()->items()) {
                // Keys are passed as C strings, so a key holding a zero byte is refused in the
                // same way as such a text.
                if (k.find('\0') != std::string::npos) return nullptr;
                plist_t child = toNode(item, depth + 1);
                if (!child) return nullptr;
                plist_dict_set_item(out.get(), k.c_str(), child);
            }
            return out.release();
        }
    }
    return nullptr;
}

// Converts a node; false when the tree is deeper than we accept.
bool fromNode(plist_t node, std::size_t depth, Value& out) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = Value(b != 0);
            return true;
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Bits above the signed maximum mean a negative number when the XML shows a minus
            // sign, and a large unsigned number otherwise.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) || isNegativeInteger(node))
                out = Value(static_cast<long long>(u));
            else
                out = Value(static_cast<unsigned long long>(u));
            return true;
        }
        case PLIST_UID: {
            std::uint64_t u = 0;
            plist_get_uid_val(node, &u);
            out = Value(static_cast<unsigned long long>(u));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = Value(d);
            return true;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            std::uint64_t len = 0;
            const char* s = plist_get_string_ptr(node, &len);
            // The length comes from libplist, so a text keeps any zero bytes it holds; a null
            // pointer gives an empty text.
            out = Value(std::string(s ? s : "", s ? len : 0));
            return true;
        }
        case PLIST_DATA: {
            std::uint64_t len = 0;
            const char* p = plist_get_data_ptr(node, &len);
            const auto* b = reinterpret_cast<const std::uint8_t*>(p);
            out = Value(p ? Bytes(b, b + len) : Bytes());
            return true;
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            const double frac = usec / 1e6;
            out = Value(platform::Date{sec + (sec < 0 ? -frac : frac) + kEpoch2001});
            return true;
        }
        case PLIST_ARRAY: {
            if (depth >= kMaxDepth) return false;
            const std::uint32_t n = plist_array_get_size(node);
            std::vector<Value> items;
            items.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                Value item;
                if (!fromNode(plist_array_get_item(node, i), depth + 1, item)) return false;
                items.push_back(std::move(item));
            }
            out = Value(std::make_shared<Array>(std::move(items), false));
            return true;
        }
        case PLIST_DICT: {
            if (depth >= kMaxDepth) return false;
            Dictionary::Map items;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool good = true;
            // The loop runs until libplist hands back no child. keyHolder frees each key whether
            // or not the loop goes on, and the iterator is freed with free after the loop.
            while (it) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &key, &child);
                CString keyHolder(key);
                if (!child) break;
                Value item;
                if (!fromNode(child, depth + 1, item)) {
                    good = false;
                    break;
                }
                // A repeated key keeps the last value read.
                items.insert_or_assign(std::string(key ? key : ""), std::move(item));
            }
            std::free(it);
            if (!good) return false;
            out = Value(std::make_shared<Dictionary>(std::move(items), false));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

Value parse(std::string_view bytes) {
    // Empty or oversized input gives absent; the size limit also keeps the length within the
    // uint32 that libplist takes.
    if (bytes.empty() || bytes.size() > kMaxFileSize) return {};
    // Binary lists start with "bplist" and are walked first; XML goes straight to libplist.
    if (bytes.starts_with("bplist") && !binaryKeysAreText(bytes)) return {};
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root) return {};
    Node holder(root);
    Value out;
    // A tree deeper than the limit, or one holding a node kind not handled here, yields absent
    // rather than a partial value.
    if (!fromNode(root, 0, out)) return {};
    return out;
}

Value readFile(const std::string& path) {
    const auto bytes = readWholeFile(path, kMaxFileSize);
    // A file that readWholeFile does not return, or an empty one, gives absent.
    if (!bytes || bytes->empty()) return {};
    return parse(*bytes);
}

std::optional<std::string> toXml(const Value& v) {
    // Absent or null at the root leaves no node, just as it does anywhere inside, and so gives no
    // text.
    Node root(toNode(v, 0));
    if (!root) return std::nullopt;
    char* xml = nullptr;
    std::uint32_t len = 0;
    plist_to_xml(root.get(), &xml, &len);
    if (!xml) return std::nullopt;
    std::string out(xml, len);
    plist_to_xml_free(xml);
    return out;
}

bool writeFileAtomically(const Value& v, const std::string& path, unsigned mode) {
    const auto xml = toXml(v);
    // The file is not touched when the value cannot be turned into XML.
    return xml && sandbox::writeFileAtomically(path, *xml, mode);
}

Value withoutNulls(const Value& v) {
    if (auto a = v.arrayRef()) {
        std::vector<Value> items;
        items.reserve(a->size());
        for (const auto& item : a->items()) {
            // Entries for which isNil holds are dropped; the rest are cleaned recursively and keep
            // their order.
            if (!item.isNil()) items.push_back(withoutNulls(item));
        }
        return Value(std::make_shared<Array>(std::move(items), a->changeable()));
    }
    if (auto d = v.dictionaryRef()) {
        Dictionary::Map items;
        for (const auto& [k, item] : d->items()) {
            // The hint at the end is exact because the copy visits the keys in the map's own
            // order.
            if (!item.isNil()) items.emplace_hint(items.end(), k, withoutNulls(item));
        }
        return Value(std::make_shared<Dictionary>(std::move(items), d->changeable()));
    }
    // A scalar, or an absent or null value passed on its own, comes back unchanged; only
    // containers drop such entries.
    return v;
}

}  // namespace platform::plist
