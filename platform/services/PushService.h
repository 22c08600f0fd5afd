#pragma once
// Stand-in for the push client library: takes the device token, the received
// pushes and the user's tags and alias, and records them. Nothing leaves the
// process; tests and the desktop host read the records and deliver pushes
// through the application delegate. Main thread only.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::services {

class PushService {
public:
    // resultCode 0 means the tags and alias were accepted.
    using TagsAliasCompletion = std::function<void(int resultCode, std::set<std::string> tags, std::string alias)>;

    static PushService& shared();

    // Replaces the user's tags and alias; an empty set and an empty alias clear
    // them. The completion runs later on the main queue (as the library answers
    // from its network thread), with the values that were stored.
    void setTagsAndAlias(std::set<std::string> tags, std::string alias, TagsAliasCompletion completion = {});
    void registerDeviceToken(const Bytes& token);
    void handleRemoteNotification(const Value& userInfo);

    // ---- Records (tests, host).
    const std::set<std::string>& tags() const { return tags_; }
    const std::string& alias() const { return alias_; }
    const Bytes& deviceToken() const { return deviceToken_; }
    const std::vector<Value>& handledNotifications() const { return handled_; }
    // How many times setTagsAndAlias was called.
    int tagsAliasCalls() const { return tagsAliasCalls_; }
    void reset();

private:
    PushService() = default;
    std::set<std::string> tags_;
    std::string alias_;
    Bytes deviceToken_;
    std::vector<Value> handled_;
    int tagsAliasCalls_ = 0;
};

}  // namespace platform::services
