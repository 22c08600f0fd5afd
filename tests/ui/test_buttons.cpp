// Drawn buttons, the enlarged touch area, the hold-to-talk button, the inset
// field and tooltips.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/ScreenFixture.h"
#include "ui/ButtonHelper.h"
#include "ui/DrawnButtons.h"
#include "ui/InsetsTextField.h"
#include "ui/TooltipView.h"

using namespace platform::ui;
using ui::ButtonShape;

namespace {

using ButtonsTest = ScreenFixture;

// ---- Enlarged touch area ------------------------------------------------------------

struct HitCase {
    // Label shown by SCOPED_TRACE, so a failure names the case that broke.
    const char* name;
    // Margin given to setEnlargeEdge. With 10, the 40 x 40 button takes points from -10 to 50 in
    // its own coordinates, so (49.5, 49.5) lands and (-10.5, 20) misses.
    double enlarge;
    bool hidden;
    bool enabled;
    bool interactive;
    Point point;  // in the button's coordinates
    bool hit;
};

// The hidden, disabled and non-interactive cases show the margin never widens what the button
// accepts. A hidden button misses even at (20, 20), inside its own bounds.
TEST_F(ButtonsTest, EnlargedAreaTakesTouchesOnlyWhenTheButtonCould) {
    const HitCase cases[] = {
        {"corner of the enlarged area", 10, false, true, true, {-10, -10}, true},
        {"far corner of the enlarged area", 10, false, true, true, {49.5, 49.5}, true},
        {"just outside the enlarged area", 10, false, true, true, {-10.5, 20}, false},
        {"hidden", 10, true, true, true, {-10, -10}, false},
        {"hidden, inside the bounds", 10, true, true, true, {20, 20}, false},
        {"disabled", 10, false, false, true, {-10, -10}, false},
        {"no interaction", 10, false, true, false, {-5, -5}, false},
        {"margins of 0 behave as a plain button", 0, false, true, true, {-1, -1}, false},
        {"margins of 0, inside", 0, false, true, true, {39, 39}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh holder, removed at the end of the loop, so a button from an
        // earlier case cannot catch a later hit test.
        auto holder = add(View::create({0, 0, 320, 300}));
        auto button = ui::HelperButton::create({100, 100, 40, 40});
        holder->addSubview(button);
        ui::setEnlargeEdge(*button, c.enlarge);
        button->setHidden(c.hidden);
        button->setEnabled(c.enabled);
        button->setUserInteractionEnabled(c.interactive);
        driver->settle();
        // hitTest takes window coordinates, so the case point is shifted by the button's origin.
        // For example, {-10, -10} becomes {90, 90}.
        auto hit = window->hitTest({100 + c.point.x, 100 + c.point.y}, nullptr);
        // Only identity matters: a point that falls to the holder or the window counts as no hit.
        EXPECT_EQ(hit.get() == button.get(), c.hit);
        holder->removeFromSuperview();
    }
}

// (91, 91) lies 9 points above and left of the frame, inside the margin of 10, so the tap reaches
// the button only through the enlarged area.
TEST_F(ButtonsTest, TapInTheEnlargedAreaSendsTouchUpInside) {
    auto button = add(ui::HelperButton::create({100, 100, 40, 40}));
    ui::setEnlargeEdge(*button, 10);
    int taps = 0;
    button->addTarget(nullptr, ControlEvent::TouchUpInside, [&](Control&, ControlEvent) { ++taps; });
    driver->tap({91, 91});
    EXPECT_EQ(taps, 1);
    // Once the button is disabled, the same tap must not fire the target again, so the count stays
    // at 1.
    button->setEnabled(false);
    driver->tap({91, 91});
    EXPECT_EQ(taps, 1);
}

// Arguments run top, right, bottom, left. With (5, -3, 0, 2) the top grows by 5 and the left by 2,
// while the negative right margin and the zero bottom add nothing, giving {-2, -5, 42, 45}.
TEST(EnlargedRect, EachPositiveMarginGrowsItsSide) {
    auto button = ui::HelperButton::create({0, 0, 40, 40});
    ui::setEnlargeEdgeWithTop(*button, 5, -3, 0, 2);
    EXPECT_EQ(ui::enlargedRect(*button), (Rect{-2, -5, 42, 45}));
    // 0.1 is not exact in single precision, so the read-back is compared with the float literal
    // 0.1f.
    ui::setEnlargeEdgeWithTop(*button, 0.1, 1, 2, 3);
    const auto edges = ui::enlargeEdges(*button);
    ASSERT_TRUE(edges.top.has_value());
    EXPECT_EQ(*edges.top, 0.1f);  // stored in single precision
    // A plain Button with no margins set reports its own bounds unchanged.
    EXPECT_EQ(ui::enlargedRect(*platform::ui::Button::create({0, 0, 40, 40})), (Rect{0, 0, 40, 40}));
}

TEST(CenterImageAndTitle, ImageStandsAboveTitle) {
    auto button = platform::ui::Button::create({0, 0, 120, 80});
    button->setImage(platform::media::Image::blank(60, 60, 2));  // 30 x 30 points
    button->setTitle(std::string("通知"));
    // The gap between image and title is 4.
    ui::centerImageAndTitle(*button, 4);
    const Size title = button->titleLabel()->frame().size;
    // Height of the stacked column: gap, image height 30 and title height.
    const double total = 4 + 30 + title.height;
    // The image moves up by the total less its own height, and left by the title width. With a
    // title 20 high, the total is 54 and the top inset is -24.
    EXPECT_EQ(button->imageEdgeInsets(), (EdgeInsets{-(total - 30), 0, 0, -title.width}));
    // The title moves left by the image width 30 and down by the total less its own height; with
    // the same title this is -34.
    EXPECT_EQ(button->titleEdgeInsets(), (EdgeInsets{0, -30, -(total - title.height), 0}));
}

// ---- Drawn buttons --------------------------------------------------------------------

constexpr Color kGreen = Color::rgb255(2, 189, 0);

TEST(FlatButton, PicksTheStateColoursWithNormalFallback) {
    struct Case {
        const char* name;
        bool disabled, highlighted, selected;
        bool setDisabledColour, setHighlightedColour;
        Color expected;
    };
    const Color blue = Color::blueColor(), grey = Color::gray();
    // A disabled or highlighted state falls back to the normal green when its colour was never
    // set. Selected draws the normal colour even when also highlighted.
    const Case cases[] = {
        {"normal", false, false, false, true, true, kGreen},
        {"disabled without its colour", true, false, false, false, true, kGreen},
        {"disabled with its colour", true, false, false, true, true, grey},
        {"highlighted with its colour", false, true, false, true, true, blue},
        {"highlighted without its colour", false, true, false, true, false, kGreen},
        {"selected always normal", false, false, true, true, true, kGreen},
        {"selected and highlighted is normal", false, true, true, true, true, kGreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = ui::FlatButton::create({0, 0, 100, 40});
        if (c.setDisabledColour) b->setBtnColor(grey, ControlState::Disabled);
        if (c.setHighlightedColour) b->setBtnColor(blue, ControlState::Highlighted);
        b->setEnabled(!c.disabled);
        b->setHighlighted(c.highlighted);
        b->setSelected(c.selected);
        const ButtonShape s = b->shape();
        EXPECT_EQ(s.fill, c.expected);
        EXPECT_EQ(s.stroke, c.expected);
        // For a 100 x 40 button the outline sits 1 in on each side.
        EXPECT_EQ(s.strokeRect, (Rect{1, 1, 98, 38}));
        EXPECT_DOUBLE_EQ(s.strokeRadius, 5);
    }
}

TEST(FlatButton, SetUpGivesTitleColoursAndInsets) {
    auto b = ui::FlatButton::create({0, 0, 100, 40});
    // Set at creation: highlighted titles use white at 0.8 alpha, disabled titles at 0.5, with 8
    // of horizontal title inset.
    EXPECT_EQ(b->titleColorForState(ControlState::Highlighted), Color::fromWhite(1, 0.8));
    EXPECT_EQ(b->titleColorForState(ControlState::Disabled), Color::fromWhite(1, 0.5));
    EXPECT_EQ(b->titleEdgeInsets(), (EdgeInsets{0, 8, 0, 8}));
    EXPECT_TRUE(b->items.isArray());
    // The two-argument setTitle sets both text and colour, and both show as current in the normal
    // state.
    b->setTitle(std::string("分享"), Color::black());
    EXPECT_EQ(b->currentTitle(), "分享");
    EXPECT_EQ(b->currentTitleColor(), Color::black());
}

TEST(RoundedButton, OutlineAndFillRectangles) {
    auto b = ui::RoundedButton::create({0, 0, 100, 40});
    ButtonShape plain = b->shape();
    // With no line width the shape is unstroked and the fill covers the whole bounds at radius 10.
    EXPECT_FALSE(plain.stroked);
    EXPECT_EQ(plain.fillRect, (Rect{0, 0, 100, 40}));
    EXPECT_DOUBLE_EQ(plain.fillRadius, 10);

    // A line width of 2 turns on the stroke and moves the fill inward.
    b->setStorkeLineWidth(2);
    EXPECT_EQ(b->storkeLineWidth(), 2);
    const ButtonShape s = b->shape();
    EXPECT_TRUE(s.stroked);
    // The stroke rect starts half a line in (x 1) and the fill rect a full line in (x 2), so the
    // fill sits inside the outline.
    EXPECT_EQ(s.strokeRect, (Rect{1, 1, 98, 36}));
    EXPECT_EQ(s.fillRect, (Rect{2, 2, 96, 34}));
    EXPECT_DOUBLE_EQ(s.strokeRadius, 9);
    EXPECT_DOUBLE_EQ(s.fillRadius, 8.5);
    // Corners pass through to the shape as the same bitmask.
    b->setRoundingCorners(RectCornerTopLeft | RectCornerBottomLeft);
    EXPECT_EQ(b->shape().corners, unsigned(RectCornerTopLeft | RectCornerBottomLeft));
}

TEST(RoundedButton, StateColoursAndFallback) {
    auto b = ui::RoundedButton::create({0, 0, 100, 40});
    // Defaults: disabled fill is green at half alpha, selected stroke is green and the font is 14
    // points.
    EXPECT_EQ(b->getFillColorForState(ControlState::Disabled), kGreen.withAlpha(0.5));
    EXPECT_EQ(b->getStorkeColorForState(ControlState::Selected), kGreen);
    EXPECT_EQ(b->font().pointSize(), 14);
    EXPECT_FALSE(b->adjustsImageWhenHighlighted());

    // Clearing the highlighted fill makes its getter return nullopt. The shape then falls back to
    // the normal fill, blue here, as checked below.
    b->setFillColor(std::nullopt, ControlState::Highlighted);
    b->setFillColor(Color::blueColor(), ControlState::Normal);
    b->setFillColor(Color::redColor(), ControlState::Selected);
    EXPECT_EQ(b->getFillColorForState(ControlState::Highlighted), std::nullopt);
    b->setHighlighted(true);
    EXPECT_EQ(b->shape().fill, Color::blueColor());
    b->setHighlighted(false);
    b->setSelected(true);
    EXPECT_EQ(b->shape().fill, Color::redColor());
    b->setSelected(false);
    // The disabled fill keeps its green default after the normal fill became blue, so it does not
    // follow the normal colour.
    b->setEnabled(false);
    EXPECT_EQ(b->shape().fill, kGreen.withAlpha(0.5));
}

// ---- Hold to talk ---------------------------------------------------------------------

TEST_F(ButtonsTest, TalkButtonSequences) {
    enum Step { Down, DragOut, DragIn, Up };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<const char*> titles;  // after each step
        ControlEvent lastEvent;
    };
    const Case cases[] = {
        {"press and release", {Down, Up}, {"松开发送", "按住说话"}, ControlEvent::TouchUpInside},
        {"drag out and release",
         {Down, DragOut, Up},
         {"松开发送", "按住说话", "按住说话"},
         ControlEvent::TouchUpOutside},
        {"drag out and back",
         {Down, DragOut, DragIn, Up},
         {"松开发送", "按住说话", "松开发送", "按住说话"},
         ControlEvent::TouchUpInside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frame {60, 400, 200, 40}: (160, 420) is its centre, (160, 100) is far above it, and
        // (150, 415) is back inside.
        auto b = add(ui::TalkButton::create({60, 400, 200, 40}));
        EXPECT_EQ(b->currentTitle(), "按住说话");
        std::vector<ControlEvent> events;
        // AllTouchEvents records every touch event, but only the first and last are checked.
        b->addTarget(nullptr, ControlEvent::AllTouchEvents, [&](Control&, ControlEvent e) { events.push_back(e); });
        // Every case begins with Down, so the moves and Up always use a touch that Down returned.
        TouchRef t;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            switch (c.steps[i]) {
                case Down:
                    t = driver->touchDown({160, 420});
                    break;
                case DragOut:
                    driver->touchMove(t, {160, 100});
                    break;
                case DragIn:
                    driver->touchMove(t, {150, 415});
                    break;
                case Up:
                    driver->touchUp(t);
                    break;
            }
            // The title is the pressed title while the finger is down inside the button. It goes
            // back to the resting title once dragged out or released.
            EXPECT_EQ(b->currentTitle(), c.titles[i]) << "after step " << i;
        }
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), ControlEvent::TouchDown);
        // Releasing after a drag out gives TouchUpOutside. Dragging back in first gives
        // TouchUpInside.
        EXPECT_EQ(events.back(), c.lastEvent);
        // Removal keeps this button from catching the next case's touch at the same point.
        b->removeFromSuperview();
    }
}

