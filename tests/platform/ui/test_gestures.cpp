/*
 * Drives gesture recognizers on views through the ScreenFixture's touch driver and clock, checking
 * the states and values each one reports to its target actions. A TouchLog view records the touch
 * calls the view itself receives, so tests can see when a recognizer that begins cancels them.
 * Beyond single recognizers, tests cover a tap that waits for another to fail, pan and pinch
 * running together only with a delegate's consent, a delegate or the disabled flag stopping a
 * recognizer, and a button keeping its tap from a recognizer on its superview.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/RotationGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "tests/support/ScreenFixture.h"

using namespace platform;
using namespace platform::ui;
using S = GestureRecognizerState;

namespace {

// A view that writes down the touch calls it gets.
class TouchLog : public View {
public:
    using View::View;
    std::vector<std::string> calls;
    void touchesBegan(const TouchSet&, const Event&) override { calls.push_back("began"); }
    void touchesMoved(const TouchSet&, const Event&) override {
        // Consecutive moves collapse into one entry, so expectations don't depend on how many move
        // events the driver sends.
        if (calls.empty() || calls.back() != "moved") calls.push_back("moved");
    }
    void touchesEnded(const TouchSet&, const Event&) override { calls.push_back("ended"); }
    void touchesCancelled(const TouchSet&, const Event&) override { calls.push_back("cancelled"); }
};

// A delegate whose answers the tests set: begin decides whether a recognizer may start, and
// together answers every simultaneous-recognition question.
struct AllowTogether : GestureRecognizerDelegate {
    bool together = true;
    bool begin = true;
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override {
        return together;
    }
};

class GestureTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        view = add(std::make_shared<TouchLog>(Rect{0, 0, 320, 568}));
    }
    std::shared_ptr<TouchLog> view;
};

// Six points 40 apart give a translation of 300 − 100 = 200. That is 40 points per 0.1 s, a
// velocity of 400 per second. In the subview scaled by 2, the same movement measures half, 100.
TEST_F(GestureTest, PanReportsTranslationAndVelocityOnTheClock) {
    auto pan = PanGestureRecognizer::create();
    std::vector<S> states;
    Point endTranslation, endVelocity, scaledTranslation;
    auto scaled = View::create({0, 0, 10, 10});
    scaled->setTransform(AffineTransform::makeScale(2, 2));
    view->addSubview(scaled);
    pan->addTarget(nullptr, [&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        states.push_back(g.state());
        if (g.state() == S::Ended) {
            endTranslation = p.translationInView(view.get());
            endVelocity = p.velocityInView(view.get());
            scaledTranslation = p.translationInView(scaled.get());
        }
    });
    view->addGestureRecognizer(pan);
    EXPECT_EQ(pan->view(), view);

    // 200 points right in five moves a tenth of a second apart.
    panPath(*driver, {{100, 300}, {140, 300}, {180, 300}, {220, 300}, {260, 300}, {300, 300}}, 0.5);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), S::Began);
    EXPECT_EQ(states[1], S::Changed);
    EXPECT_EQ(states.back(), S::Ended);
    EXPECT_EQ(endTranslation, (Point{200, 0}));
    EXPECT_NEAR(endVelocity.x, 400, 1e-6);
    EXPECT_EQ(endVelocity.y, 0);
    EXPECT_EQ(scaledTranslation, (Point{100, 0}));
    EXPECT_EQ(pan->state(), S::Possible);  // reset once the touches are gone

    // Resetting the translation in the action makes each report a step.
    std::vector<double> steps;
    pan->removeTarget(nullptr);
    pan->addTarget(nullptr, [&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        steps.push_back(p.translationInView(nullptr).y);
        p.setTranslation({0, 0}, nullptr);
    });
    auto t = driver->touchDown({50, 100});
    for (int i = 1; i <= 4; ++i) {
        driver->advance(0.05);
        driver->touchMove(t, {50, 100.0 + 15 * i});
    }
    driver->advance(0.3);  // resting
    driver->touchUp(t);
    // There are five reports. The first 15-point move already begins the pan, and three more each
    // change it by 15. The end, after 0.3 s at rest, reports no further movement.
    EXPECT_EQ(steps, (std::vector<double>{15, 15, 15, 15, 0}));
}

TEST_F(GestureTest, ADoubleTapWinsOverASingleTapThatWaitsForItToFail) {
    auto single = TapGestureRecognizer::create();
    auto dbl = TapGestureRecognizer::create();
    dbl->setNumberOfTapsRequired(2);
    // single may succeed only once dbl has failed, so a lone tap reports nothing until the double
    // tap's interval runs out.
    single->requireGestureRecognizerToFail(dbl);
    int singles = 0, doubles = 0;
    single->addTarget(nullptr, [&](GestureRecognizer& g) { singles += g.state() == S::Ended; });
    dbl->addTarget(nullptr, [&](GestureRecognizer& g) { doubles += g.state() == S::Ended; });
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(dbl);

    driver->tap({100, 100});
    EXPECT_EQ(singles, 0);  // waiting for the double tap to fail
    driver->advance(TapGestureRecognizer::kMaximumTapInterval - 0.1);
    EXPECT_EQ(singles, 0);
    // The single fires exactly when kMaximumTapInterval has passed since the tap, not before.
    driver->advance(0.1);
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(doubles, 0);

    doubleTap(*driver, {100, 100}, 0.1);
    driver->advance(1);
    // Both taps went to the double, which succeeded, so the waiting single never fired.
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(singles, 1);

    // Taps too far apart in time are two single taps.
    driver->tap({100, 100});
    driver->advance(0.5);
    driver->tap({100, 100});
    driver->advance(0.5);
    EXPECT_EQ(singles, 3);
    EXPECT_EQ(doubles, 1);
}

TEST_F(GestureTest, ASingleTapThatDoesNotWaitFiresOnceBeforeTheDoubleTap) {
    auto single = TapGestureRecognizer::create();
    auto dbl = TapGestureRecognizer::create();
    dbl->setNumberOfTapsRequired(2);
    std::vector<std::string> order;
    single->addTarget(nullptr, [&](GestureRecognizer&) { order.push_back("single"); });
    dbl->addTarget(nullptr, [&](GestureRecognizer&) { order.push_back("double"); });
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(dbl);
    doubleTap(*driver, {100, 100}, 0.1);
    driver->advance(1);
    // With no failure requirement, the single fires on the first tap and the double on the second.
    // The second tap doesn't fire the single again.
    EXPECT_EQ(order, (std::vector<std::string>{"single", "double"}));
}

TEST_F(GestureTest, LongPressBeginsAfterItsDurationUnlessTheFingerWanders) {
    auto press = LongPressGestureRecognizer::create();
    std::vector<S> states;
    press->addTarget(nullptr, [&](GestureRecognizer& g) { states.push_back(g.state()); });
    view->addGestureRecognizer(press);

    // 0.4 s is short of the press duration, which the next steps place between 0.49 and 0.51 s.
    driver->longPress({100, 100}, 0.4);
    EXPECT_TRUE(states.empty());

    auto t = driver->touchDown({100, 100});
    driver->advance(0.49);
    EXPECT_TRUE(states.empty());
    driver->advance(0.02);
    EXPECT_EQ(states, std::vector<S>{S::Began});
    // Once the press has begun, a 50-point move only reports Changed; movement fails the press
    // only before it begins, as the last part shows.
    driver->touchMove(t, {150, 100});
    driver->touchUp(t);
    EXPECT_EQ(states, (std::vector<S>{S::Began, S::Changed, S::Ended}));
    // The view's touch went to the press once it began.
    EXPECT_EQ(view->calls.back(), "cancelled");

    states.clear();
    t = driver->touchDown({100, 100});
    driver->advance(0.1);
    // A 20-point move before the duration fails the press, so the full second that follows never
    // begins it.
    driver->touchMove(t, {100, 120});
    driver->advance(1);
    driver->touchUp(t);
    EXPECT_TRUE(states.empty());
}

TEST_F(GestureTest, PinchScaleAndRotationFollowTheFingers) {
    auto pinchG = PinchGestureRecognizer::create();
    double scale = 0, velocity = 0;
    std::vector<S> states;
    pinchG->addTarget(nullptr, [&](GestureRecognizer& g) {
        auto& p = static_cast<PinchGestureRecognizer&>(g);
        states.push_back(g.state());
        scale = p.scale();
        velocity = p.velocity();
    });
    view->addGestureRecognizer(pinchG);
    // The expected scale is 250 / 100 = 2.5. The next pinch gives 100 / 200 = 0.5, not a product,
    // so scale restarts at 1 each gesture. Velocity takes the sign of the change.
    pinch(*driver, {160, 300}, 100, 250, 0.4, 8);
    EXPECT_EQ(states.front(), S::Began);
    EXPECT_EQ(states.back(), S::Ended);
    EXPECT_NEAR(scale, 2.5, 1e-9);
    EXPECT_GT(velocity, 0);
    pinch(*driver, {160, 300}, 200, 100, 0.4, 8);
    EXPECT_NEAR(scale, 0.5, 1e-9);
    EXPECT_LT(velocity, 0);
    view->removeGestureRecognizer(pinchG.get());
    // Removing the recognizer detaches it from the view.
    EXPECT_EQ(pinchG->view(), nullptr);

    auto rot = RotationGestureRecognizer::create();
    double rotation = 0;
    rot->addTarget(nullptr,
                   [&](GestureRecognizer& g) { rotation = static_cast<RotationGestureRecognizer&>(g).rotation(); });
    view->addGestureRecognizer(rot);
    rotate(*driver, {160, 300}, 60, std::numbers::pi / 6);
    EXPECT_NEAR(rotation, std::numbers::pi / 6, 1e-9);
    // Rotation is also per gesture: after π/6, the second turn reports −π/4, not their sum.
    rotate(*driver, {160, 300}, 60, -std::numbers::pi / 4);
    EXPECT_NEAR(rotation, -std::numbers::pi / 4, 1e-9);
}

TEST_F(GestureTest, PanAndPinchRunTogetherOnlyWhenADelegateAllowsIt) {
    // Each round builds its own view, recognizers and delegate, and removes the view at the end.
    // The delegate is set on the pan only.
    for (bool together : {false, true}) {
        SCOPED_TRACE(together ? "allowed" : "not allowed");
        auto v = add(View::create({0, 0, 320, 568}));
        auto pan = PanGestureRecognizer::create();
        auto pin = PinchGestureRecognizer::create();
        auto d = std::make_shared<AllowTogether>();
        d->together = together;
        pan->setDelegate(d);
        int panBegan = 0, pinchBegan = 0, panChanged = 0, pinchChanged = 0;
        double finalScale = 0;
        Point finalTranslation;
        pan->addTarget(nullptr, [&](GestureRecognizer& g) {
            panBegan += g.state() == S::Began;
            panChanged += g.state() == S::Changed;
            finalTranslation = static_cast<PanGestureRecognizer&>(g).translationInView(nullptr);
        });
        pin->addTarget(nullptr, [&](GestureRecognizer& g) {
            pinchBegan += g.state() == S::Began;
            pinchChanged += g.state() == S::Changed;
            finalScale = static_cast<PinchGestureRecognizer&>(g).scale();
        });
        v->addGestureRecognizer(pan);
        v->addGestureRecognizer(pin);

        // Two fingers spreading while they travel right.
        auto a = std::make_shared<Touch>(), b = std::make_shared<Touch>();
        a->locationInWindow = {100, 300};
        b->locationInWindow = {200, 300};
        driver->touchesDown({a, b});
        // Finger a moves 5 and b 25 per step. Their spread grows from 100 to 200, a scale of 2,
        // and their midpoint moves from 150 to 225, a translation of 75. Five moves give one Began
        // and four Changed.
        for (int i = 1; i <= 5; ++i) {
            driver->advance(0.05);
            driver->touchesMove({{a, {100.0 + 5 * i, 300}}, {b, {200.0 + 25 * i, 300}}});
        }
        driver->touchesUp({a, b});

        if (together) {
            EXPECT_EQ(panBegan, 1);
            EXPECT_EQ(pinchBegan, 1);
            EXPECT_EQ(panChanged, 4);
            EXPECT_EQ(pinchChanged, 4);
            EXPECT_NEAR(finalScale, 2.0, 1e-9);
            EXPECT_EQ(finalTranslation, (Point{75, 0}));
        } else {
            // Without consent, exactly one of the two begins.
            EXPECT_EQ(panBegan + pinchBegan, 1);
        }
        v->removeFromSuperview();
    }
}

TEST_F(GestureTest, ARecognizerThatBeginsCancelsTheViewsTouchesUnlessToldNotTo) {
    auto pan = PanGestureRecognizer::create();
    view->addGestureRecognizer(pan);
    panPath(*driver, {{100, 100}, {104, 100}, {130, 100}, {160, 100}});
    // The first 4-point move reaches the view. The pan then begins, and the view's touch is
    // cancelled instead of ended.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"began", "moved", "cancelled"}));

    view->calls.clear();
    pan->setCancelsTouchesInView(false);
    panPath(*driver, {{100, 100}, {104, 100}, {130, 100}, {160, 100}});
    // With cancelsTouchesInView off, the view keeps its touch through to ended while the pan runs.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"began", "moved", "ended"}));

    // A recognizer its delegate stops never takes the touches.
    view->calls.clear();
    pan->setCancelsTouchesInView(true);
    auto d = std::make_shared<AllowTogether>();
    d->begin = false;
    pan->setDelegate(d);
    int actions = 0;
    pan->addTarget(nullptr, [&](GestureRecognizer&) { ++actions; });
    panPath(*driver, {{100, 100}, {104, 100}, {130, 100}, {160, 100}});
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(view->calls.back(), "ended");

    // Nor does a disabled one.
    pan->setDelegate(std::weak_ptr<GestureRecognizerDelegate>());
    pan->setEnabled(false);
    panPath(*driver, {{100, 100}, {104, 100}, {130, 100}, {160, 100}});
    EXPECT_EQ(actions, 0);
}

TEST_F(GestureTest, ATapAboveAButtonLeavesTheTapToTheButton) {
    auto button = Button::create({20, 20, 100, 44});
    view->addSubview(button);
    int presses = 0, taps = 0;
    button->addTarget(nullptr, ControlEvent::TouchUpInside, [&](Control&, ControlEvent) { ++presses; });
    auto tap = TapGestureRecognizer::create([&](GestureRecognizer&) { ++taps; });
    view->addGestureRecognizer(tap);
    // The button takes this tap, and the superview's recognizer sees nothing. A tap at (200, 300),
    // outside the button's frame, does reach it.
    driver->tap(*button);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(taps, 0);
    driver->tap({200, 300});
    EXPECT_EQ(taps, 1);
}

TEST_F(GestureTest, SwipesAreRecognizedOnlyInTheirDirections) {
    auto swipe = SwipeGestureRecognizer::create();
    swipe->setDirection(SwipeDirectionLeft | SwipeDirectionUp);
    int swipes = 0;
    swipe->addTarget(nullptr, [&](GestureRecognizer& g) { swipes += g.state() == S::Ended; });
    view->addGestureRecognizer(swipe);
    swipeView(*driver, *view, SwipeDirectionLeft);
    swipeView(*driver, *view, SwipeDirectionUp);
    EXPECT_EQ(swipes, 2);
    swipeView(*driver, *view, SwipeDirectionRight);
    swipeView(*driver, *view, SwipeDirectionDown);
    // 140 points left over 2 s is too slow, though left is an allowed direction. Right and down
    // aren't in the mask.
    driver->swipe({200, 200}, {60, 200}, 2.0, 5);  // too slow
    EXPECT_EQ(swipes, 2);
}

}  // namespace
