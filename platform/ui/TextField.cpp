/*
 * A one-line editable text control: it holds the text, a UTF-16 selection, an editing flag and a
 * horizontal scroll offset, and draws its border, its text or placeholder, the selection, the
 * caret and a clear button. Edits from insertText, deleteBackward and clear first pass the
 * delegate's checks. They then go through replace, which moves the caret, and textDidChange, which
 * sends EditingChanged and posts a notification. caretMoved restarts the blink clock and calls
 * followCaret, which recomputes scrollX_ from a kept one-line layout. lineFor reads scrollX_ to
 * place text and caret, so drawRect calls followCaret before lineFor. Becoming or resigning first
 * responder flips editing_, which changes the text area, the scroll and which side views show.
 */
#include "platform/ui/TextField.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Path.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/TextLayout.h"

namespace platform::ui {

namespace {

// The clear button is a square of this side, placed 5 points in from the right edge of the bounds.
constexpr double kClearButtonSide = 19;
constexpr double kSelectionAlpha = 0.25;
constexpr Color kClearButtonGrey = Color::fromWhite(0.7);
constexpr Color kRoundedBorder = Color::fromWhite(0.8);

// What a user sees in a field: its text, or its placeholder while empty.
void registerTextReader() {
    // The reader is registered once per process, however many fields are constructed; every
    // constructor calls this.
    static std::once_flag once;
    std::call_once(once, [] {
        TestDriver::addTextReader([](const View& v) -> std::optional<std::string> {
            auto* f = dynamic_cast<const TextField*>(&v);
            if (!f) return std::nullopt;
            // For a secure field the reader gets bullets from displayedText, never the stored
            // text.
            return f->text().empty() ? f->placeholder() : f->displayedText();
        });
    });
}

// One line of text placed in the rectangle per the vertical alignment.
Rect lineRect(const Rect& r, const Font& font, ContentVerticalAlignment v) {
    // Line height is rounded up and y is rounded to a whole point; Fill is treated like Center.
    // Example: r at y 0, height 30, lineHeight 14.3 gives lh 15, y = 7.5, rounded to 8.
    double lh = std::ceil(font.lineHeight());
    double y = r.minY();
    if (v == ContentVerticalAlignment::Center || v == ContentVerticalAlignment::Fill)
        y += (r.height() - lh) / 2;
    else if (v == ContentVerticalAlignment::Bottom)
        y = r.maxY() - lh;
    return {r.minX(), std::round(y), r.width(), lh};
}

// Natural is drawn and placed as Left.
TextAlignment effective(TextAlignment a) { return a == TextAlignment::Natural ? TextAlignment::Left : a; }

// The field's text laid out as one unbounded line, as it is drawn.
struct OneLine {
    // The string is kept beside its layout because caretRect, indexAtPoint and rangeRects need the
    // string the layout was made from.
    AttributedString text;
    std::shared_ptr<const detail::LaidOutText> laid;
};

// The request leaves width at 0, so the line is unbounded and clipped to one line. Going through
// keptLayout lets the several calls per frame (followCaret, lineFor, drawRect, taps) reuse one
// shaped layout while text, font and color stay the same.
OneLine oneLine(const std::string& shown, const Font& font, const Color& color) {
    OneLine l{AttributedString(shown, TextAttributes::withFont(font, color)), nullptr};
    detail::LayoutRequest req;
    req.numberOfLines = 1;
    req.mode = LineBreakMode::Clip;
    req.alignment = TextAlignment::Left;
    req.defaultFont = font;
    req.defaultColor = color;
    l.laid = detail::keptLayout(l.text, req);
    return l;
}

}  // namespace

TextField::TextField(Rect frame) : Control(frame) {
    registerTextReader();
    setContentVerticalAlignment(ContentVerticalAlignment::Center);
}

TextField::~TextField() = default;

// ---- Content -------------------------------------------------------------------------

void TextField::setText(std::string t) {
    text_ = std::move(t);
    // The caret goes after the last UTF-16 unit with no selection. Setting text this way sends no
    // EditingChanged and posts no notification; only textDidChange does that.
    selection_ = {text::utf16Length(text_), 0};
    caretMoved();
    setNeedsDisplay();
    setNeedsLayout();
}

void TextField::setPlaceholder(std::string p) {
    placeholder_ = std::move(p);
    setNeedsDisplay();
}

void TextField::setPlaceholderColor(std::optional<Color> c) {
    placeholderColor_ = c;
    setNeedsDisplay();
}

void TextField::setFont(const Font& f) {
    // Only a redraw is asked for; the scroll is recomputed at the next draw because drawRect calls
    // followCaret.
    font_ = f;
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

std::string TextField::displayedText() const { return traits_.secureTextEntry ? detail::bullets(text_) : text_; }

void TextField::setSecureTextEntry(bool s) {
    traits_.secureTextEntry = s;
    setNeedsDisplay();
}

// ---- Look --------------------------------------------------------------------------------

void TextField::setBorderStyle(TextBorderStyle s) {
    borderStyle_ = s;
    setNeedsDisplay();
    setNeedsLayout();
}

void TextField::setBackground(media::Image i) {
    background_ = std::move(i);
    setNeedsDisplay();
}

void TextField::setDisabledBackground(media::Image i) {
    disabledBackground_ = std::move(i);
    setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    // The old view is taken out of this field's subviews before it is replaced, so it does not
    // linger on screen.
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    if (leftView_) addSubview(leftView_);
    setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode m) {
    leftViewMode_ = m;
    setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> v) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(v);
    if (rightView_) addSubview(rightView_);
    setNeedsLayout();
}

void TextField::setRightViewMode(TextFieldViewMode m) {
    rightViewMode_ = m;
    setNeedsLayout();
}

void TextField::setClearButtonMode(TextFieldViewMode m) {
    clearButtonMode_ = m;
    setNeedsDisplay();
}

// The answer depends on editing_, so the results change when editing begins or ends; both
// responder methods call setNeedsLayout so layoutSubviews rehides the side views.
bool TextField::modeShows(TextFieldViewMode m) const {
    switch (m) {
        case TextFieldViewMode::Never:
            return false;
        case TextFieldViewMode::WhileEditing:
            return editing_;
        case TextFieldViewMode::UnlessEditing:
            return !editing_;
        case TextFieldViewMode::Always:
            return true;
    }
    // Reached only for a value outside the listed cases.
    return false;
}

bool TextField::isLeftViewShown() const { return leftView_ && modeShows(leftViewMode_); }
bool TextField::isRightViewShown() const { return rightView_ && modeShows(rightViewMode_); }
bool TextField::isClearButtonShown() const {
    // A shown right view takes the place of the clear button, and an empty text never shows it.
    return !text_.empty() && modeShows(clearButtonMode_) && !isRightViewShown();
}

// ---- Rectangles ------------------------------------------------------------------------------

Rect TextField::leftViewRectForBounds(const Rect& b) const {
    if (!leftView_) return Rect::zero();
    Size s = leftView_->frame().size;
    // The view keeps its own size and is centred vertically, rounded to a whole point.
    return {b.minX(), b.minY() + std::round((b.height() - s.height) / 2), s.width, s.height};
}

Rect TextField::rightViewRectForBounds(const Rect& b) const {
    if (!rightView_) return Rect::zero();
    Size s = rightView_->frame().size;
    return {b.maxX() - s.width, b.minY() + std::round((b.height() - s.height) / 2), s.width, s.height};
}

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
    // Example: bounds 200 wide from x 0 gives a button at x 176, 19 square.
    return {b.maxX() - kClearButtonSide - 5, b.minY() + std::round((b.height() - kClearButtonSide) / 2),
            kClearButtonSide, kClearButtonSide};
}