TEST(TalkButton, ColoursPerState) {
    auto b = ui::TalkButton::create({0, 0, 200, 42});
    EXPECT_EQ(b->titleColorForState(ControlState::Normal), Color::rgb(0, 121 / 255.0, 1.0));
    ButtonShape s = b->shape();
    EXPECT_EQ(s.fill, Color::white());
    EXPECT_EQ(s.stroke, Color::rgb(24 / 255.0, 134 / 255.0, 1.0));
    EXPECT_DOUBLE_EQ(s.strokeRadius, 7);
    b->setHighlighted(true);
    EXPECT_EQ(b->shape().fill, Color::rgb255(26, 144, 240));
    b->setHighlighted(false);
    b->setEnabled(false);
    // Disabled draws red for both fill and stroke.
    EXPECT_EQ(b->shape().fill, Color::redColor());
    EXPECT_EQ(b->shape().stroke, Color::redColor());
}

// ---- Inset field ------------------------------------------------------------------------

TEST(InsetsTextField, TextSitsTenInAndKeepsTwentyClear) {
    auto f = ui::InsetsTextField::create({0, 0, 200, 40});
    const Rect b{0, 0, 200, 40};
    // Text, editing and placeholder rects all start 10 in and keep 20 clear on the right: width
    // 200 minus 30 gives 170, and the height is unchanged.
    EXPECT_EQ(f->textRectForBounds(b), (Rect{10, 0, 170, 40}));
    EXPECT_EQ(f->editingRectForBounds(b), (Rect{10, 0, 170, 40}));
    EXPECT_EQ(f->placeholderRectForBounds(b), (Rect{10, 0, 170, 40}));

    f->setBackground(platform::media::Image::blank(40, 40, 2));
    // After a background is set, awakeFromNib gives the image cap insets of 4 on every side.
    f->awakeFromNib();
    EXPECT_EQ(f->background().capInsets(), EdgeInsets::all(4));
    f->setPlaceholderColor(Color::redColor().withAlpha(0.3));
    // The alpha of the placeholder colour is kept as given.
    EXPECT_EQ(f->effectivePlaceholderColor().alpha, 0.3);
}

