/*
 * Keeps the Weibo library's state in one main-thread singleton: the debug flag, the app key, the
 * delegate of the last claimed URL and the claimed URLs. URLs are only recorded; no response is
 * delivered from here.
 */
#include "platform/services/WeiboService.h"

#include "platform/dispatch/SequenceChecker.h"
#include "platform/services/URLSchemeInternal.h"

namespace platform::services {

WeiboService& WeiboService::shared() {
    static WeiboService service;
    return service;
}

bool WeiboService::registerApp(const std::string& appKey) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (appKey.empty()) return false;
    appKey_ = appKey;
    return true;
}

// Without a key the scheme is empty, which schemeIs never matches, so nothing is claimed before
// registration.
std::string WeiboService::scheme() const { return appKey_.empty() ? std::string() : "wb" + appKey_; }

bool WeiboService::handleOpenURL(const std::string& url, std::weak_ptr<WeiboServiceDelegate> delegate) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!detail::schemeIs(url, scheme())) return false;
    handledURLs_.push_back(url);
    delegate_ = std::move(delegate);
    return true;
}

void WeiboService::reset() {
    // Debug mode is turned off as well.
    debugMode_ = false;
    appKey_.clear();
    delegate_.reset();
    handledURLs_.clear();
}

}  // namespace platform::services
