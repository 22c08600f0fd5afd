// The pages a broadcast and a post both open: the likers and statistics page
// and the share to QQ, QZone and WeChat, against the testbed's application server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/services/QQService.h"
#include "platform/services/WeChatService.h"
#include "platform/ui/AlertView.h"
#include "tests/core/ServerTestSupport.h"
#include "tests/ui/ServerPageFixture.h"
#include "ui/DrawnButtons.h"
#include "ui/PraiseDetailTableViewCell.h"
#include "ui/PraiseDetailViewController.h"
#include "ui/ProgressHud.h"
#include "ui/Share3rdPartViewController.h"
#include "ui/SharePayloads.h"

namespace {

using platform::Value;
namespace pui = platform::ui;

// Tests two pages that talk to the testbed's application server. The likers page shows who liked
// and who saved a broadcast or a post, together with its share and view counts. The share page
// sends content to QQ or WeChat and reports a completed share back to the server. The fixture's
// server records each request and can force a body, a result code or a dropped connection, and
// until() and runFor() wait for asynchronous work. A counted share raises PublicShareCount in the
// item Value itself, so a page given the same item later sees the new count.
Value broadcast(std::int64_t id) {
    return platform::json::parse(R"({"LiveID":)" + std::to_string(id) +
                                 R"(,"Title":"王老师的直播间","CoverURL":"Upload/Head/live_cover_160.png",
                                     "PraiseCount":0,"FavoriteCount":0,"PublicShareCount":3,"PlayCount":12,
                                     "PublicSharePlayCount":3})");
}

class SharePagesTest : public ServerPageFixture {
protected:
    // Builds the text of one likers row from the page's item and its two user lists: row 0 lists
    // likers, row 1 savers, row 2 shares and row 3 views.
    std::string rowText(int row) {
        return ui::PraiseDetailTableViewCell::contentForItem(likers_->item(), likers_->favoriteUsers(),
                                                             likers_->praiseUsers(), row)
            .string();
    }
    std::shared_ptr<ui::PraiseDetailViewController> likers_;
};

TEST(SharePayloads, ACountedShareCountsOnTheItem) {
    Value item = Value::dictionary();
    // On an empty dictionary the count starts from zero, so the first counted share gives 1.
    ui::applyPublicShare(item);
    EXPECT_EQ(app::integerForKey(item, "PublicShareCount"), 1);
}

TEST_F(SharePagesTest, LikersOfABroadcastWithoutLikesShowAtOnceAndAreStillAsked) {
    likers_ = ui::PraiseDetailViewController::create();
    likers_->setItem(broadcast(160));
    // Type 1 goes with a broadcast record and asks the LiveApi route by LiveID; the post test uses
    // type 0 and asks by PostID.
    likers_->setType(1);
    push(likers_);
    // With PraiseCount and FavoriteCount both 0 the page counts as loaded at once and shows the
    // empty texts, yet it still sends the request.
    EXPECT_TRUE(likers_->isLoaded());
    EXPECT_TRUE(driver->findByText("无点赞"));
    EXPECT_TRUE(driver->findByText("无收藏"));
    // The share row takes its number from the item's PublicShareCount of 3.
    EXPECT_EQ(rowText(2), "分享到\xEF\xBF\xBC\xEF\xBF\xBC 3 次");
    // A broadcast counts its plays: 3 of 12 through a share.
    EXPECT_EQ(rowText(3), "观看共 12次\r\n其中有 3 次通过分享观看，占比 25%");
    ASSERT_TRUE(until([&] { return server().requests("LiveApi/Client/GetFavoritePraiseUserList").size() == 1; }));
    auto sent = server().requests("LiveApi/Client/GetFavoritePraiseUserList")[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.field("LiveID"), "160");
    EXPECT_EQ(sent.field("ValidationUsername"), "parent");
}

