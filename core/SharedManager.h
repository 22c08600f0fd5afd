#pragma once
// The signed-in session of the process and the lists that live beside it.
//
// `values` is the session dictionary every screen reads and writes by key
// (ValidationUsername, UserID, Profile, ChatServer, UserGroups, the chat-entry
// keys ...). It is a changeable platform::Value dictionary with reference
// semantics: holders of values() see later changes made in place. Main thread
// only (checked); only the creation of the shared instance is guarded.
//
// The session cache keeps `values` across restarts in one property-list file in
// AppFiles. The password is never written there: it goes to the keychain store
// and comes back on restore.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Value.h"

namespace app {

class SharedManager : public std::enable_shared_from_this<SharedManager> {
public:
    // The process-wide instance, created on first use exactly once (also when
    // several threads ask at once) and kept for the life of the process. It is
    // owned by a shared_ptr, so manager().shared_from_this() gives a counted
    // reference for holders that want one.
    static SharedManager& manager();
    // A separate new instance (not the shared one), with an empty session.
    static std::shared_ptr<SharedManager> create();

    SharedManager();

    // The session: a changeable dictionary.
    const platform::Value& values() const {
        SF_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
        return values_;
    }
    void setValues(platform::Value v);
    // The device list; absent until the device screens fill it.
    const platform::Value& videoList() const { return videoList_; }
    void setVideoList(platform::Value v);
    // Cached user records: appended to, a changed user's dropped.
    const platform::Value& userInfoList() const { return userInfoList_; }
    void setUserInfoList(platform::Value v);
    // Each time a user's cached records are dropped counts one: a lookup sent
    // before the latest drop of a user may answer with what has changed since.
    std::uint64_t userInfoDrops() const { return userInfoDrops_; }
    std::uint64_t userInfoDroppedAt(std::uint64_t userID) const;
    void noteUserInfoDropped(std::uint64_t userID);

    // Documents/AppFiles/LoginCache<bundle version>.plist (AppFiles is created).
    static std::string sessionCachePath();
    // Keychain service under which the session's password is kept, the account
    // being the session's ValidationUsername.
    static constexpr const char* kPasswordService = "LoginCache";

    // Writes the session atomically as an XML property list readable by the user
    // only. The password is stored in the keychain instead; values a property
    // list cannot hold (JSON nulls) are left out rather than failing the write.
    // False when the file or the keychain item could not be written; a failed
    // file write leaves the previous file as it was, a failed keychain write
    // removes it (the next start then asks for the password).
    bool writeSessionCache() const;
    // Replaces the session with the cache file's content, every container made
    // changeable at every depth, the password taken back from the keychain and
    // the chat-entry keys dropped. A missing or unreadable file, or a keychain
    // that fails to give the password back, gives an empty session and false.
    bool restoreSessionCache();
    // What a restore makes of the cache file's record: a copy changeable at
    // every depth without the chat-entry keys; an empty session for anything
    // but a dictionary.
    static platform::Value sessionFromCache(const platform::Value& stored);
    // Sign-out: empties the same session dictionary (holders see it empty),
    // deletes the cache file and the kept password, and ends the session's
    // generation. userInfoList and videoList stay as they are.
    void clearSession();
    // Which session this is: one more after each sign-out. A request remembers
    // the generation it was sent under, and a reply that finds another one
    // belongs to a session that has ended (any thread may ask).
    std::uint64_t sessionGeneration() const { return generation_.load(std::memory_order_relaxed); }

private:
    platform::dispatch::SequenceChecker sequence_{platform::dispatch::mainQueue()};
    platform::Value values_;
    platform::Value videoList_;
    platform::Value userInfoList_;
    std::uint64_t userInfoDrops_ = 0;
    std::map<std::uint64_t, std::uint64_t> userInfoDroppedAt_;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace app
