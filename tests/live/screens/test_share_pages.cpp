/*
 * Drives the class-share page end to end on the screen fixture. A teacher session supplies the
 * managed classes, and the page is pushed for broadcast 160. The Done bar button is pressed first
 * with nothing chosen, then twice with two classes chosen. The server's request log must show one
 * share carrying classes 11,12 and the broadcast ID, after which the page closes itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "live/screens/ShareViewController.h"
#include "platform/foundation/Json.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "tests/live/screens/LiveScreensFixture.h"
#include "ui/ProgressHud.h"

namespace {

using platform::Value;

// Builds the broadcast reply by splicing the ID into the JSON text, so any integer ID yields a
// parseable record; the counts are fixed test values.
Value broadcast(std::int64_t id) {
    return platform::json::parse(R"({"LiveID":)" + std::to_string(id) +
                                 R"(,"Title":"王老师的直播间","CoverURL":"Upload/Head/live_cover_160.png",
                                     "PraiseCount":0,"FavoriteCount":0,"PublicShareCount":3,"PlayCount":12,
                                     "PublicSharePlayCount":3})");
}

class SharePagesTest : public LiveScreensFixture {
protected:
    // Pushes without animation and settles the driver so the page has loaded and laid out before
    // the test touches it.
    void push(std::shared_ptr<platform::ui::ViewController> page) {
        nav->pushViewController(std::move(page), false);
        driver->settle();
    }
};

TEST_F(SharePagesTest, ClassShareSendsTheChosenClassesOnce) {
    app::SharedManager::manager().setValues(session(kTeacher));
    auto share = live::ShareViewController::create();
    share->setItem(broadcast(160));
    push(share);
    auto done = share->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(done);
    done->sendAction();
    EXPECT_TRUE(driver->findByText("请选择要分享到的班级."));
    // The prompt shows through the HUD. Waiting for the HUD to hide, plus half a second more,
    // gives a wrongly started share request time to reach the server before the empty check.
    ASSERT_TRUE(until([&] { return !share->hud()->isShowing(); }));
    runFor(0.5);
    EXPECT_TRUE(server().requests("LiveApi/Client/Share").empty());
    driver->tapText("一年级一班");
    driver->tapText("一年级二班");
    EXPECT_EQ(share->classList().count(), 2u) << driver->dump();
    // The 0.2 s delay keeps the first share in flight when Done is pressed again at once, so a
    // single logged request shows the second press is ignored while sending.
    server().forceDelay("LiveApi/Client/Share", 0.2);
    done->sendAction();
    done->sendAction();
    ASSERT_TRUE(until([&] { return driver->findByText("分享成功.") != nullptr; }));
    auto sent = server().requests("LiveApi/Client/Share");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("UserGroupIDs"), "11,12");
    EXPECT_EQ(sent[0].field("LiveID"), "160");
    // The page closes itself a second later.
    EXPECT_TRUE(until([&] { return nav->topViewController() != share; }, 3));
}

}  // namespace
