// Signs a sample user in, writes the session cache, restores it into a fresh
// session object as a restart would, changes the nickname in place and prints
// the round trip. Runs in a temporary sandbox unless SCHOOL_SANDBOX names one.

#include <stdlib.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"

namespace {

using platform::Value;

// Checked after the restore: it must come back from the keychain and must not appear in the cache
// file's text.
constexpr const char* kPassword = "demo-Passw0rd";

// CRType and CRID are chat-entry keys that the restore drops, and the null HeadURL is left out by
// the cache write.
Value sampleSession() {
    return Value::dictionary({
        {"ValidationUsername", "13800138000"},
        {"ValidationPassword", kPassword},
        {"UserID", 1024u},
        {"Profile",
         Value::dictionary(
             {{"UserID", 1024}, {"DisplayName", "张老师"}, {"HeadURL", Value::null()}, {"RosterName", "三年级二班"}})},
        {"Permissions", Value::dictionary({{"22", "Y"}, {"23", "N"}})},
        {"ChatServer", Value::dictionary({{"Host", "127.0.0.1"}, {"Port", 9100}, {"Token", "chat-token"}})},
        {"UserGroups", Value::array({Value::dictionary({{"UserGroupID", 31}, {"UserGroupRoleID", 2}}),
                                     Value::dictionary({{"UserGroupID", 32}, {"UserGroupRoleID", 1}})})},
        {"RosterIDs", Value::array({501})},
        {"CRType", 1},
        {"CRID", 77},
    });
}

}  // namespace

int main() {
    std::string temporary;
    if (!::getenv("SCHOOL_SANDBOX")) {
        std::string tmpl = "/tmp/school-session-demo-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, hence the writable buffer. The new directory
        // becomes the sandbox root and is removed at the end.
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        temporary = tmpl;
        platform::sandbox::setRoot(temporary);
    }

    // The shared instance stands for the signed-in process; the separate instance from create
    // stands for the one after a restart.
    app::SharedManager& signedIn = app::SharedManager::manager();
    signedIn.setValues(sampleSession());
    bool written = signedIn.writeSessionCache();

    std::string path = app::SharedManager::sessionCachePath();
    std::string xml;
    // The read's result is ignored. A failed read leaves xml empty, and the password check then
    // prints "no".
    platform::sandbox::readFile(path, xml);
    std::cout << "Session cache: " << path << (written ? "" : " (write failed)") << "\n\n"
              << "--- cache file ---\n"
              << xml << "\n";

    auto restarted = app::SharedManager::create();
    bool restored = restarted->restoreSessionCache();
    Value profile = app::mutableDictionaryForKey(restarted->values(), "Profile");
    // The restore made every container changeable, so the Profile is edited where it sits, and the
    // rewrite carries the new DisplayName.
    bool changed = profile.set("DisplayName", "李老师");
    bool rewritten = restarted->writeSessionCache();

    // A copy is masked, so the session itself keeps the password for the comparison below.
    Value shown = restarted->values().mutableCopy();
    if (shown.get("ValidationPassword").isString()) shown.set("ValidationPassword", "********");
    std::cout << "--- restored session (password masked) ---\n" << shown.description() << "\n\n";

    bool passwordBack = restarted->values().get("ValidationPassword").string() == kPassword;
    std::cout << "Restored from cache: " << (restored ? "yes" : "no") << "\n"
              << "Password in cache file: " << (xml.find(kPassword) != std::string::npos ? "yes" : "no") << "\n"
              << "Password back from keychain: " << (passwordBack ? "yes" : "no") << "\n"
              << "Nickname changed in place and rewritten: " << (changed && rewritten ? "yes" : "no") << "\n";

    if (!temporary.empty()) platform::sandbox::removeItem(temporary);
    // Exits 0 only when the write, restore, password return, edit and rewrite all succeeded.
    return written && restored && passwordBack && changed && rewritten ? 0 : 1;
}
