/*
 * Tests ScrollView by driving it through the screen fixture's simulated touches and clock, then
 * checking its offset, zoom scale, state flags and the delegate callbacks counted by Recorder.
 * Each test builds its view with makeScroll, so every view reports to one shared recorder. Because
 * the driver also owns time, the end of an animation, glide or bounce is seen only after
 * driver->advance moves the clock past it. The last two tests check how one touch is shared
 * between nested scroll views, and between a scroll view and a button.
 */
#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "tests/support/ScreenFixture.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Counts each delegate callback. willDecelerate keeps the flag of every end-of-drag in order, and
// zoomView is the view offered for zooming, null until a test sets it.
struct Recorder : ScrollViewDelegate {
    int scrolls = 0, beginDrags = 0, endDrags = 0, endDecelerations = 0, zooms = 0, endScrollAnimations = 0;
    std::vector<bool> willDecelerate;
    std::shared_ptr<View> zoomView;
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(ScrollView&) override { ++beginDrags; }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        ++endDrags;
        willDecelerate.push_back(decelerate);
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { ++endDecelerations; }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { ++endScrollAnimations; }
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewDidZoom(ScrollView&) override { ++zooms; }
};

class ScrollViewTest : public ScreenFixture {
protected:
    // Adds the view to the screen through the fixture and attaches the shared recorder; the
    // default frame is 320 by 400.
    std::shared_ptr<ScrollView> makeScroll(Size content, Rect frame = {0, 0, 320, 400}) {
        auto v = add(ScrollView::create(frame));
        v->setContentSize(content);
        v->setDelegate(rec);
        return v;
    }
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
};

TEST_F(ScrollViewTest, DidScrollIsSentOnlyWhenTheOffsetChanges) {
    auto v = makeScroll({320, 2000});
    // The same offset, a content size change alone, and an animated move to the current offset
    // must each send no didScroll.
    v->setContentOffset({0, 0});
    v->setContentSize({320, 3000});
    v->setContentOffset({0, 0}, true);
    EXPECT_EQ(rec->scrolls, 0);
    v->setContentOffset({0, 120});
    EXPECT_EQ(rec->scrolls, 1);
    v->setContentOffset({0, 120});
    // Bounds at the origin already held are the same offset, so the count stays at one.
    v->setBounds({{0, 120}, v->bounds().size});
    EXPECT_EQ(rec->scrolls, 1);
    // Animated: the value at once, one report, the animation's end on the clock.
    v->setContentOffset({0, 300}, true);
    EXPECT_EQ(v->contentOffset(), (Point{0, 300}));
    EXPECT_EQ(rec->scrolls, 2);
    EXPECT_EQ(rec->endScrollAnimations, 0);
    // The extra 0.01 second takes the clock clearly past the animation's duration.
    driver->advance(ScrollView::kScrollAnimationDuration + 0.01);
    EXPECT_EQ(rec->endScrollAnimations, 1);
}

TEST_F(ScrollViewTest, ADragMovesTheOffsetAndStopsWhereTheFingerRested) {
    auto v = makeScroll({320, 2000});
    scrollBy(*driver, *v, {0, 300});
    EXPECT_NEAR(v->contentOffset().y, 300, 0.01);
    EXPECT_EQ(v->contentOffset().x, 0);  // no horizontal room: x stays
    EXPECT_EQ(rec->beginDrags, 1);
    // The finger rested before lifting, so the drag ends with decelerate false and no glide
    // follows.
    ASSERT_EQ(rec->willDecelerate, std::vector<bool>{false});
    EXPECT_GT(rec->scrolls, 1);
    EXPECT_FALSE(v->isDragging());
    EXPECT_FALSE(v->isTracking());
    EXPECT_FALSE(v->isDecelerating());

    // Back past the top: the view returns to the edge.
    scrollTo(*driver, *v, {0, -40});
    EXPECT_EQ(v->contentOffset().y, 0);
}

