/*
 * Holds the WeChat library's state in one main-thread singleton. It keeps the registered app id,
 * which is also the only URL scheme claimed, and the delegate of the last claimed URL or
 * setDelegate call, plus records of sends and URLs. responseURL builds a URL that handleOpenURL
 * turns back into a response with the same errCode.
 */
#include "platform/services/WeChatService.h"

#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Settings.h"
#include "platform/services/URLSchemeInternal.h"

namespace platform::services {

WeChatService& WeChatService::shared() {
    static WeChatService service;
    return service;
}

bool WeChatService::registerApp(const std::string& appId) {
    SF_DCHECK_ON_MAIN_THREAD();
    // An empty id is refused and leaves any earlier registration in place.
    if (appId.empty()) return false;
    appId_ = appId;
    return true;
}

bool WeChatService::isInstalled() const { return settings::boolean("WeChatInstalled", false); }

bool WeChatService::handleOpenURL(const std::string& url, std::weak_ptr<WeChatServiceDelegate> delegate) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!detail::schemeIs(url, appId_)) return false;
    handledURLs_.push_back(url);
    delegate_ = std::move(delegate);
    // A share's answer comes back as "<appId>://platformId=wechat?errCode=N".
    if (auto code = detail::intParameter(url, "errCode")) {
        // errCode must be a whole integer; with "errCode=x" the URL stays claimed but nothing is
        // delivered. Only errCode survives a round trip through responseURL, while errStr and type
        // stay default.
        WeChatResponse response;
        response.errCode = *code;
        deliverResponse(response);
    }
    return true;
}

bool WeChatService::sendReq(const WeChatSendMessageRequest& request) {
    SF_DCHECK_ON_MAIN_THREAD();
    // A refused request is not recorded.
    if (!isRegistered() || !isInstalled()) return false;
    sent_.push_back(request);
    return true;
}

std::string WeChatService::responseURL(const WeChatResponse& response) const {
    return appId_ + "://platformId=wechat?errCode=" + std::to_string(response.errCode);
}

void WeChatService::deliverResponse(const WeChatResponse& response) {
    SF_DCHECK_ON_MAIN_THREAD();
    // If the delegate is expired or absent, the response is dropped.
    if (auto d = delegate_.lock()) d->onWeChatResponse(response);
}

void WeChatService::reset() {
    appId_.clear();
    delegate_.reset();
    sent_.clear();
    handledURLs_.clear();
}

}  // namespace platform::services
