#include "core/SharedManager.h"

#include "core/FileManagerUtils.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/PropertyList.h"

namespace app {
namespace {

using platform::Value;

constexpr const char* kUsername = "ValidationUsername";
constexpr const char* kPassword = "ValidationPassword";

// What a chat screen leaves behind has no meaning after a restart.
constexpr const char* kChatEntryKeys[] = {"CRType", "CRID", "CRName", "UserData", "bLiveChat", "CREntryStamp"};

std::string sessionCacheName() {
    return platform::stringWithFormat("LoginCache%@.plist", {platform::bundle::version()});
}

}  // namespace

SharedManager& SharedManager::manager() {
    // Never destroyed: objects that outlive main may still read the session.
    static const auto* shared = new std::shared_ptr<SharedManager>(std::make_shared<SharedManager>());
    return **shared;
}

std::shared_ptr<SharedManager> SharedManager::create() { return std::make_shared<SharedManager>(); }

SharedManager::SharedManager() : values_(Value::dictionary()), userInfoList_(Value::array()) {}

void SharedManager::setValues(Value v) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
    values_ = std::move(v);
}

void SharedManager::setVideoList(Value v) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
    videoList_ = std::move(v);
}

void SharedManager::setUserInfoList(Value v) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
    userInfoList_ = std::move(v);
}

std::uint64_t SharedManager::userInfoDroppedAt(std::uint64_t userID) const {
    const auto it = userInfoDroppedAt_.find(userID);
    return it == userInfoDroppedAt_.end() ? 0 : it->second;
}

void SharedManager::noteUserInfoDropped(std::uint64_t userID) {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
    userInfoDroppedAt_[userID] = ++userInfoDrops_;
}

std::string SharedManager::sessionCachePath() { return FileManagerUtils::pathAtAppFiles(sessionCacheName()); }

bool SharedManager::writeSessionCache() const {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
    Value session = values_.isDictionary() ? values_.mutableCopy() : Value::dictionary();
    Value password = session.get(kPassword);
    session.remove(kPassword);
    std::string account = session.get(kUsername).string();

    if (password.isString() && !password.string().empty()) {
        if (!platform::keychain::setSecret(kPasswordService, account, password.string())) {
            // A cache whose password the keychain would not keep brings back a
            // session without it (or with an older one): the next start asks
            // for the password instead.
            FileManagerUtils::removeFileAtAppFiles(sessionCacheName());
            return false;
        }
    } else {
        platform::keychain::removeItem(kPasswordService, account);
    }

    // A record with a JSON null must not cost the whole session its cache.
    return platform::plist::writeFileAtomically(platform::plist::withoutNulls(session), sessionCachePath(), 0600);
}

bool SharedManager::restoreSessionCache() {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
    Value stored = platform::plist::readFile(sessionCachePath());
    if (!stored.isDictionary()) {
        values_ = Value::dictionary();
        return false;
    }
    Value session = sessionFromCache(stored);
    Value username = session.get(kUsername);
    if (username.isString()) {
        platform::Error error;
        auto secret = platform::keychain::secret(kPasswordService, username.string(), &error);
        if (error) {
            // The store would not give the password (locked, gone): the user
            // signs in again; the cache stays for a later start.
            values_ = Value::dictionary();
            return false;
        }
        if (secret) session.set(kPassword, *secret);
    }
    values_ = session;
    return true;
}

Value SharedManager::sessionFromCache(const Value& stored) {
    if (!stored.isDictionary()) return Value::dictionary();
    Value session = stored.deepMutableCopy();
    for (const char* key : kChatEntryKeys) session.remove(key);
    return session;
}

void SharedManager::clearSession() {
    SF_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_);
    generation_.fetch_add(1, std::memory_order_relaxed);
    std::string account = values_.get(kUsername).string();
    if (auto dict = values_.dictionaryRef())
        dict->mutableItems().clear();
    else
        values_ = Value::dictionary();
    FileManagerUtils::removeFileAtAppFiles(sessionCacheName());
    platform::keychain::removeItem(kPasswordService, account);
}

}  // namespace app