TEST_F(ScrollViewTest, BeyondTheEdgeTheContentFollowsAtHalfSpeedThenReturns) {
    auto v = makeScroll({320, 2000});
    auto t = driver->touchDown({160, 100});
    // Ten moves of 10 points drag the finger 100 points down from the top; past the edge the
    // content follows at half speed, reaching -50.
    for (int i = 1; i <= 10; ++i) {
        driver->advance(0.02);
        driver->touchMove(t, {160, 100.0 + 10 * i});
    }
    EXPECT_NEAR(v->contentOffset().y, -50, 0.01);
    EXPECT_TRUE(v->isDragging());
    driver->advance(0.3);
    driver->touchUp(t);
    // The offset is back at 0 on release, yet the view still counts as decelerating until the
    // clock runs on.
    EXPECT_EQ(v->contentOffset().y, 0);
    EXPECT_EQ(rec->willDecelerate, std::vector<bool>{true});
    EXPECT_TRUE(v->isDecelerating());
    driver->advance(1);
    EXPECT_FALSE(v->isDecelerating());
    EXPECT_EQ(rec->endDecelerations, 1);
}

TEST_F(ScrollViewTest, AFlickGlidesOnAndEndsDeceleratingOnTheClock) {
    auto v = makeScroll({320, 5000});
    flick(*driver, *v, {0, 100}, 0.1);  // 1000 points a second
    double stop = v->contentOffset().y;
    // 100 points in 0.1 s is 1000 points a second; 1000 × 0.998 / 0.002 / 1000 adds about 499
    // points, so the glide stops near 599.
    EXPECT_NEAR(stop, 100 + 1000 * 0.998 / 0.002 / 1000, 1);
    EXPECT_EQ(rec->willDecelerate, std::vector<bool>{true});
    EXPECT_TRUE(v->isDecelerating());
    driver->advance(0.1);
    // After 0.1 s the glide is still running; its end is reported only after more time passes.
    EXPECT_EQ(rec->endDecelerations, 0);
    driver->advance(3);
    EXPECT_EQ(rec->endDecelerations, 1);
    EXPECT_FALSE(v->isDecelerating());

    // Near the end the glide stops at the edge.
    scrollTo(*driver, *v, {0, 4500});
    flick(*driver, *v, {0, 100}, 0.1);
    // The glide of about 499 points from 4500 would pass the maximum offset, so it is clamped
    // there.
    EXPECT_EQ(v->contentOffset().y, v->maximumContentOffset().y);
}