Rect TextField::textAreaForBounds(const Rect& b) const {
    // RoundedRect insets 7 points, None 0, and any other style 2.
    double inset = borderStyle_ == TextBorderStyle::RoundedRect ? 7 : borderStyle_ == TextBorderStyle::None ? 0 : 2;
    double left = b.minX() + inset, right = b.maxX() - inset;
    // Side views and the clear button narrow the area further. Example: RoundedRect bounds 0 to
    // 200 with the clear button shown gives left 7, right min(193, 176) = 176, width 169; the
    // width never goes below 0.
    if (isLeftViewShown()) left = std::max(left, leftViewRectForBounds(b).maxX());
    if (isRightViewShown())
        right = std::min(right, rightViewRectForBounds(b).minX());
    else if (isClearButtonShown())
        right = std::min(right, clearButtonRectForBounds(b).minX());
    return {left, b.minY(), std::max(0.0, right - left), b.height()};
}

Rect TextField::textRectForBounds(const Rect& b) const { return textAreaForBounds(b); }

// ---- Editing -------------------------------------------------------------------------------

void TextField::setSelectedRange(TextRange r) {
    // The range is clamped to the text before it is stored, so a caller's out-of-range values
    // never reach layout lookups.
    selection_ = detail::clampRange(text_, r);
    caretMoved();
}

