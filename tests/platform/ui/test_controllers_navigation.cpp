/*
 * Tests how navigation and tab bar controllers drive screens, using probe controllers that log
 * their life-cycle calls into the shared log that take() drains. Each test builds a controller
 * tree, makes it the window's root, and moves time or layout forward with advance(),
 * driver->settle() or controllers->finishTransitions() before checking logs, frames or rendered
 * pixels. The navigation tests cover push and pop order with and without animation, the bar's back
 * button, side items and toolbar, and how the bar's height moves the screen. The tab tests cover
 * refusing and disabled tabs, per-state title colours, tall tab pictures and hiding the tab bar
 * for pushed screens.
 */
#include "controller_test_support.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TabBarButton.h"
#include "platform/ui/TabBarController.h"

using namespace controller_test;

namespace {

// Text attributes of one colour.
TextAttributes withColour(Color c) {
    // Every other attribute keeps its default, so two results differ only in colour.
    TextAttributes a;
    a.foregroundColor = c;
    return a;
}

// Records the navigation delegate's will/did-show calls into the same log as the probes, so the
// test can check where the delegate falls among the life-cycle calls.
class NavDelegate : public NavigationControllerDelegate {
public:
    explicit NavDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void willShowViewController(NavigationController&, ViewController& vc, bool) override {
        // The cast requires every controller shown through this delegate to be a Probe.
        log_->push_back("willShow:" + static_cast<Probe&>(vc).name());
    }
    void didShowViewController(NavigationController&, ViewController& vc, bool) override {
        log_->push_back("didShow:" + static_cast<Probe&>(vc).name());
    }

private:
    std::shared_ptr<Log> log_;
};

// Runs the same push/pop test once with an animated slide and once without; GetParam() picks
// which.
class NavigationTransitions : public ControllerFixture, public testing::WithParamInterface<bool> {};

TEST_P(NavigationTransitions, PushAndPopCallTheLifeCycleInThePlatformsOrderAndReleaseThePopped) {
    const bool animated = GetParam();
    auto a = probe("A");
    auto nav = NavigationController::create(a);
    auto delegate = std::make_shared<NavDelegate>(log);
    nav->delegate = delegate;
    window->setRootViewController(nav);
    // Making the navigation controller the root loads and shows its root screen A straight away,
    // before any push.
    EXPECT_EQ(take(), (Log{"A:load", "A:willAppear", "A:didAppear"}));

    // B is created in an inner scope and only a weak pointer survives, so after the block the
    // navigation stack is B's only owner and its release after the pop can be checked.
    std::weak_ptr<Probe> weakB;
    {
        auto b = probe("B");
        weakB = b;
        nav->pushViewController(b, animated);
    }
    // The will* calls and the delegate's willShow come when the push starts; the did* calls and
    // didShow come when the slide ends.
    Log begun{"B:load", "willShow:B", "A:willDisappear", "B:willAppear"};
    Log ended{"A:didDisappear", "B:didAppear", "didShow:B"};
    if (animated) {
        EXPECT_EQ(take(), begun);
        EXPECT_TRUE(nav->isInTransition());
        // Advancing to just before the slide's end and then 0.02 past it shows the did* calls fire
        // only once the full duration has passed.
        advance(NavigationController::kTransitionDuration - 0.01);
        EXPECT_TRUE(take().empty()) << "did* waits for the end of the slide";
        advance(0.02);
    } else {
        // Without animation both halves arrive in one batch, so the expected log is the two lists
        // joined in order.
        begun.insert(begun.end(), ended.begin(), ended.end());
        ended = begun;
    }
    EXPECT_EQ(take(), animated ? ended : begun);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController().get(), weakB.lock().get());
    EXPECT_EQ(weakB.lock()->navigationController(), nav);
    {
        auto b = weakB.lock();
        ASSERT_TRUE(b);
        auto aView = a->viewIfLoaded(), bView = b->viewIfLoaded();
        ASSERT_TRUE(aView && bView);
        // Once the push ends, the covered screen's view is taken out of the window while B's view
        // sits in it.
        EXPECT_EQ(aView->window(), nullptr) << "the covered screen leaves the window";
        EXPECT_EQ(bView->window(), window);
    }