TEST_F(ScrollViewTest, PagingSnapsToAPageAtTheEndOfADrag) {
    struct Case {
        const char* what;
        double distance;
        bool quick;
        double page;  // where it settles, in pages
    };
    // Pages are the frame's 320 points wide, giving three pages in 960. A slow drag of 100 is
    // under half a page and returns, while 200 passes half. A flick from the first page back
    // toward negative x has no page to go to.
    const Case cases[] = {
        {"short slow drag goes back", 100, false, 0},
        {"past half way slowly turns the page", 200, false, 1},
        {"a short quick flick turns the page", 60, true, 1},
        {"a long flick turns one page only", 300, true, 1},
        {"a flick back from the first page stays", -80, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = makeScroll({960, 400});
        v->setPagingEnabled(true);
        // The recorder is shared by all cases, so its count is reset for each one.
        rec->endDecelerations = 0;
        if (c.quick)
            flick(*driver, *v, {c.distance, 0}, 0.1);
        else
            scrollBy(*driver, *v, {c.distance, 0});
        EXPECT_EQ(v->contentOffset().x, c.page * 320);
        driver->advance(1);
        EXPECT_FALSE(v->isDecelerating());
        // Removing the view keeps the next case's touches from landing on this one.
        v->removeFromSuperview();
    }
}

TEST_F(ScrollViewTest, ZoomStaysWithinItsLimitsAndSizesTheContent) {
    auto v = makeScroll({100, 100});
    auto content = View::create({0, 0, 100, 100});
    v->addSubview(content);
    v->setMinimumZoomScale(0.5);
    v->setMaximumZoomScale(2);

    // With no view for zooming the scale is left at 1.
    v->setZoomScale(1.5);  // no view for zooming yet: nothing happens
    EXPECT_EQ(v->zoomScale(), 1);

    rec->zoomView = content;
    // 5 is clamped to the maximum of 2, so the 100-point content becomes 200.
    v->setZoomScale(5);
    EXPECT_EQ(v->zoomScale(), 2);
    EXPECT_EQ(v->contentSize(), (Size{200, 200}));
    EXPECT_EQ(content->frame().origin, (Point{0, 0}));
    v->setZoomScale(0.1);
    EXPECT_EQ(v->zoomScale(), 0.5);
    EXPECT_EQ(v->contentSize(), (Size{50, 50}));
    EXPECT_EQ(v->contentOffset(), (Point{0, 0}));

    // A 1 by 1 rect would need a scale of 100, so it is clamped to 2.
    v->zoomToRect({40, 40, 1, 1}, false);  // as far in as allowed, centred on the point
    EXPECT_EQ(v->zoomScale(), 2);
    EXPECT_GT(rec->zooms, 0);

    v->setZoomScale(1);
    // Fingers moving from 60 to 240 apart ask for 4 times, clamped to 2; from 240 to 20 the scale
    // falls below 0.5 and is held there.
    pinch(*driver, {160, 200}, 60, 240);  // four times apart
    EXPECT_EQ(v->zoomScale(), 2);
    pinch(*driver, {160, 200}, 240, 20);
    EXPECT_EQ(v->zoomScale(), 0.5);
}

TEST_F(ScrollViewTest, NestedViewsTakeTheDragAlongTheirOwnAxis) {
    auto outer = makeScroll({640, 400});
    outer->setPagingEnabled(true);
    auto inner = ScrollView::create({0, 0, 320, 400});
    inner->setContentSize({320, 1200});
    outer->addSubview(inner);
    driver->settle();

    // A vertical drag goes to the inner view, since the outer one only has horizontal room.
    scrollBy(*driver, *outer, {0, 150});  // vertical: the inner one scrolls
    EXPECT_NEAR(inner->contentOffset().y, 150, 0.01);
    EXPECT_EQ(outer->contentOffset().x, 0);

    flick(*driver, *outer, {120, 0}, 0.1);  // horizontal: the outer one pages
    // A 120-point flick turns the outer view one page while the inner offset is kept.
    EXPECT_EQ(outer->contentOffset().x, 320);
    EXPECT_NEAR(inner->contentOffset().y, 150, 0.01);
}

TEST_F(ScrollViewTest, ADragThatStartsOnAButtonCancelsTheButtonsTouch) {
    auto v = makeScroll({320, 2000});
    auto b = Button::create({60, 150, 200, 80});
    v->addSubview(b);
    driver->settle();
    int ups = 0, cancels = 0;
    b->addTarget(nullptr, ControlEvent::TouchUpInside, [&](Control&, ControlEvent) { ++ups; });
    b->addTarget(nullptr, ControlEvent::TouchCancel, [&](Control&, ControlEvent) { ++cancels; });

    driver->tap({160, 190});
    EXPECT_EQ(ups, 1);

    auto t = driver->touchDown({160, 190});
    EXPECT_TRUE(b->isHighlighted());
    driver->advance(0.02);
    // A 5-point move is within the drag's slop, so the button keeps the touch.
    driver->touchMove(t, {160, 185});  // within the drag's slop: still the button's
    EXPECT_EQ(cancels, 0);
    driver->advance(0.02);
    // 50 points exceeds the slop; the scroll view takes the touch, and the button is sent
    // TouchCancel and drops its highlight.
    driver->touchMove(t, {160, 140});
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(b->isHighlighted());
    driver->touchUp(t);
    // Lifting the finger after the cancel fires no TouchUpInside, and the content has scrolled.
    EXPECT_EQ(ups, 1);
    EXPECT_GT(v->contentOffset().y, 0);
}

}  // namespace