void TextField::selectAll() { setSelectedRange({0, text::utf16Length(text_)}); }

double TextField::caretFlipsIn() const {
    // -1 means no blinking: not editing, or a selection is shown instead of a caret.
    return editing_ && selection_.length == 0 ? detail::caretFlipsIn(caretSince_) : -1;
}

void TextField::caretMoved() {
    // Restarts the blink timing from now; caretFlipsIn and caretIsOn in drawRect read it.
    caretSince_ = Clock::monotonicNow();
    followCaret();
    setNeedsDisplay();
}

TextField::Line TextField::lineFor(const Rect& b) const {
    Line l;
    l.area = editing_ ? editingRectForBounds(b) : textRectForBounds(b);
    l.box = l.area;
    const std::string shown = displayedText();
    // An empty field has no layout, so the caret is placed by alignment alone; Right backs off one
    // caret width so the caret stays inside the area, and textX keeps its default.
    if (shown.empty()) {
        switch (effective(alignment_)) {
            case TextAlignment::Center:
                l.caretX = l.area.midX();
                break;
            case TextAlignment::Right:
                l.caretX = l.area.maxX() - detail::kCaretWidth;
                break;
            default:
                l.caretX = l.area.minX();
                break;
        }
        return l;
    }
    const OneLine line = oneLine(shown, font_, textColor_);
    l.width = line.laid->size.width;
    const double room = l.area.width();
    double x = l.area.minX();
    // While editing, room is kept for a caret after the last character; text that exactly fills
    // the room still counts as fitting.
    if (l.width + (editing_ ? detail::kCaretWidth : 0) <= room) {
        // Placed by its alignment in the area, as pango places it there.
        if (effective(alignment_) == TextAlignment::Center)
            x += (room - l.width) / 2;
        else if (effective(alignment_) == TextAlignment::Right)
            x += room - l.width;
    } else {
        // Longer than the field: from its start, shifted to keep the caret in view.
        x -= scrollX_;
        // The box starts at the shifted x and is far wider than the area; drawRect clips to the
        // area, which hides what is scrolled out.
        l.box = {x, l.area.minY(), 2 * kUnboundedTextExtent, l.area.height()};
    }
    const std::size_t at =
        traits_.secureTextEntry ? detail::bulletIndex(text_, selection_.location) : selection_.location;
    l.textX = x;
    l.caretX = x + detail::caretRect(*line.laid, line.text, at).x();
    return l;
}

