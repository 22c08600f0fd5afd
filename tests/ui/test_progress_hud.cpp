/*
 * Tests the progress overlay on a host view in a test window, driven by simulated time: timed text
 * messages and their delays, a spinner taking over from an earlier timed message, the panel's
 * layout around its content, the tint and hide delegate of owned overlays, and the icon and dimmed
 * messages shown through class helpers. Owned overlays stay in their host after hiding, while
 * helper-shown ones remove themselves once faded.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/ScreenFixture.h"
#include "ui/ProgressHud.h"

namespace {

using namespace platform::ui;
using ::ui::ProgressHud;
using ::ui::ProgressHudMode;

// The host spans the window below a 64-point top band, so its own centre is at 160, 252.
class ProgressHudTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        host = add(View::create({0, 64, 320, 504}));
    }
    void TearDown() override {
        // Advancing five seconds lets any pending hide or fade run before the host is released.
        driver->advance(5);
        host.reset();
        ScreenFixture::TearDown();
    }
    // An overlay in the host with no delegate and no tint.
    std::shared_ptr<ProgressHud> ownedHud() { return ProgressHud::initWithView(host, {}, false); }

    std::shared_ptr<View> host;
};

// One way to show a timed message, with the delay after which it must be gone.
struct TimedCase {
    const char* name;
    double delay;
    std::function<void(ProgressHud&)> run;
};

TEST_F(ProgressHudTest, TimedMessagesHideAfterTheirDelayAndNotBefore) {
    const TimedCase cases[] = {
        {"showMsgThenHide", 1.0, [](ProgressHud& h) { h.showMsgThenHide("已保存"); }},
        {"showMsgThenHide1", 1.0, [](ProgressHud& h) { h.showMsgThenHide1("已保存"); }},
        {"showMsgThenHide1 unanimated", 1.0, [](ProgressHud& h) { h.showMsgThenHide1("已保存", false); }},
        {"showMsgThenHide2", 2.0, [](ProgressHud& h) { h.showMsgThenHide2("已保存"); }},
        {"showMsgThenHide delay", 3.5, [](ProgressHud& h) { h.showMsgThenHide("已保存", 3.5); }},
        {"hideMsgDelay1", 1.0,
         [](ProgressHud& h) {
             h.showMsg("已保存");
             h.hideMsgDelay1();
         }},
        {"hideMsgDelay2", 2.0,
         [](ProgressHud& h) {
             h.showMsg("已保存");
             h.hideMsgDelay2(false);
         }},
        {"hideMsgDelay", 0.5,
         [](ProgressHud& h) {
             h.showMsg("已保存");
             h.hideMsgDelay(0.5, true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hud = ownedHud();
        c.run(*hud);
        driver->settle();
        EXPECT_EQ(hud->mode(), ProgressHudMode::Text);
        driver->advance(c.delay - 0.01);
        ASSERT_TRUE(driver->findByText("已保存")) << "gone before its delay";
        EXPECT_TRUE(driver->isVisible(*hud));
        driver->advance(0.02);
        EXPECT_FALSE(driver->findByText("已保存")) << "still shown after its delay";
        driver->advance(ProgressHud::kFadeDuration);
        EXPECT_TRUE(hud->isHidden());
        // An owned overlay stays in its host for the next message.
        EXPECT_EQ(hud->superview(), host);
        // Taking it out leaves the next case's overlay alone in the host.
        hud->removeFromSuperview();
    }
}

// A spinner shown 0.5 s into a one-second message clears the text, and three more seconds later it
// is still visible, so the earlier timer no longer applies.
TEST_F(ProgressHudTest, SpinnerReplacesTextAndOutlivesTheEarlierTimer) {
    auto hud = ownedHud();
    hud->showMsgThenHide("网络错误");
    driver->advance(0.5);
    hud->showIndeterminate();
    driver->settle();
    EXPECT_EQ(hud->mode(), ProgressHudMode::Indeterminate);
    EXPECT_EQ(hud->labelText(), "");
    EXPECT_FALSE(driver->findByText("网络错误"));
    ASSERT_TRUE(driver->isVisible(*hud->indicator()));
    EXPECT_TRUE(hud->indicator()->isAnimating());
    // The replaced message's hide must not cut the spinner short.
    driver->advance(3);
    EXPECT_TRUE(driver->isVisible(*hud));
    hud->hideMsg(false);
    EXPECT_TRUE(hud->isHidden());
}

// The panel is the label plus kMargin on every side, centred at 160, 252 in the 320 by 504 host;
// with a spinner, the label sits kPadding below it and both share a vertical centre line.
TEST_F(ProgressHudTest, PanelHugsItsContentCentredInTheHost) {
    auto hud = ownedHud();
    hud->showMsg("正在加载...", false);
    driver->settle();
    const Rect panel = hud->panelFrame();
    const Rect label = hud->label()->frame();
    EXPECT_DOUBLE_EQ(panel.size.width, label.size.width + 2 * ProgressHud::kMargin);
    EXPECT_DOUBLE_EQ(panel.size.height, label.size.height + 2 * ProgressHud::kMargin);
    EXPECT_DOUBLE_EQ(panel.origin.x + panel.size.width / 2, 160);
    EXPECT_DOUBLE_EQ(panel.origin.y + panel.size.height / 2, 252);
    EXPECT_DOUBLE_EQ(hud->frame().size.height, 504);
    EXPECT_FALSE(driver->isVisible(*hud->indicator()));

    hud->showIndeterminateWithMsg("请稍候", false);
    driver->settle();
    const Rect spinner = hud->indicator()->frame();
    const Rect text = hud->label()->frame();
    EXPECT_DOUBLE_EQ(spinner.origin.y, hud->panelFrame().origin.y + ProgressHud::kMargin);
    EXPECT_DOUBLE_EQ(text.origin.y, spinner.origin.y + spinner.size.height + ProgressHud::kPadding);
    EXPECT_DOUBLE_EQ(spinner.origin.x + spinner.size.width / 2, text.origin.x + text.size.width / 2);
    EXPECT_EQ(driver->textOf(*hud->label()), "请稍候");
}

// Without tint no colour is set; with tint it is white at 59/255 and half alpha, compared with a
// tolerance. The delegate hears only after the fade, not on hideMsg.
TEST_F(ProgressHudTest, OwnedOverlayColourAndDelegate) {
    struct Delegate : ::ui::ProgressHudDelegate {
        int hidden = 0;
        void hudWasHidden(ProgressHud&) override { ++hidden; }
    };
    auto delegate = std::make_shared<Delegate>();
    auto plain = ProgressHud::initWithView(host, delegate, false);
    EXPECT_FALSE(plain->color().has_value());
    EXPECT_EQ(plain->superview(), host);
    EXPECT_FALSE(driver->isVisible(*plain));

    auto tinted = ProgressHud::initWithView(host, delegate, true);
    ASSERT_TRUE(tinted->color().has_value());
    EXPECT_TRUE(tinted->color()->nearlyEquals(Color::fromWhite(59 / 255.0, 0.5)));

    tinted->showMsg("提交中");
    tinted->hideMsg();
    EXPECT_EQ(delegate->hidden, 0);  // still fading
    driver->advance(ProgressHud::kFadeDuration + 0.01);
    EXPECT_EQ(delegate->hidden, 1);
    EXPECT_TRUE(tinted->isHidden());
}

TEST_F(ProgressHudTest, IconMessageOnTheKeyWindowRemovesItselfAfterPointSeven) {
    // With no view given, the overlay goes on the key window; it shows an icon, hides at 0.7 s and
    // removes itself after the fade, unlike an owned overlay.
    auto hud = ProgressHud::showSuccess("保存成功", nullptr);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->superview(), std::static_pointer_cast<View>(window));
    EXPECT_EQ(hud->mode(), ProgressHudMode::CustomView);
    auto icon = std::dynamic_pointer_cast<ImageView>(hud->customView());
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->image().isNull()) << "success.png missing from the overlay's bundle";
    driver->advance(0.69);
    EXPECT_TRUE(driver->findByText("保存成功"));
    driver->advance(0.02);
    EXPECT_FALSE(driver->findByText("保存成功"));
    driver->advance(ProgressHud::kFadeDuration);
    EXPECT_EQ(hud->superview(), nullptr);

    // Given a host, the error overlay goes there instead.
    auto error = ProgressHud::showError("保存失败", host);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->superview(), host);
    auto errorIcon = std::dynamic_pointer_cast<ImageView>(error->customView());
    ASSERT_TRUE(errorIcon);
    EXPECT_FALSE(errorIcon->image().isNull());
}

TEST_F(ProgressHudTest, DimmedMessageStaysUntilTheCallerHidesIt) {
    // The dimmed message has no timer, so it stays after ten seconds until hideMsg, then leaves
    // its host after the fade.
    auto hud = ProgressHud::showMessag("登录中...", host);
    ASSERT_TRUE(hud);
    EXPECT_TRUE(hud->dimBackground());
    driver->advance(10);
    EXPECT_TRUE(driver->findByText("登录中..."));
    // It covers the host: touches do not reach what lies below.
    auto hit = driver->tap(Point{160, 500});
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit.get() == hud.get() || hit->isDescendantOf(hud.get()));
    hud->hideMsg();
    driver->advance(ProgressHud::kFadeDuration + 0.01);
    EXPECT_EQ(hud->superview(), nullptr);
}

}  // namespace
