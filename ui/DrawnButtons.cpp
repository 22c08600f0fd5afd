/*
 * Draws three kinds of button through one path. Any frame, layout or state change marks the button
 * for redraw, and drawRect asks the subclass's shape() for the current state's colours and rounded
 * rectangles, then strokes and fills them. FlatButton keeps a named colour field per part and
 * state. RoundedButton keeps four-slot arrays indexed through slot(), and TalkButton fixes its
 * colours in shape(). In the first two, a colour left unset for a state falls back to the normal
 * one.
 */
#include "ui/DrawnButtons.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Path.h"

namespace ui {

using platform::Rect;
using platform::ui::Color;
using platform::ui::ControlState;
using platform::ui::Path;

namespace {

constexpr Color kGreen = Color::rgb255(2, 189, 0);

// A colour set for the state wins; otherwise the normal one is used. If both are unset, that part
// is not drawn.
OptionalColor orNormal(const OptionalColor& c, const OptionalColor& normal) { return c ? c : normal; }

}  // namespace

// ---- DrawnButton

void DrawnButton::setFrame(const Rect& frame) {
    // Each override lets the base class update first, so the redraw it requests sees the new
    // bounds or state.
    HelperButton::setFrame(frame);
    setNeedsDisplay();
}

void DrawnButton::layoutSubviews() {
    HelperButton::layoutSubviews();
    setNeedsDisplay();
}

void DrawnButton::setHighlighted(bool h) {
    HelperButton::setHighlighted(h);
    setNeedsDisplay();
}

void DrawnButton::setSelected(bool s) {
    HelperButton::setSelected(s);
    setNeedsDisplay();
}

void DrawnButton::setEnabled(bool e) {
    HelperButton::setEnabled(e);
    setNeedsDisplay();
}

void DrawnButton::drawRect(platform::ui::Canvas& canvas, const Rect& rect) {
    HelperButton::drawRect(canvas, rect);
    const ButtonShape s = shape();
    const platform::Size strokeRadii{s.strokeRadius, s.strokeRadius};
    const platform::Size fillRadii{s.fillRadius, s.fillRadius};
    // The stroke is drawn before the fill, so the fill covers the inner half of the line. Either
    // part is skipped when its colour is unset or its rect is empty.
    if (s.stroked && s.stroke && !s.strokeRect.isEmpty())
        canvas.strokePath(Path::roundedRect(s.strokeRect, s.corners, strokeRadii), *s.stroke, s.lineWidth);
    if (s.fill && !s.fillRect.isEmpty()) canvas.fillPath(Path::roundedRect(s.fillRect, s.corners, fillRadii), *s.fill);
}

// ---- FlatButton

FlatButton::FlatButton(Rect frame) : DrawnButton(frame) { settings(); }

void FlatButton::settings() {
    // items starts as an empty array, so the button's user can read it as an array without
    // checking.
    items = platform::Value::array();
    titleColorNormal = Color::white();
    titleColorHighlighted = Color::fromWhite(1, 0.8);
    titleColorDisabled = Color::fromWhite(1, 0.5);
    setTitleColor(titleColorNormal, ControlState::Normal);
    setTitleColor(titleColorHighlighted, ControlState::Highlighted);
    setTitleColor(titleColorDisabled, ControlState::Disabled);
    strokeColorNormal = kGreen;
    fillColorNormal = kGreen;
    setTitleEdgeInsets({0, 8, 0, 8});
}

void FlatButton::setStorkeColor(OptionalColor color, ControlState state) {
    (state == ControlState::Disabled      ? strokeColorDisabled
     : state == ControlState::Highlighted ? strokeColorHighlighted
                                          : strokeColorNormal) = color;
    setNeedsDisplay();
}

void FlatButton::setFillColor(OptionalColor color, ControlState state) {
    (state == ControlState::Disabled      ? fillColorDisabled
     : state == ControlState::Highlighted ? fillColorHighlighted
                                          : fillColorNormal) = color;
    setNeedsDisplay();
}

void FlatButton::setBtnColor(OptionalColor color, ControlState state) {
    setStorkeColor(color, state);
    setFillColor(color, state);
}

void FlatButton::setTitle(const std::string& title, const Color& color) {
    Button::setTitle(title, ControlState::Normal);
    setTitleColor(color, ControlState::Normal);
}

ButtonShape FlatButton::shape() const {
    ButtonShape s;
    const ControlState st = state();
    // Only an exact Disabled or Highlighted state picks its own colours; every other state value,
    // including combined flags, draws the normal ones.
    if (st == ControlState::Disabled) {
        s.stroke = orNormal(strokeColorDisabled, strokeColorNormal);
        s.fill = orNormal(fillColorDisabled, fillColorNormal);
    } else if (st == ControlState::Highlighted) {
        s.stroke = orNormal(strokeColorHighlighted, strokeColorNormal);
        s.fill = orNormal(fillColorHighlighted, fillColorNormal);
    } else {
        s.stroke = strokeColorNormal;
        s.fill = fillColorNormal;
    }
    const Rect b = bounds();
    // Both shapes share the bounds inset by 1 point. For example, 100 x 40 bounds give (1, 1, 98,
    // 38) with radius 40 * 0.125 = 5.
    s.strokeRect = s.fillRect = b.inset({1, 1, 1, 1});
    s.strokeRadius = s.fillRadius = b.height() * 0.125;
    return s;
}

// ---- RoundedButton

RoundedButton::RoundedButton(Rect frame, unsigned corners) : DrawnButton(frame) { settings(corners); }

void RoundedButton::settings(std::uint64_t corners) {
    setAdjustsImageWhenHighlighted(false);
    roundingCorners_ = corners;
    setTitleColor(Color::white(), ControlState::Normal);
    setTitleColor(Color::white(), ControlState::Highlighted);
    setTitleColor(Color::white(), ControlState::Selected);
    setTitleColor(Color::fromWhite(1, 0.5), ControlState::Disabled);
    // Normal, highlighted and selected slots start solid green, the disabled slot half-transparent
    // green. A zero line width means no outline until one is set.
    for (int i = 0; i < 3; ++i) fill_[i] = stroke_[i] = kGreen;
    fill_[3] = stroke_[3] = kGreen.withAlpha(0.5);
    strokeLineWidth_ = 0;
    setFont(platform::ui::Font::systemFont(14));
}

int RoundedButton::slot(ControlState state) {
    // Maps a raw state value to its array index: 4 goes to 2, 2 to 3 and 1 to 1. Any other value,
    // including combined flags such as 5, goes to slot 0, the normal one.
    switch (unsigned(state)) {
        case 4:
            return 2;
        case 2:
            return 3;
        case 1:
            return 1;
        default:
            return 0;
    }
}

void RoundedButton::setFillColor(OptionalColor color, ControlState state) {
    fill_[slot(state)] = color;
    setNeedsDisplay();
}

void RoundedButton::setStorkeColor(OptionalColor color, ControlState state) {
    stroke_[slot(state)] = color;
    setNeedsDisplay();
}

OptionalColor RoundedButton::getFillColorForState(ControlState state) const { return fill_[slot(state)]; }
OptionalColor RoundedButton::getStorkeColorForState(ControlState state) const { return stroke_[slot(state)]; }

void RoundedButton::setStorkeLineWidth(double width) {
    strokeLineWidth_ = width;
    setNeedsDisplay();
}

void RoundedButton::setRoundingCorners(std::uint64_t corners) {
    roundingCorners_ = corners;
    setNeedsDisplay();
}

ButtonShape RoundedButton::shape() const {
    ButtonShape s;
    const int i = slot(state());
    s.fill = orNormal(fill_[i], fill_[0]);
    s.stroke = orNormal(stroke_[i], stroke_[0]);
    // The mask keeps only the corner bits of the stored value.
    s.corners = unsigned(roundingCorners_ & platform::ui::RectCornerAllCorners);
    const Rect b = bounds();
    const double w = strokeLineWidth_;
    // Widths up to 0.001 count as no outline.
    if (w > 0.001) {
        s.stroked = true;
        s.lineWidth = w;
        // With w = 2 and 100 x 40 bounds, the stroke rect is (1, 1, 98, 36) with radius 9, and the
        // fill rect is (2, 2, 96, 34) with radius 8.5.
        s.strokeRect = {b.x() + w / 2, b.y() + w / 2, b.width() - w, b.height() - 2 * w};
        s.strokeRadius = s.strokeRect.height() / 4;
        s.fillRect = {s.strokeRect.x() + w / 2, s.strokeRect.y() + w / 2, s.strokeRect.width() - w,
                      s.strokeRect.height() - w};
    } else {
        s.stroked = false;
        // Without an outline the fill covers the whole bounds; 40-high bounds give a radius of 10.
        s.fillRect = b;
    }
    s.fillRadius = s.fillRect.height() / 4;
    return s;
}

// ---- TalkButton

TalkButton::TalkButton(Rect frame) : DrawnButton(frame) { setTitles(); }

void TalkButton::setTitles() {
    setTitleColor(Color::rgb(0, 121 / 255.0, 1.0), ControlState::Normal);
    setTitleColor(Color::white(), ControlState::Highlighted);
    // The idle title belongs to the normal state and the held title to the highlighted one, so
    // pressing the button swaps the text.
    Button::setTitle(std::string(kIdleTitle), ControlState::Normal);
    Button::setTitle(std::string(kHeldTitle), ControlState::Highlighted);
}

ButtonShape TalkButton::shape() const {
    ButtonShape s;
    const ControlState st = state();
    if (st == ControlState::Highlighted) {
        s.stroke = s.fill = Color::rgb255(26, 144, 240);
    } else if (st == ControlState::Normal) {
        s.stroke = Color::rgb(24 / 255.0, 134 / 255.0, 1.0);
        s.fill = Color::white();
    } else {
        s.stroke = s.fill = Color::redColor();
    }
    const Rect b = bounds();
    s.strokeRect = s.fillRect = b.inset({1, 1, 1, 1});
    // The radius is a sixth of the height; for example, 36 high gives 6.
    s.strokeRadius = s.fillRadius = b.height() / 6;
    return s;
}

}  // namespace ui
