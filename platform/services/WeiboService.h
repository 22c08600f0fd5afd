#pragma once
// Stand-in for the Weibo client library: debug mode, app registration and URL
// hand-back (scheme "wb" + the app key), recorded. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::services {

class WeiboServiceDelegate {
public:
    virtual ~WeiboServiceDelegate() = default;
    virtual void didReceiveWeiboRequest(const Value& request) {}
    virtual void didReceiveWeiboResponse(const Value& response) {}
};

class WeiboService {
public:
    static WeiboService& shared();

    void enableDebugMode(bool enabled) { debugMode_ = enabled; }
    bool debugMode() const { return debugMode_; }
    bool registerApp(const std::string& appKey);
    const std::string& appKey() const { return appKey_; }
    std::string scheme() const;

    bool handleOpenURL(const std::string& url, std::weak_ptr<WeiboServiceDelegate> delegate);

    const std::vector<std::string>& handledURLs() const { return handledURLs_; }
    void reset();

private:
    WeiboService() = default;
    bool debugMode_ = false;
    std::string appKey_;
    std::weak_ptr<WeiboServiceDelegate> delegate_;
    std::vector<std::string> handledURLs_;
};

}  // namespace platform::services
