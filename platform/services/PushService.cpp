#include "platform/services/PushService.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SequenceChecker.h"

namespace platform::services {

PushService& PushService::shared() {
    static PushService service;
    return service;
}

void PushService::setTagsAndAlias(std::set<std::string> tags, std::string alias, TagsAliasCompletion completion) {
    SF_DCHECK_ON_MAIN_THREAD();
    ++tagsAliasCalls_;
    tags_ = std::move(tags);
    alias_ = std::move(alias);
    if (!completion) return;
    // The real library answers later, from its own thread; callers must not rely
    // on the completion running inside the call.
    dispatch::mainQueue()->async(
        [completion = std::move(completion), tags = tags_, alias = alias_] { completion(0, tags, alias); });
}

void PushService::registerDeviceToken(const Bytes& token) {
    SF_DCHECK_ON_MAIN_THREAD();
    deviceToken_ = token;
}

void PushService::handleRemoteNotification(const Value& userInfo) {
    SF_DCHECK_ON_MAIN_THREAD();
    handled_.push_back(userInfo);
}

void PushService::reset() {
    tags_.clear();
    alias_.clear();
    deviceToken_.clear();
    handled_.clear();
    tagsAliasCalls_ = 0;
}

}  // namespace platform::services