    // The pop returns the screen it removed; the returned pointer is dropped right away so it does
    // not keep B alive.
    auto popped = nav->popViewControllerAnimated(animated);
    EXPECT_EQ(popped.get(), weakB.lock().get());
    popped.reset();
    if (animated) {
        EXPECT_EQ(take(), (Log{"willShow:A", "B:willDisappear", "A:willAppear"}));
        // With animation the controller still holds B during the slide, so the weak pointer has
        // not expired yet.
        EXPECT_FALSE(weakB.expired()) << "kept until the slide ends";
        advance(NavigationController::kTransitionDuration + 0.01);
        EXPECT_EQ(take(), (Log{"B:didDisappear", "A:didAppear", "didShow:A"}));
    } else {
        EXPECT_EQ(take(),
                  (Log{"willShow:A", "B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear", "didShow:A"}));
    }
    // After the slide, or at once without animation, nothing holds B any more.
    EXPECT_TRUE(weakB.expired()) << "the popped screen is released";
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(nav->childViewControllers().size() == 1 && nav->childViewControllers()[0] == a);
}

// Names the two instances Animated and Immediate after the bool parameter.
INSTANTIATE_TEST_SUITE_P(AnimatedOrNot, NavigationTransitions, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Animated" : "Immediate"; });

using NavigationBarTest = ControllerFixture;

TEST_F(NavigationBarTest, BackButtonTakesThePreviousTitleAndTappingItPops) {
    // One row per back-button rule: the title of the screen below, and its own back item title if
    // it sets one.
    struct Case {
        const char* previousTitle;
        const char* backItemTitle;  // nullptr: none
        const char* expected;
    };
    // Cases: the previous screen's title is used; an empty title falls back to the generic back
    // text; a back item set on the previous screen wins over its title.
    for (const Case& c : {Case{"首页", nullptr, "首页"}, Case{"", nullptr, "返回"}, Case{"首页", "回去", "回去"}}) {
        SCOPED_TRACE(c.expected);
        auto a = probe("A");
        a->setTitle(c.previousTitle);
        if (c.backItemTitle) a->navigationItem().setBackBarButtonItem(BarButtonItem::withTitle(c.backItemTitle));
        auto b = probe("B");
        b->setTitle("消息全文");
        auto nav = NavigationController::create(a);
        window->setRootViewController(nav);
        nav->pushViewController(b, false);
        // settle() runs the pending layout so the bar and its buttons have frames and titles.
        driver->settle();

        auto bar = controllers->visibleNavigationBar();
        ASSERT_TRUE(bar);
        // The bar is 44 points high and starts at y 20, right under the 20-point status bar,
        // spanning the 320-point window width.
        EXPECT_EQ(driver->frameInWindow(*bar), (Rect{0, 20, 320, 44})) << "below the status bar";
        EXPECT_EQ(bar->titleLabel()->text(), "消息全文");
        EXPECT_TRUE(driver->findByText("消息全文"));
        ASSERT_TRUE(bar->backButton());
        EXPECT_EQ(bar->backButton()->currentTitle(), c.expected);

        // Tapping the back button by its title pops to A, after which the bar shows the root with
        // no back button.
        EXPECT_TRUE(controllers->tapBarButton(c.expected));
        EXPECT_EQ(nav->topViewController(), a);
        EXPECT_FALSE(bar->backButton()) << "no back button at the root";
        // Clearing the root between cases lets each case start from an empty window.
        window->setRootViewController(nullptr);
    }
}

TEST_F(NavigationBarTest, BarButtonItemsSitAtTheSidesAndSendTheirAction) {
    auto a = probe("A");
    a->setTitle("消息");
    int menuTaps = 0;
    // The action lambda counts taps; it gets the tapped item.
    auto menu = BarButtonItem::withTitle("菜单", BarButtonItemStyle::Plain, [&](BarButtonItem&) { ++menuTaps; });
    auto avatar = View::create({0, 0, 36, 36});
    // A fixed space of zero width leads each side's list, so the avatar and the menu sit at the
    // bar's default side margins.
    a->navigationItem().setLeftBarButtonItems({BarButtonItem::fixedSpace(0), BarButtonItem::withCustomView(avatar)});
    a->navigationItem().setRightBarButtonItems({BarButtonItem::fixedSpace(0), menu});
    auto nav = NavigationController::create(a);
    // An opaque bar makes the screen's view start below the bar instead of under it.
    nav->navigationBar()->setTranslucent(false);
    window->setRootViewController(nav);
    driver->settle();

    Rect avatarFrame = driver->frameInWindow(*avatar);
    // The avatar is 8 points in from the left and vertically centred in the bar: y = 20 + (44 -
    // 36) / 2 = 24.
    EXPECT_EQ(avatarFrame, (Rect{8, 20 + 4, 36, 36}));
    Rect menuFrame = driver->frameInWindow(*menu->view());
    // The menu's right edge is 8 points in from the right: 320 - 8 = 312.
    EXPECT_DOUBLE_EQ(menuFrame.maxX(), 312);
    EXPECT_TRUE(controllers->tapBarButton("菜单"));
    EXPECT_EQ(menuTaps, 1);
    menu->setEnabled(false);
    // A tap on the view of a disabled item is swallowed, so the counter stays at 1.
    driver->tap(*menu->view());
    EXPECT_EQ(menuTaps, 1) << "a disabled item sends nothing";

    // An opaque bar puts the screen below it; a hidden bar gives it the whole window.
    EXPECT_EQ(driver->frameInWindow(*a->view()), (Rect{0, 64, 320, 504}));
    // The top layout guide is the status bar plus the bar: 20 + 44 = 64, leaving 568 - 64 = 504
    // points for the screen.
    EXPECT_DOUBLE_EQ(a->topLayoutGuideLength(), 64);
    // Hiding the bar gives the screen the full 568-point window from y 0.
    nav->setNavigationBarHidden(true);
    driver->settle();
    EXPECT_EQ(driver->frameInWindow(*a->view()), (Rect{0, 0, 320, 568}));
    EXPECT_FALSE(controllers->visibleNavigationBar());

    // The toolbar shows the top screen's items; flexible spaces centre the button.
    int sends = 0;
    auto send = BarButtonItem::withTitle("发送", BarButtonItemStyle::Done, [&](BarButtonItem&) { ++sends; });
    // With a flexible space on each side, the one button ends up centred at x 160 in the 320-point
    // toolbar.
    a->setToolbarItems({BarButtonItem::flexibleSpace(), send, BarButtonItem::flexibleSpace()});
    nav->setToolbarHidden(false);
    driver->settle();
    // The toolbar is 44 points high at the window's bottom: 568 - 44 = 524.
    EXPECT_EQ(driver->frameInWindow(*nav->toolbar()), (Rect{0, 524, 320, 44}));
    EXPECT_NEAR(driver->frameInWindow(*send->view()).midX(), 160, 1);
    EXPECT_TRUE(controllers->tapBarButton("发送"));
    EXPECT_EQ(sends, 1);
}

using TabShell = ControllerFixture;

// Logs the tab controller's should/did-select calls and refuses the tab whose item title equals
// refused.
class TabDelegate : public TabBarControllerDelegate {
public:
    explicit TabDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool shouldSelectViewController(TabBarController& tab, ViewController& vc) override {
        log_->push_back("should:" + vc.tabBarItem().title());
        // Any tab titled otherwise is allowed; with refused empty, only a tab with an empty title
        // would be refused.
        return vc.tabBarItem().title() != refused;
    }
    void didSelectViewController(TabBarController&, ViewController& vc) override {
        log_->push_back("didSelect:" + vc.tabBarItem().title());
    }
    std::string refused;

private:
    std::shared_ptr<Log> log_;
};

TEST_F(TabShell, SwitchingTabsCallsTheLifeCycleAndHonoursShouldSelect) {
    auto a = probe("A");
    auto b = probe("B");
    auto c = probe("C");
    auto navA = NavigationController::create(a);
    navA->tabBarItem().setTitle("消息");
    b->tabBarItem().setTitle("直播");
    c->tabBarItem().setTitle("发现");
    auto tab = TabBarController::create();
    // The first tab is a navigation controller, so its root screen A is what appears for that tab.
    tab->setViewControllers({navA, b, c});
    auto delegate = std::make_shared<TabDelegate>(log);
    delegate->refused = "直播";
    tab->delegate = delegate;
    window->setRootViewController(tab);
    EXPECT_EQ(tab->selectedIndex(), 0u);
    // A's life-cycle calls come through the navigation controller inside the tab.
    EXPECT_EQ(take(), (Log{"A:load", "A:willAppear", "A:didAppear"})) << "forwarded through the navigation stack";
    // The titles of tabs that are not selected are on screen too.
    EXPECT_TRUE(driver->findByText("发现"));

    // The refused tab logs only the question: no life-cycle calls, no didSelect, and the index
    // stays 0.
    controllers->tapTab("直播");
    EXPECT_EQ(take(), (Log{"should:直播"})) << "refused: nothing switches";
    EXPECT_EQ(tab->selectedIndex(), 0u);

    // An allowed switch asks first, then loads C and swaps the screens with will* before did*, and
    // reports didSelect last.
    controllers->tapTab("发现");
    EXPECT_EQ(take(), (Log{"should:发现", "C:load", "A:willDisappear", "C:willAppear", "A:didDisappear", "C:didAppear",
                           "didSelect:发现"}));
    EXPECT_EQ(tab->selectedViewController(), c);
    // The tab bar's selected item follows the selected controller.
    EXPECT_EQ(tab->tabBar()->selectedItem(), c->tabBarItemRef());
    // The tab that lost the selection has its screen's view out of the window.
    EXPECT_EQ(a->viewIfLoaded()->window(), nullptr);

    b->tabBarItem().setEnabled(false);
    delegate->refused.clear();
    controllers->tapTab("直播");
    // A disabled tab does not reach shouldSelect, so nothing is logged even with no title refused.
    EXPECT_TRUE(take().empty()) << "a disabled tab asks no one";

    // Selecting in code runs the life-cycle swap but calls neither delegate method.
    tab->setSelectedIndex(0);  // in code: no delegate
    EXPECT_EQ(take(), (Log{"C:willDisappear", "A:willAppear", "C:didDisappear", "A:didAppear"}));
}

TEST_F(TabShell, TabItemTitlesTakeTheirPerStateColours) {
    // The appearance values are shared by all tab items and set here before the tab bar is built.
    TabBarItem::appearance().normalTitleTextAttributes = withColour(Color::rgb255(152, 152, 152));
    TabBarItem::appearance().selectedTitleTextAttributes = withColour(Color::rgb255(208, 7, 17));
    auto a = probe("A");
    auto b = probe("B");
    a->tabBarItem().setTitle("消息");
    b->tabBarItem().setTitle("直播");
    // This per-item Selected colour overrides the shared selected colour for this item only.
    b->tabBarItem().setTitleTextAttributes(withColour(Color::clear()), ControlState::Selected);
    auto tab = TabBarController::create();
    tab->setViewControllers({a, b});
    window->setRootViewController(tab);
    driver->settle();
    auto colourOf = [&](const char* title) { return driver->textColorOf(*driver->findByText(title)); };
    // The first tab is selected at start, so its title takes the shared selected colour and the
    // other the normal one.
    EXPECT_EQ(colourOf("消息"), Color::rgb255(208, 7, 17));
    EXPECT_EQ(colourOf("直播"), Color::rgb255(152, 152, 152));
    // Selects the second tab by index, which swaps the two title colours.
    controllers->tapTab(1);
    EXPECT_EQ(colourOf("消息"), Color::rgb255(152, 152, 152));
    EXPECT_EQ(colourOf("直播"), Color::clear()) << "the live tab shows no title while selected";
}

// The pixels of the picture inside a rectangle (points at 2x) near the colour.
int inkOf(const media::Image& picture, const Rect& points, const Color& c) {
    // Counts the pixels inside a rectangle given in points whose colour is close to c, for
    // checking what a render drew where.
    int n = 0;
    // Points become pixels at scale 2: a rectangle from y 10 to 20 points scans pixel rows 20 to
    // 39.
    for (int y = int(points.minY() * 2); y < int(points.maxY() * 2); ++y)
        for (int x = int(points.minX() * 2); x < int(points.maxX() * 2); ++x) {
            // The pixel is read with red in bits 16 to 23, green in bits 8 to 15 and blue in bits
            // 0 to 7; the top byte is ignored.
            const std::uint32_t p = picture.pixel(x, y);
            // Colour channels are fractions scaled to 0..255 and rounded; a pixel channel counts
            // as close within 24 steps, so 208 matches anything from 184 to 232.
            auto close = [](int a, double b) { return std::abs(a - int(b * 255 + 0.5)) <= 24; };
            if (close(int((p >> 16) & 0xFF), c.red) && close(int((p >> 8) & 0xFF), c.green) &&
                close(int(p & 0xFF), c.blue))
                ++n;
        }
    return n;
}

// Shared looks set after the tab bar exists must already be in use by the first rendered frame,
// not only after a later update.
TEST_F(TabShell, LooksSetAfterTheBarIsBuiltHoldFromTheFirstFrame) {
    auto a = probe("A");
    auto b = probe("B");
    a->tabBarItem().setTitle("消息");
    b->tabBarItem().setTitle("直播");
    auto tab = TabBarController::create();
    tab->setViewControllers({a, b});
    window->setRootViewController(tab);
    // As a launch does: the shared looks come after the root is in the window.
    const Color red = Color::rgb255(208, 7, 17), grey = Color::rgb255(152, 152, 152);
    // Set after the root goes into the window, with no settle in between.
    TabBarItem::appearance().normalTitleTextAttributes = withColour(grey);
    TabBarItem::appearance().selectedTitleTextAttributes = withColour(red);

    // Renders straight away to check the very first frame.
    const media::Image first = renderView(*window);
    auto selected = tab->tabBar()->buttonForItem(a->tabBarItem());
    auto other = tab->tabBar()->buttonForItem(b->tabBarItem());
    ASSERT_TRUE(selected && other);
    const Rect selectedTitle = driver->frameInWindow(*selected->titleLabel());
    const Rect otherTitle = driver->frameInWindow(*other->titleLabel());
    EXPECT_GT(inkOf(first, selectedTitle, red), 10);
    // None of the selected title's pixels may be in the default blue tint.
    EXPECT_EQ(inkOf(first, selectedTitle, Color::rgb255(0, 122, 255)), 0) << "not the default tint";
    EXPECT_GT(inkOf(first, otherTitle, grey), 10);
}

// A selected picture taller than the usual image room, with a label drawn in it, fills the whole
// bar height so its drawn label covers the title's place.
TEST_F(TabShell, APictureThatCarriesItsLabelIsCentredOverTheWholeButton) {
    // 30 x 49 points: a square picture above a label drawn in the picture.
    Canvas canvas({30, 49}, 2);
    canvas.fillRect({0, 4, 30, 30}, Color::rgb255(208, 7, 17));
    canvas.fillRect({5, 36, 20, 8}, Color::rgb255(0, 0, 255));
    const media::Image tall = canvas.makeImage();
    auto a = probe("A");
    a->tabBarItem().setTitle("直播");
    // Drawn in its own colours rather than tinted, so the blue can be found in the render.
    a->tabBarItem().setImageRenderingMode(ImageRenderingMode::AlwaysOriginal);
    a->tabBarItem().setSelectedImage(tall);
    // A clear selected title lets the label drawn in the picture show in place of the real title.
    a->tabBarItem().setTitleTextAttributes(withColour(Color::clear()), ControlState::Selected);
    auto tab = TabBarController::create();
    tab->setViewControllers({a, probe("B")});
    window->setRootViewController(tab);
    driver->settle();

    auto button = tab->tabBar()->buttonForItem(a->tabBarItem());
    ASSERT_TRUE(button);
    const Rect bar = driver->frameInWindow(*tab->tabBar());
    const Rect image = driver->frameInWindow(*button->imageView());
    // The picture starts at the top of the bar and is the bar's full height.
    EXPECT_DOUBLE_EQ(image.minY(), bar.minY());
    EXPECT_DOUBLE_EQ(image.height(), TabBar::kHeight);
    const media::Image frame = renderView(*window);
    // The picture's label lands on the title's place.
    EXPECT_GT(inkOf(frame, driver->frameInWindow(*button->titleLabel()), Color::rgb255(0, 0, 255)), 100);

    // A picture no higher than the usual room keeps its place above the title.
    auto small = probe("C");
    small->tabBarItem().setTitle("发现");
    // 60 x 60 pixels at scale 2 is a 30 x 30 point picture, which fits the usual room.
    small->tabBarItem().setImage(media::Image::blank(60, 60, 2));
    tab->setViewControllers({a, small});
    driver->settle();
    auto smallButton = tab->tabBar()->buttonForItem(small->tabBarItem());
    ASSERT_TRUE(smallButton);
    // A picture that fits keeps the usual offset of kImageTop from the bar's top.
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*smallButton->imageView()).minY(), bar.minY() + TabBarButton::kImageTop);
}

