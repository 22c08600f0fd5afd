#pragma once
// Stand-in for the WeChat client library: app registration, URL hand-back, share
// requests (recorded) and their responses (delivered by tests or the host to the
// delegate given with the URL hand-back, else to the registration's delegate).
// Main thread only.
//
// Installed: the setting "WeChatInstalled" (default false, as on a desktop).

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::services {

struct WeChatWebpageObject {
    std::string webpageUrl;
};

struct WeChatMediaMessage {
    std::string title;
    std::string description;
    Bytes thumbData;
    WeChatWebpageObject mediaObject;
};

struct WeChatSendMessageRequest {
    bool bText = false;
    std::string text;            // when bText
    WeChatMediaMessage message;  // when !bText
    int scene = 0;               // 0 chat, 1 timeline, 2 favourites
};

struct WeChatResponse {
    int errCode = 0;  // 0 success, -2 cancelled by the user
    std::string errStr;
    int type = 0;
};

class WeChatServiceDelegate {
public:
    virtual ~WeChatServiceDelegate() = default;
    virtual void onWeChatRequest(const Value& request) {}
    virtual void onWeChatResponse(const WeChatResponse& response) {}
};

class WeChatService {
public:
    static WeChatService& shared();

    bool registerApp(const std::string& appId);
    const std::string& appId() const { return appId_; }
    bool isRegistered() const { return !appId_.empty(); }
    bool isInstalled() const;

    // Claims (answers true for) URLs whose scheme is the registered app id; the
    // delegate then hears the response such a URL carries (see deliverResponse).
    bool handleOpenURL(const std::string& url, std::weak_ptr<WeChatServiceDelegate> delegate);
    // False when WeChat is not installed or the app is not registered; else recorded.
    bool sendReq(const WeChatSendMessageRequest& request);

    // ---- Records and delivery (tests, host).
    const std::vector<WeChatSendMessageRequest>& sentRequests() const { return sent_; }
    const std::vector<std::string>& handledURLs() const { return handledURLs_; }
    // The WeChat app answers: the URL the app would open, "<appId>://platformId=wechat?errCode=N".
    std::string responseURL(const WeChatResponse& response) const;
    // Hands the response straight to the last delegate given with a claimed URL
    // or set here.
    void setDelegate(std::weak_ptr<WeChatServiceDelegate> delegate) { delegate_ = std::move(delegate); }
    void deliverResponse(const WeChatResponse& response);
    void reset();

private:
    WeChatService() = default;
    std::string appId_;
    std::weak_ptr<WeChatServiceDelegate> delegate_;
    std::vector<WeChatSendMessageRequest> sent_;
    std::vector<std::string> handledURLs_;
};

}  // namespace platform::services
