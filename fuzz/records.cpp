// The records the app reads: JSON replies of the application server, and the
// property lists of its own files (the session cache, UpdateData.dat), XML or
// binary. The first input byte picks which; the rest is the text or the file.
//
// What must hold: what parses writes out and parses back to the same value,
// and writing that gives the same text again (JSON compact and pretty alike;
// a property list once its nulls are left out, where it can be written); the typed getters a screen uses
// take any value of any record without failing; a reply's outcome follows its
// ResultCode; the session cache read back is changeable throughout and drops
// the chat's entries.

#include <string>
#include <string_view>

#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"

using platform::Value;

namespace {

// Every getter over every key of every dictionary, 4 levels down.
void readAll(const Value& v, int depth) {
    if (depth > 4) return;
    if (v.isArray()) {
        for (std::size_t i = 0; i < v.count() && i < 64; ++i) readAll(v.at(i), depth + 1);
        return;
    }
    if (!v.isDictionary()) return;
    const auto outcome = app::ServerReply::classify(v);
    FUZZ_CHECK(outcome.code == app::intForKey(v, "ResultCode"));
    FUZZ_CHECK((outcome.kind == app::ServerReply::Kind::Success) == (outcome.code == 200));
    FUZZ_CHECK((outcome.kind == app::ServerReply::Kind::SignedOut) == (outcome.code == 10000));
    FUZZ_CHECK(outcome.kind == app::ServerReply::Kind::Failure || outcome.message.empty());
    int n = 0;
    for (const auto& [key, value] : v.dictionaryRef()->items()) {
        if (++n > 64) break;
        (void)app::stringForKey(v, key);
        (void)app::integerForKey(v, key);
        (void)app::unsignedIntegerForKey(v, key);
        (void)app::intForKey(v, key);
        (void)app::unsignedIntForKey(v, key);
        (void)app::shortForKey(v, key);
        (void)app::charForKey(v, key);
        (void)app::longForKey(v, key);
        (void)app::doubleForKey(v, key);
        (void)app::boolForKey(v, key);
        FUZZ_CHECK(app::arrayForKey(v, key).isArray());
        FUZZ_CHECK(app::dictionaryForKey(v, key).isDictionary());
        (void)value.description();
        readAll(value, depth + 1);
    }
}

bool changeableThroughout(const Value& v) {
    if (v.isArray()) {
        for (std::size_t i = 0; i < v.count(); ++i)
            if (!changeableThroughout(v.at(i))) return false;
        return v.isChangeable();
    }
    if (!v.isDictionary()) return true;
    for (const auto& [key, value] : v.dictionaryRef()->items())
        if (!changeableThroughout(value)) return false;
    return v.isChangeable();
}

void readJson(std::string_view text) {
    bool ok = false;
    const Value v = platform::json::parse(text, &ok);
    if (!ok) return;
    for (const bool pretty : {false, true}) {
        const std::string once = platform::json::serialize(v, pretty);
        bool again = false;
        const Value back = platform::json::parse(once, &again);
        FUZZ_CHECK(again);
        FUZZ_CHECK(back == v);
        FUZZ_CHECK(platform::json::serialize(back, pretty) == once);
    }
    readAll(v, 0);
}

void readPlist(std::string_view bytes) {
    const Value v = platform::plist::parse(bytes);
    if (!v) return;
    const Value stored = platform::plist::withoutNulls(v);
    readAll(v, 0);

    // The session cache as it is restored: a changeable copy without the chat's entries.
    const Value session = app::SharedManager::sessionFromCache(v);
    FUZZ_CHECK(session.isDictionary() && changeableThroughout(session) && !session.get("CRID"));
    for (const auto& [key, value] : session.dictionaryRef()->items()) FUZZ_CHECK(v.get(key) == value);
    FUZZ_CHECK(session.set("ValidationPassword", std::string("x")));

    // A text with a zero byte, or a date past the library's 32-bit seconds,
    // read from a binary file, cannot be written back: the write is refused.
    const auto once = platform::plist::toXml(stored);
    if (!once) return;
    const Value back = platform::plist::parse(*once);
    FUZZ_CHECK(back);
    const auto twice = platform::plist::toXml(back);
    FUZZ_CHECK(twice && *twice == *once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t pick = in.byte();
    const std::string_view rest = fuzz::text(in.rest());
    if (pick & 1)
        readPlist(rest);
    else
        readJson(rest);
    return 0;
}
