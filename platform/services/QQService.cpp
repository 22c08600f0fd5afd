/*
 * Keeps the QQ library's state in one main-thread singleton. createOAuth stores the app id and the
 * sign-in delegate; both URL schemes are derived from that id, and sending needs it. handleOpenURL
 * claims interface-scheme URLs, keeps the delegate passed with them and turns a "result" parameter
 * into a response. deliverResponse sends that response to the kept delegate, or else to the
 * sign-in one. Sends and claimed URLs are only recorded, and reset clears all of it.
 */
#include "platform/services/QQService.h"

#include <charconv>
#include <cstdio>

#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Settings.h"
#include "platform/services/URLSchemeInternal.h"

namespace platform::services {

QQService& QQService::shared() {
    static QQService service;
    return service;
}

void QQService::createOAuth(const std::string& appId, std::weak_ptr<QQServiceDelegate> delegate) {
    SF_DCHECK_ON_MAIN_THREAD();
    appId_ = appId;
    oauthDelegate_ = std::move(delegate);
}

bool QQService::isQQInstalled() const { return settings::boolean("QQInstalled", false); }

std::string QQService::interfaceScheme() const {
    // Only an id made wholly of decimal digits yields a scheme; an empty, partly numeric or
    // out-of-range id gives an empty string, which schemeIs never matches. The hex is padded to at
    // least eight digits, so id "255" gives "QQ000000FF".
    unsigned long long id = 0;
    auto [end, ec] = std::from_chars(appId_.data(), appId_.data() + appId_.size(), id);
    if (appId_.empty() || ec != std::errc() || end != appId_.data() + appId_.size()) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "QQ%08llX", id);
    return buf;
}

std::string QQService::oauthScheme() const { return appId_.empty() ? std::string() : "tencent" + appId_; }

bool QQService::handleOpenURL(const std::string& url, std::weak_ptr<QQServiceDelegate> delegate) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!detail::schemeIs(url, interfaceScheme())) return false;
    handledURLs_.push_back(url);
    interfaceDelegate_ = std::move(delegate);
    // A share's answer: "QQ<hex id>://response_from_qq?result=N".
    if (auto result = detail::urlParameter(url, "result")) {
        // A "result" with no "=" still delivers a response whose result is empty. A URL without
        // the parameter is claimed and its delegate kept, but nothing is delivered.
        QQResponse response;
        response.result = *result;
        deliverResponse(response);
    }
    return true;
}

bool QQService::oauthHandleOpenURL(const std::string& url) {
    // The sign-in scheme is claimed only to record the URL; no delegate is kept and no response
    // delivered.
    if (!detail::schemeIs(url, oauthScheme())) return false;
    handledURLs_.push_back(url);
    return true;
}

int QQService::sendReq(const QQSendMessageRequest& request) { return send(request, false); }

int QQService::sendReqToQZone(const QQSendMessageRequest& request) { return send(request, true); }

int QQService::send(const QQSendMessageRequest& request, bool toQZone) {
    SF_DCHECK_ON_MAIN_THREAD();
    // The installed check comes first, so an unregistered app on a host without QQ gets
    // kQQSendNotInstalled. A request that fails any check is not recorded.
    if (!isQQInstalled()) return kQQSendNotInstalled;
    if (!hasOAuth()) return kQQSendAppNotRegistered;
    if (request.content.url.empty()) return kQQSendMessageContentInvalid;
    sent_.push_back({request, toQZone});
    return kQQSendSent;
}

void QQService::deliverResponse(const QQResponse& response) {
    SF_DCHECK_ON_MAIN_THREAD();
    auto d = interfaceDelegate_.lock();
    // An expired or unset interface delegate falls back to the sign-in delegate; if both are gone
    // the response is dropped.
    if (!d) d = oauthDelegate_.lock();
    if (d) d->onQQResponse(response);
}

void QQService::reset() {
    appId_.clear();
    oauthDelegate_.reset();
    interfaceDelegate_.reset();
    sent_.clear();
    handledURLs_.clear();
}

}  // namespace platform::services