TEST_F(TabShell, AScreenThatHidesTheBottomBarHidesTheTabBarUntilPopped) {
    auto a = probe("A");
    auto nav = NavigationController::create(a);
    auto tab = TabBarController::create();
    tab->setViewControllers({nav, probe("B")});
    // An opaque tab bar takes room from the content, so the navigation view is 568 - 49 points
    // high.
    tab->tabBar()->setTranslucent(false);
    window->setRootViewController(tab);
    driver->settle();
    EXPECT_TRUE(controllers->visibleTabBar());
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*nav->view()).height(), 568 - 49);

    auto detail = probe("Detail");
    detail->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(detail, true);
    // The tab bar counts as hidden as soon as the animated push starts, before the slide ends.
    EXPECT_TRUE(tab->isTabBarHidden());
    controllers->finishTransitions();
    EXPECT_FALSE(controllers->visibleTabBar());
    // Without the bar, the navigation view gets the full 568 points.
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*nav->view()).height(), 568);

    // A screen pushed above one that hides the bottom bar keeps it hidden, though it does not ask
    // to.
    nav->pushViewController(probe("More"), false);  // stays hidden above a hiding screen
    EXPECT_TRUE(tab->isTabBarHidden());
    // Going back to the root, which does not hide the bar, brings the bar back along with its 49
    // points.
    nav->popToRootViewControllerAnimated(false);
    driver->settle();
    EXPECT_FALSE(tab->isTabBarHidden());
    EXPECT_TRUE(controllers->visibleTabBar());
    EXPECT_DOUBLE_EQ(driver->frameInWindow(*nav->view()).height(), 568 - 49);
}

}  // namespace