TEST_F(SharePagesTest, LikerNamesStopAtAHundredAndRefusalsDoNotSignOut) {
    Value users = Value::array();
    // 150 names, so the cut after the hundredth name (u99) shows.
    for (int i = 0; i < 150; ++i) users.append(Value::dictionary({{"DisplayName", Value("u" + std::to_string(i))}}));
    Value reply =
        Value::dictionary({{"ResultCode", Value(200)}, {"PraiseUsers", users}, {"FavoriteUsers", Value::array()}});
    // Replaces the server's reply for this route, so the page receives these lists.
    server().forceBody("PostGetFavoritePraiseUserList", platform::json::serialize(reply), "application/json");
    likers_ = ui::PraiseDetailViewController::create();
    Value post = platform::json::parse(
        R"({"PostID":9,"PraiseCount":"150","FavoriteCount":2,"ViewCount":40,"PublicShareViewCount":10})");
    likers_->setItem(post);
    likers_->setType(0);
    push(likers_);
    // Non-zero counts make the page wait for the server's reply before it counts as loaded.
    EXPECT_FALSE(likers_->isLoaded());
    ASSERT_TRUE(until([&] { return likers_->isLoaded(); }));
    const std::string names = rowText(0);
    // The name list ends at u99 and is followed by the total from PraiseCount.
    EXPECT_NE(names.find("u99, 等 150 人觉得很赞"), std::string::npos);
    EXPECT_EQ(names.find("u100,"), std::string::npos);
    // The saver list is empty, so the row shows only FavoriteCount's 2.
    EXPECT_EQ(rowText(1), " 等 2 人已经收藏");
    // 10 of 40 views came through a share, which gives 25%.
    EXPECT_NE(rowText(3).find("占比 25%"), std::string::npos);
    EXPECT_EQ(server().requests("PostGetFavoritePraiseUserList")[0].field("PostID"), "9");

    servertest::NotificationLog logout(app::LoginViewControllerLogoutNotification);
    // Result code 10000 shows the server's message without posting the logout notification.
    server().forceResultCode("PostGetFavoritePraiseUserList", 10000, "请重新登录");
    likers_->viewWillAppear(false);
    EXPECT_TRUE(until([&] { return driver->findByText("请重新登录") != nullptr; }));
    EXPECT_TRUE(logout.objects().empty());
    // A dropped connection shows the failure text, and it is still on screen 2.5 seconds later.
    server().forceDrop("PostGetFavoritePraiseUserList");
    likers_->viewWillAppear(false);
    EXPECT_TRUE(until([&] { return driver->findByText("获取信息失败") != nullptr; }));
    runFor(2.5);
    EXPECT_TRUE(driver->findByText("获取信息失败"));  // it stays
}

