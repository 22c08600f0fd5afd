/*
 * Tests the basic controls and text measuring, plus the test driver's touch and lookup helpers.
 * Most tests use UiFixture, which installs a manual clock and a key 320 x 568 window with a
 * TestDriver over it, and tears them down in reverse while draining the main queue. The tests
 * cover label and attributed-text measuring, button touch events and per-state content, the
 * value-changed events of switches, sliders, page and segmented controls, coalesced layout passes,
 * and which views the driver reports as visible.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TestDriver.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Gives each test a manual clock, a 320 x 568 key window and a driver over it.
class UiFixture : public testing::Test {
protected:
    void SetUp() override {
        // A manual clock lets time advance only when a test moves it.
        clock = ManualClock::install(Date{1'000'000});
        window = Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        driver = std::make_unique<TestDriver>(window);
    }
    // The driver goes before the window it works on, and the main queue is drained last so work
    // queued during the test runs before the next test starts.
    void TearDown() override {
        driver.reset();
        window.reset();
        ManualClock::uninstall();
        dispatch::drainMain();
    }
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
};

// ---- Label measuring -------------------------------------------------------------

TEST(LabelMeasure, ChineseTextGrowsWithItsLengthAndWrapsWithinAWidth) {
    auto label = Label::create();
    label->setFont(Font::systemFont(14));
    label->setText("你好");
    // A zero size offers unlimited room, so this is the text's one-line size.
    Size two = label->sizeThatFits({0, 0});
    label->setText("你好世界");
    Size four = label->sizeThatFits({0, 0});
    EXPECT_GT(two.width, 0);
    // Doubling the text makes it nearly twice as wide; 1.8 leaves room for spacing at the ends.
    EXPECT_GT(four.width, two.width * 1.8);
    EXPECT_EQ(four.height, two.height);  // still one line
    // A line is at least the font's line height, rounded down.
    EXPECT_GE(two.height, std::floor(label->font().lineHeight()));

    label->setNumberOfLines(0);
    // With no line limit and 60% of the one-line width, the text must wrap onto at least two
    // lines.
    Size wrapped = label->sizeThatFits({four.width * 0.6, 0});
    EXPECT_LE(wrapped.width, four.width * 0.6 + 1);
    EXPECT_GE(wrapped.height, four.height * 2 - 2);

    label->setNumberOfLines(2);
    label->setText("这是一段很长的中文文字，用来检查最多两行的标签会不会超过两行的高度。");
    Size capped = label->sizeThatFits({100, 0});
    // Capped at two lines, the height is about two one-character lines, whatever the text's
    // length.
    EXPECT_NEAR(capped.height, std::ceil(measureText("你", label->font(), {0, 0}).height * 2), 2);

    // A single-line label measures the whole line whatever width it is offered.
    label->setNumberOfLines(1);
    // Even offered 50 points, one line measures wider than 100.
    EXPECT_GT(label->sizeThatFits({50, 0}).width, 100);
}

TEST(LabelMeasure, BoldAndLargerFontsMeasureWider) {
    Size regular = measureText("设置 Settings", Font::systemFont(14), {0, 0});
    Size bold = measureText("设置 Settings", Font::boldSystemFont(14), {0, 0});
    Size large = measureText("设置 Settings", Font::systemFont(20), {0, 0});
    EXPECT_GT(bold.width, regular.width);
    EXPECT_GT(large.width, regular.width);
    EXPECT_TRUE(Font::named("HelveticaNeue-Bold", 14).isBold());
    EXPECT_FALSE(Font::named("Helvetica", 14).isBold());
    EXPECT_EQ(Font::named("HelveticaNeue-Bold", 14).fontName(), "HelveticaNeue-Bold");
    EXPECT_GT(Font::systemFont(14).ascender(), 0);
    EXPECT_LT(Font::systemFont(14).descender(), 0);
    // Ten characters at a width of 50 wrap into four lines.
    EXPECT_EQ(countTextLines("一二三四五六七八九十", Font::systemFont(14), 50), 4);
}

TEST(AttributedText, RunsSplitMergeAndAttachmentsTakeTheirPlace) {
    // Lengths count UTF-16 units, so four Chinese characters give 4.
    AttributedString s("你好世界", TextAttributes::withFont(Font::systemFont(14)));
    EXPECT_EQ(s.length(), 4u);
    // Colouring the range {1, 2} splits the text into three runs: [0], [1, 2] and [3].
    s.setForegroundColor(Color::purple(), {1, 2});
    ASSERT_EQ(s.runs().size(), 3u);
    EXPECT_EQ(s.attributesAt(2).foregroundColor, Color::purple());
    s.setForegroundColor(Color::purple(), {0, 1});
    s.setForegroundColor(Color::purple(), {3, 1});
    // Once characters 0 and 3 match the middle run, all neighbours with equal attributes merge
    // into one run.
    EXPECT_EQ(s.runs().size(), 1u);  // equal neighbours merge
    s.setCustom("CustomGlyphAttributeType", Value(2), {0, 2});
    TextRange eff;
    EXPECT_EQ(s.attributesAt(1, &eff).custom.at("CustomGlyphAttributeType"), Value(2));
    // The effective range reported is the run around index 1, here {0, 2}, the range the custom
    // attribute covers.
    EXPECT_EQ(eff, (TextRange{0, 2}));

    Size plain = s.boundingSize({0, 0});
    media::Image face = media::Image::blank(40, 40, 2);
    AttributedString withFace = s;
    // An attachment adds one character to the string, and its bounds' 20-point width to the
    // measured width.
    withFace.append(AttributedString::withAttachment({face, Rect{0, -6, 20, 20}}));
    EXPECT_EQ(withFace.length(), 5u);
    EXPECT_EQ(withFace.string(), "你好世界\xef\xbf\xbc");
    Size grown = withFace.boundingSize({0, 0});
    EXPECT_NEAR(grown.width, plain.width + 20, 0.5);
    // Emoji of U+1F600 counts two UTF-16 units.
    EXPECT_EQ(AttributedString("a\xf0\x9f\x98\x80").length(), 3u);
}

// ---- Buttons ------------------------------------------------------------------------

class ButtonTouches : public UiFixture {
protected:
    // A button at {100, 100, 80, 40}, centred on (140, 120), reports every touch event into
    // events.
    void SetUp() override {
        UiFixture::SetUp();
        button = Button::create({100, 100, 80, 40});
        button->setTitle("登录");
        window->addSubview(button);
        // The fixture itself is the target, which lets removeTarget(this) take the action away
        // later.
        button->addTarget(this, ControlEvent::AllTouchEvents,
                          [this](Control&, ControlEvent e) { events.push_back(e); });
    }
    std::shared_ptr<Button> button;
    std::vector<ControlEvent> events;
};

TEST_F(ButtonTouches, TapInsideSendsTouchDownThenUpInside) {
    // tapText returns the view it tapped, here the button carrying the title.
    EXPECT_EQ(driver->tapText("登录"), button);
    EXPECT_EQ(events, (std::vector<ControlEvent>{ControlEvent::TouchDown, ControlEvent::TouchUpInside}));
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ButtonTouches, DraggingFarOutsideEndsUpOutsideAndUnhighlights) {
    // Touching the middle highlights the button while the finger is down.
    auto t = driver->touchDown({140, 120});
    EXPECT_TRUE(button->isHighlighted());
    // Moving far outside sends DragExit on leaving, then DragOutside, and ends the highlight.
    driver->touchMove(t, {140, 300});  // far beyond the tracking margin
    EXPECT_FALSE(button->isHighlighted());
    driver->touchUp(t);
    EXPECT_EQ(events, (std::vector<ControlEvent>{ControlEvent::TouchDown, ControlEvent::TouchDragExit,
                                                 ControlEvent::TouchDragOutside, ControlEvent::TouchUpOutside}));
}

TEST_F(ButtonTouches, ASmallSlipStillCountsAsInsideAndRemovedTargetsHearNothing) {
    auto t = driver->touchDown({140, 120});
    // The button ends at x 180, so x 200 is 20 points outside, still within the tracking margin,
    // so the touch ends inside.
    driver->touchMove(t, {200, 120});  // 20 points past the edge
    driver->touchUp(t);
    EXPECT_EQ(events.back(), ControlEvent::TouchUpInside);
    events.clear();
    // After removal this target's action is never called.
    button->removeTarget(this);
    driver->tap({140, 120});
    EXPECT_TRUE(events.empty());
}

TEST_F(ButtonTouches, DisabledButtonSendsNothing) {
    button->setEnabled(false);
    driver->tap({140, 120});
    EXPECT_TRUE(events.empty());
    // A disabled button reports only the Disabled state and sends no events.
    EXPECT_EQ(button->state(), ControlState::Disabled);
}

TEST(ButtonContent, PerStateValuesFallBackToNormal) {
    auto b = Button::create({0, 0, 100, 40});
    b->setTitle("按住说话");
    // Values set for Highlighted apply only while highlighted; other states fall back to the
    // Normal value.
    b->setTitle("松开发送", ControlState::Highlighted);
    b->setTitleColor(Color::rgb255(0, 121, 255));
    EXPECT_EQ(b->currentTitle(), "按住说话");
    b->setHighlighted(true);
    EXPECT_EQ(b->currentTitle(), "松开发送");
    EXPECT_EQ(b->titleLabel()->text(), "松开发送");
    // The colour was set for Normal only, so the highlighted state takes it too.
    EXPECT_EQ(b->currentTitleColor(), Color::rgb255(0, 121, 255));  // from normal
    b->setHighlighted(false);
    b->setSelected(true);
    EXPECT_EQ(b->currentTitle(), "按住说话");
    // The per-state getter gives only what was set for that state, without the fallback
    // currentTitle uses.
    EXPECT_EQ(b->titleForState(ControlState::Selected), std::nullopt);
}

TEST(ButtonContent, ImageStandsLeftOfTheTitleAndThePairIsCentred) {
    auto b = Button::create({0, 0, 200, 44});
    // 40 x 40 pixels at scale 2 lays out as a 20 x 20 point image.
    b->setImage(media::Image::blank(40, 40, 2));  // 20 x 20 points
    b->setTitle("设置");
    b->layoutIfNeeded();
    Rect img = b->imageView()->frame(), title = b->titleLabel()->frame();
    EXPECT_EQ(img.size, Size(20, 20));
    EXPECT_NEAR(img.maxX(), title.minX(), 1e-9);
    // Image and title are laid side by side and centred as a pair, so the margins left and right
    // are equal.
    EXPECT_NEAR(img.minX(), 200 - title.maxX(), 1e-9);
    EXPECT_NEAR(img.midY(), 22, 1e-9);
    EXPECT_NEAR(title.midY(), 22, 1e-9);

    // Edge insets move each part by half the difference of its opposite insets.
    b->setImageEdgeInsets({-10, 0, 0, -title.size.width});
    // Insets run top, left, bottom, right. The image moves right by (0 - (-w)) / 2 = w / 2 and up
    // by -10 / 2 = -5; the title moves left by -20 / 2 = -10 and down by 10 / 2 = 5.
    b->setTitleEdgeInsets({0, -20, -10, 0});
    b->layoutIfNeeded();
    Rect img2 = b->imageView()->frame(), title2 = b->titleLabel()->frame();
    EXPECT_NEAR(img2.minX(), img.minX() + title.size.width / 2, 1e-9);
    EXPECT_NEAR(img2.minY(), img.minY() - 5, 1e-9);
    EXPECT_NEAR(title2.minX(), title.minX() - 10, 1e-9);
    EXPECT_NEAR(title2.minY(), title.minY() + 5, 1e-9);

    // A button with no title and no image fits in zero size.
    Size fits = Button::create()->sizeThatFits({0, 0});
    EXPECT_EQ(fits, Size(0, 0));
}

// ---- Other controls -----------------------------------------------------------------

TEST_F(UiFixture, SwitchSliderPagesAndSegmentsAnswerTouchesWithValueChanged) {
    auto sw = Switch::create({10, 10, 0, 0});
    auto slider = Slider::create({10, 60, 228, 31});
    auto pages = PageControl::create({10, 100, 200, 37});
    auto segments = SegmentedControl::create({"直播", "回放", "预告"}, {10, 150, 240, 29});
    // Every control is put in the window so the driver's taps and pans reach it.
    for (ViewRef v : std::vector<ViewRef>{sw, slider, pages, segments}) window->addSubview(v);
    int changes = 0;
    auto count = [&](Control&, ControlEvent) { ++changes; };
    // A null target with a lambda action: all four controls feed one counter, so changes counts
    // ValueChanged from any of them.
    for (Control* c : std::vector<Control*>{sw.get(), slider.get(), pages.get(), segments.get()})
        c->addTarget(nullptr, ControlEvent::ValueChanged, count);

    // A switch created with zero size takes its fixed 51 x 31 size.
    EXPECT_EQ(sw->frame().size, Size(51, 31));
    driver->tap(*sw);
    EXPECT_TRUE(sw->isOn());
    // Only user touches send ValueChanged, so the count stays at 1.
    sw->setOn(false);  // programmatic changes send nothing
    EXPECT_EQ(changes, 1);

    // Dragging from 14 points inside the slider's left end to 14 points inside its right end (10 +
    // 228 - 14) sets the value to 1, sending several changes on the way.
    driver->pan({24, 75}, {10 + 228 - 14, 75});
    EXPECT_DOUBLE_EQ(slider->value(), 1.0);
    EXPECT_GT(changes, 2);
    int afterSlider = changes;

    pages->setNumberOfPages(3);
    // A tap on the right of the control moves one page forward, from 0 to 1, with one change.
    driver->tap({200, 118});  // right of the first dot
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(changes, afterSlider + 1);

    driver->tap(segments->convertRect(segments->segmentRect(1), nullptr).center());
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    // Tapping the segment already chosen sends no further change, so only one change is counted
    // for the segments.
    driver->tap(segments->convertRect(segments->segmentRect(1), nullptr).center());  // already chosen
    EXPECT_EQ(changes, afterSlider + 2);
}

TEST(SegmentedControlGeometry, SegmentsShareTheWidth) {
    auto s = SegmentedControl::create({"一", "二"}, {0, 0, 100, 29});
    // Two segments share 100 points at 50 each, so x 75 falls in segment 1; a point left of the
    // control is in no segment.
    EXPECT_EQ(s->segmentAt({75, 10}), 1);
    EXPECT_EQ(s->segmentAt({-1, 10}), SegmentedControl::kNoSegment);
    // Inserting at index 0 moves the existing segments one place up.
    s->insertSegment("零", 0);
    EXPECT_EQ(s->titleForSegment(0), "零");
    EXPECT_EQ(s->numberOfSegments(), 3);
}

TEST_F(UiFixture, LayoutRequestsInAWindowRunOnTheMainQueue) {
    struct Counting : View {
        using View::View;
        int layouts = 0;
        void layoutSubviews() override { ++layouts; }
    };
    auto v = std::make_shared<Counting>(Rect{0, 0, 10, 10});
    window->addSubview(v);
    dispatch::drainMain();
    // Putting the view in a window queues one layout pass that runs when the main queue is
    // drained.
    EXPECT_EQ(v->layouts, 1);
    v->setNeedsLayout();
    // Two requests before a drain lead to a single pass.
    v->setNeedsLayout();  // coalesced
    EXPECT_EQ(v->layouts, 1);
    dispatch::drainMain();
    EXPECT_EQ(v->layouts, 2);
}

// ---- Driver ------------------------------------------------------------------------------

TEST_F(UiFixture, DriverFindsOnlyWhatAUserCouldSee) {
    auto shown = Label::create({10, 10, 100, 20});
    shown->setText("消息");
    auto hidden = Label::create({10, 40, 100, 20});
    hidden->setText("隐藏");
    hidden->setHidden(true);
    auto clipped = View::create({0, 100, 50, 50});
    clipped->setClipsToBounds(true);
    // At x 60 the label lies outside its 50-point parent, whose clipping hides it.
    auto outside = Label::create({60, 0, 40, 20});  // outside its clipping parent
    outside->setText("外面");
    clipped->addSubview(outside);
    auto tagged = ImageView::create({200, 200, 10, 10});
    tagged->setTag(42);
    tagged->setAccessibilityLabel("头像");
    for (ViewRef v : std::vector<ViewRef>{shown, hidden, clipped, tagged}) window->addSubview(v);

    EXPECT_EQ(driver->findByText("消息"), shown);
    EXPECT_EQ(driver->findByText("隐藏"), nullptr);
    // Hidden views and views clipped away by a parent are not found by text.
    EXPECT_EQ(driver->findByText("外面"), nullptr);
    EXPECT_EQ(driver->findByTag(42), tagged);
    EXPECT_EQ(driver->findByAccessibilityLabel("头像"), tagged);
    EXPECT_EQ(driver->findOfType<ImageView>(), tagged);
    // The frame in the window still adds the parent's origin: (60 + 0, 0 + 100).
    EXPECT_EQ(driver->frameInWindow(*outside), Rect(60, 100, 40, 20));
    // A label without a set colour draws its text in black.
    EXPECT_EQ(driver->textColorOf(*shown), Color::black());
    EXPECT_NE(driver->dump().find("消息"), std::string::npos);
}

}  // namespace
