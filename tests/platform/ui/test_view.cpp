/*
 * Drives the View layer through gtest, building one small tree of views per test. Geometry tests
 * tie frame, bounds, center, anchor point and transform together, and convert points and rects
 * through a rotated, scrolled subtree. A parameterised suite checks how autoresizing shares a
 * parent's growth among a child's flexible parts. Later tests cover subview order, move hooks and
 * ownership, hit testing, the responder chain, focus and layout passes. The near-comparison
 * helpers are used where a transform enters the numbers, since those results come from
 * floating-point math.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

void expectRectNear(const Rect& a, const Rect& b, double tol = 1e-9) {
    EXPECT_NEAR(a.origin.x, b.origin.x, tol) << a << " vs " << b;
    EXPECT_NEAR(a.origin.y, b.origin.y, tol) << a << " vs " << b;
    EXPECT_NEAR(a.size.width, b.size.width, tol) << a << " vs " << b;
    EXPECT_NEAR(a.size.height, b.size.height, tol) << a << " vs " << b;
}

void expectPointNear(Point a, Point b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol) << a << " vs " << b;
    EXPECT_NEAR(a.y, b.y, tol) << a << " vs " << b;
}

// center is the origin plus half the size: (10 + 50, 20 + 25) = (60, 45), and bounds start at
// zero. Moving the centre to (0, 0) puts the origin at (-50, -25). The 40 x 20 bounds then sit
// around that same centre, giving (-20, -10), while the bounds origin (5, 5) leaves the frame
// alone.
TEST(ViewGeometry, FrameBoundsAndCenterFollowEachOther) {
    auto v = View::create({10, 20, 100, 50});
    EXPECT_EQ(v->center(), Point(60, 45));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    v->setCenter({0, 0});
    EXPECT_EQ(v->frame(), Rect(-50, -25, 100, 50));
    v->setBounds({5, 5, 40, 20});  // size change keeps the centre; origin only scrolls
    EXPECT_EQ(v->frame(), Rect(-20, -10, 40, 20));
}

// The 2x scale turns about the centre (50, 50), so each side spans 200 from -50, while bounds stay
// 100 x 100. Setting a 100 x 100 frame under the scale then needs bounds of 100 / 2 = 50 each way,
// centred on (50, 50).
TEST(ViewGeometry, SettingTheFrameWhileScaledSetsCenterAndUnscaledBounds) {
    auto v = View::create({0, 0, 100, 100});
    v->setTransform(AffineTransform::makeScale(2, 2));
    expectRectNear(v->frame(), {-50, -50, 200, 200});  // scaled about the centre
    EXPECT_EQ(v->bounds().size, Size(100, 100));

    v->setFrame({0, 0, 100, 100});
    EXPECT_EQ(v->bounds().size, Size(50, 50));
    expectPointNear(v->center(), {50, 50});
    expectRectNear(v->frame(), {0, 0, 100, 100});
    // Back to identity the bounds show through unscaled.
    v->setTransform(AffineTransform());
    expectRectNear(v->frame(), {25, 25, 50, 50});
}

TEST(ViewGeometry, AnchorPointMovesTheFrameAndTransformsTurnAboutIt) {
    // A side container: anchored at its left middle, scaled and moved right.
    auto v = View::create({0, 0, 320, 568});
    Rect f = v->frame();
    v->setAnchorPoint({0, 0.5});
    v->setFrame(f);  // keep it in place while moving the anchor
    expectPointNear(v->center(), {0, 284});
    expectRectNear(v->frame(), {0, 0, 320, 568});

    double s = 0.78;
    v->setTransform(AffineTransform::makeScale(s, s).concat(AffineTransform::makeTranslation(250, 0)));
    // The anchor is on the left edge, so scaling keeps x at 0 and the translation moves it to 250.
    // Vertically the 568 points shrink about y 284, so the top lands at 284 - 284 * s = 284 * (1 -
    // s).
    expectRectNear(v->frame(), {250, 284 * (1 - s), 320 * s, 568 * s}, 1e-9);
    v->setFrame({250, 62, 249, 443});
    expectRectNear(v->frame(), {250, 62, 249, 443}, 1e-9);
}

TEST(ViewGeometry, ConvertsPointsAcrossATransformedSubtree) {
    auto root = View::create({0, 0, 320, 480});
    auto mid = View::create({100, 100, 100, 50});
    auto leaf = View::create({10, 10, 20, 20});
    root->addSubview(mid);
    mid->addSubview(leaf);
    mid->setTransform(AffineTransform::makeRotation(M_PI / 2));  // about mid's centre (150, 125)
    mid->setBounds({0, 10, 100, 50});                            // scrolled down 10

    // leaf (0,0) is mid (10,10) is 0 x 0 from mid's bounds origin (0,10) + (10,0)...
    Point inRoot = leaf->convertPoint({0, 0}, root.get());
    // mid bounds point (10, 10) relative to its anchor (50, 35): (-40, -25); turned: (25, -40).
    expectPointNear(inRoot, {150 + 25, 125 - 40});
    expectPointNear(root->convertPoint(inRoot, leaf.get()), {0, 0});
    expectPointNear(leaf->convertPointFrom(inRoot, root.get()), {0, 0});
    // With a null target the rect comes back as the axis-aligned box of its mapped corners. Leaf
    // (0, 0), (20, 0) and (0, 20) land at (175, 85), (175, 105) and (155, 85), hence (155, 85, 20,
    // 20).
    Rect r = leaf->convertRect(leaf->bounds(), nullptr);
    expectRectNear(r, {175 - 20, 85, 20, 20});
    // Between siblings in different trees nothing is shared but screen space.
    auto other = View::create({5, 5, 10, 10});
    // Neither other nor root has a superview, so the conversion meets in screen space: other's (0,
    // 0) is its origin (5, 5), and root's frame starts at zero.
    expectPointNear(other->convertPoint({0, 0}, root.get()), {5, 5});
}

struct ResizeCase {
    const char* name;
    unsigned mask;
    Rect expected;  // child frame after the parent grows from 100x100 to 200x150
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class Autoresizing : public testing::TestWithParam<ResizeCase> {};

// The parent grows by 100 in width and 50 in height; the flexible parts of each axis split that
// growth.
TEST_P(Autoresizing, SharesTheChangeAmongFlexibleParts) {
    auto parent = View::create({0, 0, 100, 100});
    auto child = View::create({10, 20, 30, 40});  // right margin 60, bottom margin 40
    child->setAutoresizingMask(GetParam().mask);
    parent->addSubview(child);
    parent->setFrame({0, 0, 200, 150});
    expectRectNear(child->frame(), GetParam().expected);
}

// Widths grow to 30 + 100 = 130 and heights to 40 + 50 = 90. Flexible left and top margins take
// the whole change, so the origin becomes (110, 70). With all three horizontal parts flexible,
// left 10, width 30 and right 60 share 100 as 1:3:6, giving x 20 and width 60. The last argument
// names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Autoresizing,
    testing::Values(
        ResizeCase{"None", AutoresizingNone, {10, 20, 30, 40}},
        ResizeCase{"FlexibleWidthAndHeight", AutoresizingFlexibleWidth | AutoresizingFlexibleHeight, {10, 20, 130, 90}},
        ResizeCase{
            "FlexibleLeftAndTop", AutoresizingFlexibleLeftMargin | AutoresizingFlexibleTopMargin, {110, 70, 30, 40}},
        // Margins 10 and 60 share the 100 points as 1:6.
        ResizeCase{"BothHorizontalMargins",
                   AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin,
                   {10 + 100.0 / 7, 20, 30, 40}},
        ResizeCase{"AllThreeHorizontal",
                   AutoresizingFlexibleLeftMargin | AutoresizingFlexibleWidth | AutoresizingFlexibleRightMargin,
                   {20, 20, 60, 40}}),
    [](const testing::TestParamInfo<ResizeCase>& i) { return i.param.name; });

TEST(ViewTree, SubviewOrderHooksAndOwnership) {
    struct Hooked : View {
        std::vector<std::string>* log;
        explicit Hooked(std::vector<std::string>* l) : log(l) {}
        void willMoveToSuperview(View* s) override { log->push_back(s ? "willMove" : "willLeave"); }
        void didMoveToSuperview() override { log->push_back("didMove"); }
        void didMoveToWindow() override { log->push_back(window() ? "inWindow" : "outOfWindow"); }
    };
    std::vector<std::string> log;
    auto window = Window::create({0, 0, 320, 568});
    auto a = View::create(), b = View::create(), c = View::create();
    auto h = std::make_shared<Hooked>(&log);
    window->addSubview(a);
    window->addSubview(b);
    window->insertSubview(c, 0);
    EXPECT_EQ(window->subviews(), (std::vector<ViewRef>{c, a, b}));
    // Subview order runs back to front: after the insert at 0 the order is c, a, b. Bringing c
    // forward gives a, b, c, sending b back gives b, a, c, and swapping 0 and 2 restores c, a, b.
    window->bringSubviewToFront(c.get());
    window->sendSubviewToBack(b.get());
    EXPECT_EQ(window->subviews(), (std::vector<ViewRef>{b, a, c}));
    window->exchangeSubviews(0, 2);
    EXPECT_EQ(window->subviews(), (std::vector<ViewRef>{c, a, b}));

    // Joining a, already inside the window, fires the will-move hook, then the window hook, then
    // the did-move hook.
    a->addSubview(h);
    EXPECT_EQ(log, (std::vector<std::string>{"willMove", "inWindow", "didMove"}));
    EXPECT_EQ(h->window(), window);
    EXPECT_EQ(h->superview(), a);
    b->addSubview(h);  // moving between superviews keeps the window
    EXPECT_EQ(h->superview(), b);
    EXPECT_TRUE(a->subviews().empty());
    log.clear();
    h->removeFromSuperview();
    EXPECT_EQ(log, (std::vector<std::string>{"willLeave", "outOfWindow", "didMove"}));
    EXPECT_EQ(h->superview(), nullptr);

    // The superview owns; a released parent leaves its held subview without one.
    auto parent = View::create();
    auto kept = View::create();
    parent->addSubview(kept);
    // Destroying parent leaves kept alive only through the test's pointer, and its superview link
    // reports null instead of dangling.
    parent.reset();
    EXPECT_EQ(kept->superview(), nullptr);
    kept->setTag(7);
    b->addSubview(kept);
    EXPECT_EQ(window->viewWithTag(7), kept);
    EXPECT_EQ(window->viewWithTag(8), nullptr);
}

// addSubview runs inside Card's constructor, before make_shared has returned. The test checks that
// the link still resolves to card, and that adding card to a window carries the window down to
// title.
TEST(ViewTree, SubviewsBuiltInAConstructorBelongToTheView) {
    struct Card : View {
        std::shared_ptr<Label> title = Label::create({10, 10, 100, 20});
        Card() : View({0, 0, 200, 100}) { addSubview(title); }
    };
    auto card = std::make_shared<Card>();
    EXPECT_EQ(card->title->superview(), card);
    auto w = Window::create({0, 0, 320, 568});
    w->addSubview(card);
    EXPECT_EQ(card->title->window(), w);
}

// ---- Hit testing -------------------------------------------------------------------

// A button whose touch area reaches out by a margin on every side.
class EnlargedButton : public Button {
public:
    using Button::Button;
    double margin = 10;
    // A negative inset grows the 40 x 40 bounds to (-10, -10, 60, 60), so touches up to margin
    // points outside still reach the button.
    bool pointInside(Point p, const Event* e) const override { return bounds().insetBy(-margin, -margin).contains(p); }
};

class HitTesting : public testing::Test {
protected:
    std::shared_ptr<Window> window = Window::create({0, 0, 320, 568});
    std::shared_ptr<View> panel = View::create({0, 0, 320, 300});
    std::shared_ptr<EnlargedButton> button = std::make_shared<EnlargedButton>(Rect{50, 50, 40, 40});
    void SetUp() override {
        window->addSubview(panel);
        panel->addSubview(button);
    }
    // Converts a point in the button's own coordinates to window space with a null target, then
    // hit-tests from the window down.
    ViewRef hitAtButtonPoint(Point p) { return window->hitTest(button->convertPoint(p, nullptr), nullptr); }
};

// (-10, -10) is the enlarged area's corner, and 49.9 lies just inside its far edge at 40 + 10. At
// -10.5 the point falls outside, so the panel underneath takes it.
TEST_F(HitTesting, EnlargedAreaTakesTouchesOutsideTheBounds) {
    EXPECT_EQ(hitAtButtonPoint({-10, -10}), button);
    EXPECT_EQ(hitAtButtonPoint({49.9, 20}), button);
    EXPECT_EQ(hitAtButtonPoint({-10.5, 20}), panel);
}

TEST_F(HitTesting, HiddenDisabledOrTransparentViewsTakeNoTouches) {
    button->setHidden(true);
    EXPECT_EQ(hitAtButtonPoint({-10, -10}), panel);
    EXPECT_EQ(hitAtButtonPoint({20, 20}), panel);
    button->setHidden(false);
    button->setEnabled(false);
    EXPECT_EQ(hitAtButtonPoint({-10, -10}), panel);
    button->setEnabled(true);
    button->setAlpha(0.005);
    EXPECT_EQ(hitAtButtonPoint({20, 20}), panel);
    button->setAlpha(1);
    panel->setUserInteractionEnabled(false);  // the whole subtree goes quiet
    EXPECT_EQ(hitAtButtonPoint({20, 20}), window);
}

TEST_F(HitTesting, TopmostSubviewWinsAndLabelsPassTouchesOn) {
    // Added last, cover is topmost. Button point (15, 15) is panel point (65, 65), which lies
    // inside cover's span from 60 to 70.
    auto cover = View::create({60, 60, 10, 10});
    panel->addSubview(cover);
    EXPECT_EQ(hitAtButtonPoint({15, 15}), cover);
    auto label = Label::create({60, 60, 10, 10});
    cover->removeFromSuperview();
    panel->addSubview(label);  // labels take no touches by default
    EXPECT_EQ(hitAtButtonPoint({15, 15}), button);
}

// The touch at window (20, 20) lies in both outer and inner, so inner is the hit view and is
// stored on the touch. inner is a plain View, so its touchesBegan passes the event up to outer,
// which counts it.
TEST(Responder, UnhandledTouchesTravelUpTheChain) {
    struct Recorder : View {
        using View::View;
        int began = 0;
        void touchesBegan(const TouchSet&, const Event&) override { ++began; }
    };
    auto window = Window::create({0, 0, 320, 568});
    auto outer = std::make_shared<Recorder>(Rect{0, 0, 200, 200});
    auto inner = View::create({10, 10, 50, 50});
    window->addSubview(outer);
    outer->addSubview(inner);
    auto t = std::make_shared<Touch>();
    t->locationInWindow = {20, 20};
    Event e;
    e.touches = {t};
    window->sendEvent(e);
    EXPECT_EQ(t->view.lock(), inner);
    EXPECT_EQ(outer->began, 1);
}

TEST(Responder, OneFirstResponderAtATime) {
    struct Field : View {
        bool canBecomeFirstResponder() const override { return true; }
    };
    auto w = Window::create({0, 0, 320, 568});
    auto a = std::make_shared<Field>(), b = std::make_shared<Field>();
    w->addSubview(a);
    w->addSubview(b);
    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(b->becomeFirstResponder());
    EXPECT_FALSE(a->isFirstResponder());
    EXPECT_TRUE(b->isFirstResponder());
    EXPECT_FALSE(View::create()->becomeFirstResponder());
    b->removeFromSuperview();  // leaving the tree gives up the focus
    EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
    EXPECT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(w->endEditing(false));
    EXPECT_FALSE(a->isFirstResponder());
}

// A new view counts as needing layout, so the first layoutIfNeeded lays out parent and then child.
// Later calls run layout only after the parent's size has changed.
TEST(Layout, LayoutRunsOncePerRequestTopDownAndAfterSizeChanges) {
    struct Counting : View {
        using View::View;
        int layouts = 0;
        std::vector<std::string>* order = nullptr;
        std::string name;
        void layoutSubviews() override {
            ++layouts;
            if (order) order->push_back(name);
        }
    };
    std::vector<std::string> order;
    auto parent = std::make_shared<Counting>(Rect{0, 0, 100, 100});
    auto child = std::make_shared<Counting>(Rect{0, 0, 10, 10});
    parent->name = "parent";
    child->name = "child";
    parent->order = child->order = &order;
    parent->addSubview(child);
    parent->layoutIfNeeded();
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "child"}));
    parent->layoutIfNeeded();
    EXPECT_EQ(parent->layouts, 1);
    parent->setFrame({0, 0, 100, 100});  // same size: no new layout
    parent->layoutIfNeeded();
    EXPECT_EQ(parent->layouts, 1);
    parent->setFrame({0, 0, 120, 100});
    parent->layoutIfNeeded();
    // The child stays at 1: the parent's resize alone does not mark it for layout.
    EXPECT_EQ(parent->layouts, 2);
    EXPECT_EQ(child->layouts, 1);
}

}  // namespace