void TextField::followCaret() {
    const double before = scrollX_;
    // Scrolling only happens while editing a non-empty text; otherwise the offset returns to 0.
    if (!editing_ || text_.empty()) {
        scrollX_ = 0;
    } else {
        const Rect area = editingRectForBounds(bounds());
        const OneLine line = oneLine(displayedText(), font_, textColor_);
        // room keeps one caret width free so a caret at the very end is visible.
        const double width = line.laid->size.width, room = area.width() - detail::kCaretWidth;
        const std::size_t at =
            traits_.secureTextEntry ? detail::bulletIndex(text_, selection_.location) : selection_.location;
        const double caret = detail::caretRect(*line.laid, line.text, at).x();
        if (width <= room) {
            scrollX_ = 0;
        } else {
            // Example: width 300, room 100, caret at 250, scrollX_ 0: 250 is past the room, so
            // scrollX_ becomes 150; moving the caret to 20 then gives 20 - 150 < 0, so scrollX_
            // becomes 20.
            if (caret - scrollX_ > room) scrollX_ = caret - room;
            if (caret - scrollX_ < 0) scrollX_ = caret;
            // Clamping to width - room stops scrolling past the line's end; that bound is positive
            // here because width exceeds room.
            scrollX_ = std::clamp(scrollX_, 0.0, width - room);
        }
    }
    // Redraws only when the offset changed, which also keeps a call from drawRect from asking for
    // display without need.
    if (scrollX_ != before) setNeedsDisplay();
}

Rect TextField::caretRect() const {
    const Line l = lineFor(bounds());
    const Rect line = lineRect(l.area, font_, contentVerticalAlignment());
    // The upper bound is never below the lower one, even in an area narrower than a caret, as
    // std::clamp requires. The caret is inset 1 point at the top of its line and 2 points shorter.
    const double x = std::clamp(l.caretX, l.area.minX(), std::max(l.area.minX(), l.area.maxX() - detail::kCaretWidth));
    return {std::round(x), line.minY() + 1, detail::kCaretWidth, std::max(0.0, line.height() - 2)};
}

void TextField::replace(TextRange range, std::string_view replacement) {
    text_ = detail::replaceRange(text_, range, replacement);
    // No delegate check and no change events happen here; each caller does those around it.
    selection_ = {range.location + text::utf16Length(replacement), 0};
    caretMoved();
}

void TextField::textDidChange() {
    setNeedsDisplay();
    setNeedsLayout();
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, {}, {}, this);
}

void TextField::insertText(std::string_view input) {
    // A delegate or action target may drop the field's other owners; this reference keeps it alive
    // until the method returns.
    auto keep = weak_from_this().lock();
    // Only input that is exactly one newline acts as Return; newlines inside longer input are
    // stripped below.
    if (input == "\n") {
        pressReturn();
        return;
    }
    // A one-line field keeps no line breaks of pasted text.
    std::string clean;
    // Removes each \n and \r, so "a\r\nb" becomes "ab"; input that was only line breaks changes
    // nothing and the delegate is not asked.
    for (char c : input)
        if (c != '\n' && c != '\r') clean += c;
    if (clean.empty()) return;
    TextRange r = detail::clampRange(text_, selection_);
    if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, r, clean)) return;
    replace(r, clean);
    textDidChange();
}

void TextField::deleteBackward() {
    auto keep = weak_from_this().lock();
    TextRange r = detail::clampRange(text_, selection_);
    // With no selection, the character before the caret is deleted; at the start of the text the
    // range stays empty and nothing happens.
    if (r.length == 0) r = detail::characterBefore(text_, r.location);
    if (r.length == 0) return;
    if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, r, "")) return;
    replace(r, "");
    textDidChange();
}

void TextField::pressReturn() {
    auto d = delegate();
    if (d && !d->textFieldShouldReturn(*this)) return;
    sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
    // Editing ends only when some target is registered for EditingDidEndOnExit.
    if (actionCount(ControlEvent::EditingDidEndOnExit) > 0) resignFirstResponder();
}

