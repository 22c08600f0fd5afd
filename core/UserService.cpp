/*
 * Serves user-record lookups from SharedManager's userInfoList and sends a single POST for the ids
 * that are not cached there. handleReply appends the server's users to that same cache and reports
 * them to the delegate. The drop count taken when a request goes out lets handleReply skip users
 * that forgetUserInfo dropped in the meantime, and ask for them again through
 * getUserInfoListWithUserIDList. Every delegate message goes through the three notification
 * senders. Replies capture a shared_ptr to the service, which is why create is the only way to
 * make one.
 */
#include "core/UserService.h"

#include <algorithm>
#include <set>
#include <vector>

#include "core/AppServer.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"

namespace app {

using platform::Value;

namespace {

// An id as the cache compares it: its unsigned value.
std::uint64_t idValue(const Value& id) {
    // Numbers use uint64Value. A text id goes through unsignedIntegerForKey, the same reading
    // applied to a record's UserID, so "5" and 5 compare equal.
    if (!id.isString()) return id.uint64Value();
    return unsignedIntegerForKey(Value::dictionary({{"id", id}}), "id");
}

// Anything that is not an array (absent, null, a dictionary) reads as an empty list, so callers
// loop over it without checks.
std::vector<Value> items(const Value& list) {
    if (auto a = list.arrayRef()) return a->items();
    return {};
}

}  // namespace

std::shared_ptr<UserService> UserService::create(std::shared_ptr<SharedManager> sm) {
    if (!sm) sm = SharedManager::manager().shared_from_this();
    return std::shared_ptr<UserService>(new UserService(std::move(sm)));
}

UserService::UserService(std::shared_ptr<SharedManager> sm) : sm_(std::move(sm)) {}

void UserService::getUserInfoListWithUserIDList(const Value& userIDList) {
    // An empty or non-array list returns without sending any delegate message.
    const std::vector<Value> asked = items(userIDList);
    if (asked.empty()) return;

    const std::vector<Value> cache = items(sm_->userInfoList());
    Value found = Value::array();
    std::vector<std::uint64_t> cachedIds;
    // A matching record is added once for each time its id is asked. Asking [5, 5] with one cached
    // record for 5 puts that record in found twice.
    for (const Value& id : asked) {
        const std::uint64_t want = idValue(id);
        bool hit = false;
        for (const Value& record : cache)
            if (unsignedIntegerForKey(record, "UserID") == want) {
                found.append(record);
                hit = true;
            }
        if (hit && std::find(cachedIds.begin(), cachedIds.end(), want) == cachedIds.end()) cachedIds.push_back(want);
    }

    Value missing = Value::array();
    // When nothing was cached, the asked list itself is requested, duplicates included. Otherwise
    // each uncached id is taken once, in first-seen order: asked [3, 5, 3, 7] with 5 cached gives
    // missing [3, 7].
    if (cachedIds.empty()) {
        missing = userIDList.mutableCopy();
    } else {
        std::vector<std::uint64_t> taken;
        for (const Value& id : asked) {
            const std::uint64_t v = idValue(id);
            if (std::find(cachedIds.begin(), cachedIds.end(), v) != cachedIds.end()) continue;
            if (std::find(taken.begin(), taken.end(), v) != taken.end()) continue;
            taken.push_back(v);
            missing.append(id);
        }
    }
    // Every asked id was cached, so found is reported with the asked list as its ids and no
    // request goes out.
    if (missing.count() == 0) {
        didGetUserInfoListNotification(found, userIDList);
        return;
    }
    willRequestUserInfoListNotification(missing);
    requestUserInfoList(missing);
}

void UserService::requestUserInfoList(const Value& userIDList) {
    if (userIDList.count() == 0) return;
    const Value& session = sm_->values();
    const Value parameters = Value::dictionary({
        {"ValidationUsername", stringForKey(session, "ValidationUsername")},
        {"ValidationPassword", stringForKey(session, "ValidationPassword")},
        {"UserIDs", extractUserIDListString(userIDList)},
    });
    auto self = shared_from_this();
    // The drop count at sending time. handleReply compares later drops of each returned user
    // against it.
    const std::uint64_t drops = sm_->userInfoDrops();
    // Only the success callback carries the ids and the drop count. A transport failure of any
    // kind is reported with code 0 and the fixed text.
    HttpRequestManager().POST(
        AppServerBase() + "/Api/GetUserInfoBaseList", parameters, kRequestTimeout,
        [self, userIDList, drops](const Value& reply) { self->handleReply(reply, userIDList, drops); },
        [self](const RequestError&) { self->errorNotification(0, kRequestFailedText); });
}

void UserService::handleReply(const Value& reply, const Value& userIDList, std::uint64_t dropsWhenSent) {
    // ServerReply::handle has already posted the sign-out for 10000, so nothing is reported here.
    const auto outcome = ServerReply::handle(reply);
    if (outcome.kind == ServerReply::Kind::SignedOut) return;
    if (outcome.kind == ServerReply::Kind::Failure) {
        errorNotification(0, outcome.message);
        return;
    }
    const Value users = arrayForKey(reply, "Users");
    Value cache = sm_->userInfoList();
    // An absent or unchangeable cache is replaced by a changeable array and set back into
    // SharedManager, so the appends below reach the list SharedManager holds.
    if (!cache.isArray() || !cache.isChangeable()) {
        cache = cache.isArray() ? cache.mutableCopy() : Value::array();
        sm_->setUserInfoList(cache);
    }
    // A user dropped since the lookup went out may have changed after the
    // server answered: their record here could bring the old name back.
    Value fresh = Value::array();
    std::set<std::uint64_t> stale;
    for (const Value& user : items(users)) {
        const std::uint64_t id = unsignedIntegerForKey(user, "UserID");
        // userInfoDroppedAt gives 0 for a user never dropped, so only a drop counted after sending
        // marks a user stale. Sent at drop count 4, with user 9 dropped as drop 5: 5 > 4, so user
        // 9 is skipped.
        if (sm_->userInfoDroppedAt(id) > dropsWhenSent) {
            stale.insert(id);
            continue;
        }
        cache.append(user);
        fresh.append(user);
    }
    if (stale.empty()) {
        // Nothing stale: the whole Users list went into the cache and is reported as it came.
        didGetUserInfoListNotification(users, userIDList);
        return;
    }
    // The fresh part is reported with the full requested id list. The stale ids then go through a
    // new lookup, which counts drops from its own sending time.
    if (fresh.count() > 0) didGetUserInfoListNotification(fresh, userIDList);
    Value again = Value::array();
    for (auto id : stale) again.append(Value(id));
    getUserInfoListWithUserIDList(again);
}

std::string UserService::extractUserIDListString(const Value& userIDList) {
    std::string out;
    for (const Value& id : items(userIDList)) {
        // Ids read as unsigned numbers and joined with commas: [1, "2", 3] gives "1,2,3"; an empty
        // list gives "".
        if (!out.empty()) out.push_back(',');
        out += std::to_string(idValue(id));
    }
    return out;
}

void UserService::forgetUserInfo(SharedManager& sm, std::uint64_t userID) {
    sm.noteUserInfoDropped(userID);  // even when not cached: a lookup may be on its way
    const Value& cache = sm.userInfoList();
    const auto list = cache.arrayRef();
    const auto isUser = [userID](const Value& record) { return unsignedIntegerForKey(record, "UserID") == userID; };
    // Returns when the cache is not an array or holds no record of this user; the drop is already
    // noted either way.
    if (!list || std::none_of(list->items().begin(), list->items().end(), isUser)) return;
    // A changeable list is edited in place, so holders of it see the removal. Otherwise a filtered
    // copy replaces it.
    if (cache.isChangeable()) {
        std::erase_if(list->mutableItems(), isUser);
        return;
    }
    Value kept = Value::array();
    for (const Value& record : list->items())
        if (!isUser(record)) kept.append(record);
    sm.setUserInfoList(kept);
}

void UserService::didGetUserInfoListNotification(const Value& userInfoList, const Value& userIDList) {
    // Each message is sent only while the weakly held delegate still exists.
    if (auto d = delegate()) d->userServiceDidGetUserInfoList(*this, userInfoList, userIDList);
}

void UserService::willRequestUserInfoListNotification(const Value& userIDList) {
    if (auto d = delegate()) d->userServiceWillRequestUserInfoList(*this, userIDList);
}

void UserService::errorNotification(std::uint32_t errorCode, const std::string& errorMessage) {
    if (auto d = delegate()) d->userServiceErrorCode(*this, errorCode, errorMessage);
}

}  // namespace app