// ---- Tooltips --------------------------------------------------------------------------

// A form field the rules can read.
class RuleField : public TextField, public app::TextInputField {
public:
    using TextField::TextField;
    // Forwards to TextField so the rule can read the field's contents through the TextInputField
    // interface.
    std::optional<std::string> text() const override { return TextField::text(); }
};

TEST_F(ButtonsTest, TooltipFitsItsTextAndHandsBackTheFocus) {
    // The field spans y 100 to 140. The tip starts just below at zero height, and setText must
    // size it.
    auto field = add(std::make_shared<RuleField>(Rect{10, 100, 300, 40}));
    auto tip = ui::InvalidTooltipView::create();
    tip->setFrame({10, 140, 300, 0});
    tip->setRule(std::make_shared<app::Rule>("密码长度应为4-20位", field, false));
    tip->setText("密码长度应为4-20位，请重新输入您的新密码并再次确认");
    add(tip);
    const Rect label = tip->textLabel()->frame();
    // The label sits 10 in from the left and top, and 10 in from the right: 300 - 20 = 280 wide.
    EXPECT_EQ(label.origin, (Point{10, 10}));
    EXPECT_EQ(label.width(), 280);
    EXPECT_GT(label.height(), 0);
    // The height follows the wrapped text, while the width stays at the 300 given to the frame.
    EXPECT_DOUBLE_EQ(tip->frame().height(), label.height() + 14);
    EXPECT_EQ(tip->frame().width(), 300);
    // Stretch caps of the tip's background image.
    EXPECT_EQ(tip->image().leftCapWidth(), 48);
    EXPECT_EQ(tip->image().topCapHeight(), 18);

    EXPECT_FALSE(field->isFirstResponder());
    // (30, 150) lands inside the tip, which starts at y 140. The tap gives focus to the rule's
    // field and removes the tip from its superview.
    driver->tap({30, 150});
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(tip->superviewPtr(), nullptr);
}

}  // namespace
