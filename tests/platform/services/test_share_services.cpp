// The QQ, WeChat and Weibo stand-ins: who claims a URL handed back, share
// requests and their responses.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Settings.h"
#include "platform/services/QQService.h"
#include "platform/services/URLScheme.h"
#include "platform/services/WeChatService.h"
#include "platform/services/WeiboService.h"

namespace ps = platform::services;

namespace {

// Implements only the WeChat and QQ callbacks, appending the error code or result string in
// arrival order; it is also passed to the Weibo service as a delegate but has no Weibo method of
// its own.
struct Recorder : ps::WeChatServiceDelegate, ps::QQServiceDelegate, ps::WeiboServiceDelegate {
    std::vector<int> weChatCodes;
    std::vector<std::string> qqResults;
    void onWeChatResponse(const ps::WeChatResponse& r) override { weChatCodes.push_back(r.errCode); }
    void onQQResponse(const ps::QQResponse& r) override { qqResults.push_back(r.result); }
};

class ShareServicesTest : public ::testing::Test {
protected:
    // Every shared service and the settings are reset before registering, so install flags,
    // registrations and sent requests from an earlier test cannot leak in. The IDs registered here
    // are the ones the URL cases below are built from.
    void SetUp() override {
        platform::settings::reset();
        ps::QQService::shared().reset();
        ps::WeChatService::shared().reset();
        ps::WeiboService::shared().reset();
        // The recorder given here is the delegate that QQ responses reach, both from URLs and from
        // deliverResponse.
        ps::QQService::shared().createOAuth("5820917364", recorder);
        ps::WeChatService::shared().registerApp("wxc07d3e94f1b6a25e");
        ps::WeiboService::shared().registerApp("615907193");
    }
    // Resets again so later tests in the same binary start without these registrations or the
    // installed flags.
    void TearDown() override {
        platform::settings::reset();
        ps::QQService::shared().reset();
        ps::WeChatService::shared().reset();
        ps::WeiboService::shared().reset();
    }
    // Hands the URL to each library as the app delegate does; answers who claimed it.
    std::string claimant(const std::string& url) {
        // Every handler is asked, with no early return, so a URL taken by two handlers would show
        // as a joined string such as "qqqqauth", and an empty string means nobody took it. A
        // handler that claims a URL may also pass a response to the recorder.
        std::string who;
        if (ps::QQService::shared().handleOpenURL(url, recorder)) who += "qq";
        if (ps::QQService::shared().oauthHandleOpenURL(url)) who += "qqauth";
        if (ps::WeChatService::shared().handleOpenURL(url, recorder)) who += "wechat";
        if (ps::WeiboService::shared().handleOpenURL(url, recorder)) who += "weibo";
        return who;
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(ShareServicesTest, EachUrlGoesOnlyToTheLibraryOfItsScheme) {
    // The QQ share scheme differs from the app ID it was registered with; the case table below
    // uses it in lower case against this upper-case form, so scheme matching ignores case.
    EXPECT_EQ(ps::QQService::shared().interfaceScheme(), "QQ15AF42674");
    struct Case {
        const char* url;
        const char* who;
    } cases[] = {
        {"wxc07d3e94f1b6a25e://platformId=wechat?errCode=0", "wechat"},
        {"WXC07D3E94F1B6A25E://oauth?code=1", "wechat"},
        {"tencent5820917364://qzapp/mqzone/0", "qqauth"},
        {"qq15af42674://response_from_qq?result=0", "qq"},
        {"wb615907193://response?id=1", "weibo"},
        // Look-alikes and garbage reach nobody.
        {"wxc07d3e94f1b6a25e.evil://x", ""},
        {"xwxc07d3e94f1b6a25e://x", ""},
        {"wb6159071930://x", ""},
        {"tencent://x", ""},
        {"http://wxc07d3e94f1b6a25e/", ""},
        {"wxc07d3e94f1b6a25e", ""},
        {"", ""},
        {"://wb615907193", ""},
    };
    // A scheme must equal a registered one in full: extra characters before or after the ID, a
    // bare prefix without the ID, the ID only in the host, no colon at all, or an empty scheme are
    // all refused. The URL is streamed so a failure names its case.
    for (const auto& c : cases) EXPECT_EQ(claimant(c.url), c.who) << c.url;
}

TEST_F(ShareServicesTest, NothingIsClaimedBeforeRegistration) {
    // Undoing SetUp's registration leaves no app IDs, so URLs that are claimed in the previous
    // test are refused here and no response is delivered.
    ps::QQService::shared().reset();
    ps::WeChatService::shared().reset();
    ps::WeiboService::shared().reset();
    EXPECT_EQ(claimant("wxc07d3e94f1b6a25e://x?errCode=0"), "");
    EXPECT_EQ(claimant("tencent5820917364://x"), "");
    EXPECT_EQ(claimant("wb615907193://x"), "");
    EXPECT_TRUE(recorder->weChatCodes.empty());
}

TEST_F(ShareServicesTest, ResponsesCarriedByUrlsReachTheDelegate) {
    // Only the first two URLs produce responses: "12abc" has trailing text after the digits and
    // 99999999999999 does not fit in an int, so both are dropped rather than delivered as a
    // partial or truncated code.
    claimant("wxc07d3e94f1b6a25e://platformId=wechat?errCode=-2");
    claimant("wxc07d3e94f1b6a25e://platformId=wechat?errCode=0");
    claimant("wxc07d3e94f1b6a25e://platformId=wechat?errCode=12abc");  // not a number: no response
    claimant("wxc07d3e94f1b6a25e://platformId=wechat?errCode=99999999999999");
    // The scheme is upper case and result is read from a query with more than one parameter.
    claimant("QQ15AF42674://response_from_qq?source=qq&result=0");
    EXPECT_EQ(recorder->weChatCodes, (std::vector<int>{-2, 0}));
    EXPECT_EQ(recorder->qqResults, (std::vector<std::string>{"0"}));
    // responseURL writes the same shape that handleOpenURL reads, with the registered ID as the
    // scheme; a response with code 0 becomes errCode=0.
    EXPECT_EQ(ps::WeChatService::shared().responseURL({0, "", 0}), "wxc07d3e94f1b6a25e://platformId=wechat?errCode=0");
}

TEST_F(ShareServicesTest, WeChatSendsOnlyWhenInstalled) {
    ps::WeChatSendMessageRequest req;
    req.message.title = "标题 & more";
    req.message.mediaObject.webpageUrl = "http://127.0.0.1/x";
    // The install flag comes from settings, which SetUp cleared; without it sendReq fails and
    // nothing is recorded.
    EXPECT_FALSE(ps::WeChatService::shared().sendReq(req));
    EXPECT_TRUE(ps::WeChatService::shared().sentRequests().empty());

    platform::settings::set("WeChatInstalled", true);
    EXPECT_TRUE(ps::WeChatService::shared().sendReq(req));
    ASSERT_EQ(ps::WeChatService::shared().sentRequests().size(), 1u);
    // The title, with non-ASCII text and an ampersand, must come back unchanged in the recorded
    // request.
    EXPECT_EQ(ps::WeChatService::shared().sentRequests()[0].message.title, "标题 & more");

    // Settings are not touched by the service reset, so this shows registration is needed as well
    // as installation.
    ps::WeChatService::shared().reset();  // installed, but not registered
    EXPECT_FALSE(ps::WeChatService::shared().sendReq(req));
}

TEST_F(ShareServicesTest, QQSendResults) {
    ps::QQSendMessageRequest req;
    req.content.url = "http://127.0.0.1/post/1";
    EXPECT_FALSE(ps::QQService::shared().isQQInstalled());
    // QQ reports why a send failed instead of returning a bool; with nothing installed this result
    // comes before any check of the content.
    EXPECT_EQ(ps::QQService::shared().sendReq(req), ps::kQQSendNotInstalled);

    platform::settings::set("QQInstalled", true);
    EXPECT_EQ(ps::QQService::shared().sendReq(req), ps::kQQSendSent);
    EXPECT_EQ(ps::QQService::shared().sendReqToQZone(req), ps::kQQSendSent);
    // A request with empty content gets its own result and is not recorded, which is why only two
    // requests are stored.
    EXPECT_EQ(ps::QQService::shared().sendReq(ps::QQSendMessageRequest{}), ps::kQQSendMessageContentInvalid);
    ASSERT_EQ(ps::QQService::shared().sentRequests().size(), 2u);
    EXPECT_FALSE(ps::QQService::shared().sentRequests()[0].toQZone);
    EXPECT_TRUE(ps::QQService::shared().sentRequests()[1].toQZone);

    ps::QQService::shared().reset();
    EXPECT_EQ(ps::QQService::shared().sendReq(req), ps::kQQSendAppNotRegistered);
}

TEST_F(ShareServicesTest, DirectDeliveryAndGoneDelegates) {
    // deliverResponse skips URL parsing. QQ already has the recorder from createOAuth, while
    // WeChat needs setDelegate because registerApp takes no delegate.
    ps::QQService::shared().deliverResponse({"0", "", 0});
    ps::WeChatService::shared().setDelegate(recorder);
    ps::WeChatService::shared().deliverResponse({0, "", 0});
    EXPECT_EQ(recorder->qqResults.size(), 1u);
    EXPECT_EQ(recorder->weChatCodes.size(), 1u);
    // The two deliveries after this have no assertion; the test only needs them to complete.
    recorder.reset();  // a delegate that went away hears nothing and breaks nothing
    ps::QQService::shared().deliverResponse({"0", "", 0});
    ps::WeChatService::shared().deliverResponse({0, "", 0});
}

// The scheme is the text before the first colon, lower-cased; it must start with a letter and may
// contain letters, digits, '+', '.' and '-', otherwise the result is empty.
TEST(URLScheme, ReadsTheSchemeInLowerCase) {
    EXPECT_EQ(ps::urlScheme("WB123://x"), "wb123");
    EXPECT_EQ(ps::urlScheme("a+b.c-d:rest"), "a+b.c-d");
    EXPECT_EQ(ps::urlScheme("1abc://x"), "");
    EXPECT_EQ(ps::urlScheme("no scheme"), "");
    EXPECT_EQ(ps::urlScheme(":x"), "");
}

}  // namespace