bool TextField::clear() {
    auto keep = weak_from_this().lock();
    // The delegate is asked even for an empty field; false is returned only when it refuses, and
    // an empty field sends no change events.
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
    if (text_.empty()) return true;
    text_.clear();
    selection_ = {0, 0};
    caretMoved();
    textDidChange();
    return true;
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto keep = weak_from_this().lock();
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    bool ok;
    {
        Keyboard::Handover handover;
        // The Handover object lives only for the base class's responder switch.
        ok = Responder::becomeFirstResponder();
    }
    if (!ok) return false;
    editing_ = true;
    if (clearsOnBeginEditing_ && !text_.empty()) {
        text_.clear();
        // The cleared text's EditingChanged goes out before the begin-editing delegate call,
        // action and notification.
        textDidChange();
    }
    selection_ = {text::utf16Length(text_), 0};
    caretMoved();
    setNeedsLayout();
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, {}, {}, this);
    // Delegate and action callbacks above may have ended editing, so the keyboard is shown only if
    // the field is still first responder.
    if (isFirstResponder()) Keyboard::shared().show(shared_from_this());
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keep = weak_from_this().lock();
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    if (!Responder::resignFirstResponder()) return false;
    editing_ = false;
    // With editing_ now false, this resets scrollX_ to 0, so the unedited text is drawn from its
    // start.
    followCaret();
    setNeedsDisplay();
    setNeedsLayout();
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, {}, {}, this);
    Keyboard::shared().hide(*this);
    return true;
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    auto keep = weak_from_this().lock();
    // The touch is read and tracking captured before Control::touchesEnded runs, since that call
    // can end the tracking state. The clear button's hit area is grown 8 points each side, 35
    // points square.
    bool inside = false, onClear = false;
    if (!touches.empty()) {
        Point p = touches.front()->locationInView(this);
        inside = touchIsInside(*touches.front());
        onClear = isClearButtonShown() && clearButtonRectForBounds(bounds()).insetBy(-8, -8).contains(p);
    }
    bool wasTracking = isTracking();
    Control::touchesEnded(touches, event);
    if (!wasTracking || !inside || !isEnabled()) return;
    if (onClear) {
        clear();
        // After clearing, the field starts editing if it was not already.
        if (!isFirstResponder()) becomeFirstResponder();
        return;
    }
    if (!editing_) {
        // A first tap only starts editing, which puts the caret at the end rather than where the
        // tap fell.
        becomeFirstResponder();
        return;
    }
    // A tap in the text being edited puts the caret there.
    const Line l = lineFor(bounds());
    if (text_.empty()) return;
    const OneLine line = oneLine(displayedText(), font_, textColor_);
    const Point p = touches.front()->locationInView(this);
    // The tap x is moved into layout space by subtracting textX; y is fixed at half the line's
    // height so any tap height lands on the single line.
    std::size_t at = detail::indexAtPoint(*line.laid, line.text, {p.x - l.textX, line.laid->size.height / 2});
    // In a secure field the layout index counts bullets and is turned back into an index in the
    // stored text.
    if (traits_.secureTextEntry) at = detail::indexOfBullet(text_, at);
    setSelectedRange({at, 0});
}

// ---- Layout and drawing ---------------------------------------------------------------------

Size TextField::sizeThatFits(Size) const {
    // The offered size is ignored. Example: lineHeight 16.2 with RoundedRect gives height 17 + 12
    // = 29; side views add their widths whenever set, whatever their modes.
    double h = std::ceil(font_.lineHeight()) + (borderStyle_ == TextBorderStyle::RoundedRect ? 12 : 4);
    Size t = measureText(text_.empty() ? placeholder_ : displayedText(), font_, {0, 0}, 1);
    double w = std::ceil(t.width) + (borderStyle_ == TextBorderStyle::RoundedRect ? 14 : 4);
    if (leftView_) w += leftView_->frame().width();
    if (rightView_) w += rightView_->frame().width();
    return {w, h};
}

void TextField::layoutSubviews() {
    Rect b = bounds();
    if (leftView_) {
        // Frames are set even for hidden views, so showing them later needs only the mode change.
        leftView_->setHidden(!isLeftViewShown());
        leftView_->setFrame(leftViewRectForBounds(b));
    }
    if (rightView_) {
        rightView_->setHidden(!isRightViewShown());
        rightView_->setFrame(rightViewRectForBounds(b));
    }
}

void TextField::drawTextInRect(Canvas& canvas, const Rect& rect) {
    Rect line = lineRect(rect, font_, contentVerticalAlignment());
    canvas.drawText(displayedText(), line, font_, textColor_, effective(alignment_), LineBreakMode::Clip, 1);
}

