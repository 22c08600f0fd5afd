#pragma once
// Stand-in for the QQ client library: the sign-in object made with the app id,
// the QQ interface's URL hand-back and share requests (to a friend or to QZone),
// the installed check, and share responses delivered by tests or the host.
// Main thread only.
//
// Installed: the setting "QQInstalled" (default false, as on a desktop).

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::services {

struct QQNewsObject {
    std::string url;
    std::string title;
    std::string description;
    Bytes previewImageData;       // either the data
    std::string previewImageURL;  // or an address
};

struct QQSendMessageRequest {
    QQNewsObject content;
};

// The library's send results.
enum QQSendResult : int {
    kQQSendSent = 0,
    kQQSendFailed = -1,
    kQQSendNotInstalled = 1,
    kQQSendApiNotSupported = 2,
    kQQSendMessageTypeInvalid = 3,
    kQQSendMessageContentNull = 4,
    kQQSendMessageContentInvalid = 5,
    kQQSendAppNotRegistered = 6,
    kQQSendQZoneNotSupportText = 10000,
    kQQSendQZoneNotSupportImage = 10001,
};

struct QQResponse {
    std::string result;  // "0" success
    std::string errorDescription;
    int type = 0;
};

// The QQ interface's and the sign-in object's delegate messages; all optional.
class QQServiceDelegate {
public:
    virtual ~QQServiceDelegate() = default;
    virtual void onQQRequest(const Value& request) {}
    virtual void onQQResponse(const QQResponse& response) {}
    virtual void isOnlineResponse(const Value& response) {}
    virtual void tencentDidLogin() {}
    virtual void tencentDidNotLogin(bool cancelled) {}
    virtual void tencentDidNotNetWork() {}
};

class QQService {
public:
    static QQService& shared();

    // Creates the sign-in object (kept for the process) under the app id.
    void createOAuth(const std::string& appId, std::weak_ptr<QQServiceDelegate> delegate);
    const std::string& appId() const { return appId_; }
    bool hasOAuth() const { return !appId_.empty(); }
    bool isQQInstalled() const;

    // The QQ interface claims "QQ" + the app id as eight upper-case hex digits;
    // the sign-in object claims "tencent" + the app id. Schemes compare without case.
    bool handleOpenURL(const std::string& url, std::weak_ptr<QQServiceDelegate> delegate);
    bool oauthHandleOpenURL(const std::string& url);
    std::string interfaceScheme() const;
    std::string oauthScheme() const;

    // A send result code; recorded when kQQSendSent.
    int sendReq(const QQSendMessageRequest& request);
    int sendReqToQZone(const QQSendMessageRequest& request);

    // ---- Records and delivery (tests, host).
    struct Sent {
        QQSendMessageRequest request;
        bool toQZone = false;
    };
    const std::vector<Sent>& sentRequests() const { return sent_; }
    const std::vector<std::string>& handledURLs() const { return handledURLs_; }
    // To the delegate of the last claimed URL, else the sign-in object's.
    void deliverResponse(const QQResponse& response);
    void reset();

private:
    QQService() = default;
    int send(const QQSendMessageRequest& request, bool toQZone);
    std::string appId_;
    std::weak_ptr<QQServiceDelegate> oauthDelegate_;
    std::weak_ptr<QQServiceDelegate> interfaceDelegate_;
    std::vector<Sent> sent_;
    std::vector<std::string> handledURLs_;
};

}  // namespace platform::services