TEST_F(SharePagesTest, QQAndWeChatSharesSendTheirPayloadsAndCountOnceEach) {
    // Both apps are marked installed; the next test leaves them unmarked and gets alerts instead.
    platform::settings::set("QQInstalled", "true");
    platform::settings::set("WeChatInstalled", "true");
    platform::services::QQService::shared().createOAuth("1104810853", {});
    platform::services::WeChatService::shared().registerApp("wx0123456789abcdef");
    Value item = broadcast(160);
    // 29 letters, then an emoji and more text; the QQ title keeps only the 29 letters.
    item.set("Title", Value(std::string(29, 'a').append("😀 and more")));
    auto share = ui::Share3rdPartViewController::create();
    share->setShare3rdPartType(1);
    share->setItem(item);
    push(share);
    EXPECT_FALSE(share->submitButton()->isHidden());

    // A report with no share of this page behind it counts nothing.
    platform::NotificationCenter::defaultCenter().post(ui::kDidShare3rdPartNotification);
    runFor(0.2);
    EXPECT_TRUE(server().requests("LiveApi/Client/PublicShareSuccess").empty());

    share->actionShareToQQ();
    const auto& qq = platform::services::QQService::shared().sentRequests();
    ASSERT_EQ(qq.size(), 1u);
    EXPECT_FALSE(qq[0].toQZone);
    // The link points at the server's PublicShare page for LiveID 160, and the relative cover path
    // is put under AppServerBase.
    EXPECT_EQ(qq[0].request.content.url, app::AppServerBase() + "/LiveApi/Client/PublicShare?LiveID=160");
    EXPECT_EQ(qq[0].request.content.title, std::string(29, 'a'));
    EXPECT_EQ(qq[0].request.content.description, "直播正能量");
    EXPECT_EQ(qq[0].request.content.previewImageURL, app::AppServerBase() + "/Upload/Head/live_cover_160.png");
    EXPECT_TRUE(qq[0].request.content.previewImageData.empty());
    // This report follows a real send, so it is counted once.
    platform::NotificationCenter::defaultCenter().post(ui::kDidShare3rdPartNotification);
    // A second report of the same share is not counted again.
    platform::NotificationCenter::defaultCenter().post(ui::kDidShare3rdPartNotification);
    // After the counted share the page leaves the navigation stack.
    ASSERT_TRUE(until([&] { return nav->topViewController() != share; }));
    EXPECT_EQ(server().requests("LiveApi/Client/PublicShareSuccess").size(), 1u);
    // The item's count goes from 3 to 4, and the WeChat page below is given this same item.
    EXPECT_EQ(app::integerForKey(item, "PublicShareCount"), 4);

    auto wechatPage = ui::Share3rdPartViewController::create();
    wechatPage->setShare3rdPartType(1);
    wechatPage->setItem(item);
    push(wechatPage);
    wechatPage->actionShareToWeixinGroup();
    const auto& wx = platform::services::WeChatService::shared().sentRequests();
    ASSERT_EQ(wx.size(), 1u);
    // The group action sends with scene 1 and a web page, not plain text.
    EXPECT_EQ(wx[0].scene, 1);
    EXPECT_FALSE(wx[0].bText);
    EXPECT_EQ(wx[0].message.mediaObject.webpageUrl, app::AppServerBase() + "/LiveApi/Client/PublicShare?LiveID=160");
    ASSERT_GT(wx[0].message.thumbData.size(), 8u);  // the logo, a PNG
    // Byte 1 of a PNG signature is 'P', which shows the thumbnail is a PNG image.
    EXPECT_EQ(wx[0].message.thumbData[1], 'P');
    platform::NotificationCenter::defaultCenter().post(ui::kDidShare3rdPartNotification);
    ASSERT_TRUE(until([&] { return nav->topViewController() != wechatPage; }));
    // The second page's share is counted too: two success requests and a count of 5.
    EXPECT_EQ(server().requests("LiveApi/Client/PublicShareSuccess").size(), 2u);
    EXPECT_EQ(app::integerForKey(item, "PublicShareCount"), 5);
}

TEST_F(SharePagesTest, NotInstalledAndRefusedHandOversAlert) {
    auto share = ui::Share3rdPartViewController::create();
    share->setShare3rdPartType(0);
    share->setItem(platform::json::parse(R"({"PostID":5,"Title":"春游"})"));
    push(share);
    // Without the installed settings the submit button is hidden and both share actions alert
    // instead of sending.
    EXPECT_TRUE(share->submitButton()->isHidden());
    share->actionShareToQQ();
    ASSERT_TRUE(pui::AlertView::visibleAlert());
    EXPECT_EQ(pui::AlertView::visibleAlert()->message(), "未安装手机QQ客户端，\n请安装后重试.");
    pui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
    share->actionShareToWeixin();
    ASSERT_TRUE(pui::AlertView::visibleAlert());
    EXPECT_EQ(pui::AlertView::visibleAlert()->message(), "未安装微信客户端，\n请安装后重试.");
    pui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
    // Result codes 0 and 7 show no alert, and 10000 shows the QZone plain-text message.
    for (int code : {0, 7}) {
        share->handleSendResult(code);
        EXPECT_FALSE(pui::AlertView::visibleAlert()) << code;
    }
    share->handleSendResult(10000);
    ASSERT_TRUE(pui::AlertView::visibleAlert());
    EXPECT_EQ(pui::AlertView::visibleAlert()->title(), "Error");
    EXPECT_EQ(pui::AlertView::visibleAlert()->message(), "空间分享不支持纯文本分享，请使用图文分享");
    pui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
    // No share is left waiting for a report after these failures.
    EXPECT_EQ(share->pendingShares(), 0);
}

}  // namespace