void TextField::drawPlaceholderInRect(Canvas& canvas, const Rect& rect) {
    Rect line = lineRect(rect, font_, contentVerticalAlignment());
    // Unlike the text, which is clipped, a placeholder too long for the line is truncated at its
    // tail.
    canvas.drawText(placeholder_, line, font_, effectivePlaceholderColor(), effective(alignment_),
                    LineBreakMode::TruncateTail, 1);
}

void TextField::drawRect(Canvas& canvas, const Rect&) {
    Rect b = bounds();
    // The disabled background is used only while disabled and only if one was set; otherwise the
    // normal background, if any, replaces the drawn border.
    const media::Image& bg = (!isEnabled() && !disabledBackground_.isNull()) ? disabledBackground_ : background_;
    Rect border = borderRectForBounds(b);
    if (!bg.isNull()) {
        canvas.drawImage(bg, border);
    } else {
        switch (borderStyle_) {
            case TextBorderStyle::Line:
                // Insetting by half the 1-point width keeps the stroke inside the border rect
                // rather than straddling its edge.
                canvas.strokeRect(border.insetBy(0.5, 0.5), Color::black(), 1);
                break;
            case TextBorderStyle::Bezel:
                canvas.strokeRect(border.insetBy(0.5, 0.5), Color::gray(), 1);
                break;
            case TextBorderStyle::RoundedRect: {
                Rect inner = border.insetBy(0.25, 0.25);
                if (!inner.isNull()) {
                    canvas.fillPath(Path::roundedRect(inner, 5), Color::white());
                    canvas.strokePath(Path::roundedRect(inner, 5), kRoundedBorder, 0.5);
                }
                break;
            }
            case TextBorderStyle::None:
                break;
        }
    }
    // Updates the scroll for the current bounds and text before lineFor places the line from it.
    followCaret();
    const Line l = lineFor(b);
    canvas.save();
    // The clip hides text scrolled past either side and keeps the selection inside the area.
    canvas.clipToRect(l.area);
    if (text_.empty()) {
        if (!placeholder_.empty()) drawPlaceholderInRect(canvas, placeholderRectForBounds(b));
    } else {
        if (editing_ && selection_.length > 0) {
            const OneLine line = oneLine(displayedText(), font_, textColor_);
            TextRange shown = selection_;
            if (traits_.secureTextEntry) {
                // Both ends of the selection are turned into bullet indices, since the layout
                // holds bullets.
                shown.location = detail::bulletIndex(text_, selection_.location);
                shown.length = detail::bulletIndex(text_, selection_.end()) - shown.location;
            }
            const Rect row = lineRect(l.area, font_, contentVerticalAlignment());
            for (const Rect& r : detail::rangeRects(*line.laid, line.text, shown))
                canvas.fillRect({l.textX + r.x(), row.minY(), r.width(), row.height()},
                                tintColor().withAlpha(kSelectionAlpha));
        }
        drawTextInRect(canvas, l.box);
    }
    canvas.restore();
    // The caret is drawn after the clip is lifted, only with no selection and only while the blink
    // is in its on phase.
    if (editing_ && selection_.length == 0 && detail::caretIsOn(caretSince_)) canvas.fillRect(caretRect(), tintColor());
    if (isClearButtonShown()) {
        Rect c = clearButtonRectForBounds(b);
        canvas.fillEllipse(c, kClearButtonGrey);
        // Insetting by 6 leaves a 7-point square for the white cross.
        Rect x = c.insetBy(6, 6);
        canvas.drawLine(x.origin, {x.maxX(), x.maxY()}, Color::white(), 1.5);
        canvas.drawLine({x.maxX(), x.minY()}, {x.minX(), x.maxY()}, Color::white(), 1.5);
    }
}

void TextField::willMoveToWindow(Window* newWindow) {
    // Leaving any window ends editing; the delegate may still refuse, leaving the field first
    // responder.
    if (!newWindow && isFirstResponder()) resignFirstResponder();
}

}  // namespace platform::ui
