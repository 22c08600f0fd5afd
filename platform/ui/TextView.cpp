/*
 * Keeps a scrolling view's text, optional attributed text and UTF-16 selection, and draws them
 * through a child content view that spans the scroll content and reads everything back from its
 * owner. Each edit goes through changeText, which asks the delegate, rewrites the text, puts the
 * caret after the inserted text, resizes the content, scrolls the caret's line into view and then
 * reports the change. The layout width is the bounds width less both horizontal insets and twice
 * kLineFragmentPadding, computed the same way wherever text is laid out. Taking and giving up the
 * focus ask the delegate, post notifications and show or hide the shared keyboard.
 */
#include "platform/ui/TextView.h"

#include <cmath>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextEngine.h"
#include "platform/ui/TextLayout.h"

namespace platform::ui {

namespace {

// Alpha of the tint colour filled behind a selection.
constexpr double kSelectionAlpha = 0.25;

// Natural is laid out and drawn as Left, so the engine never receives Natural.
TextAlignment drawnAlignment(TextAlignment a) { return a == TextAlignment::Natural ? TextAlignment::Left : a; }

// The text laid out as the content view draws it (all its lines).
struct LaidText {
    // Kept next to the layout so that range and caret lookups use the same string the layout was
    // made from.
    AttributedString text;
    std::shared_ptr<const detail::LaidOutText> laid;
};

// Attributed text is laid out with its own attributes; plain text gets the view's font, colour and
// alignment through the request.
LaidText laidOut(const TextView& v, double width) {
    detail::LayoutRequest req;
    req.width = width;
    LaidText out;
    if (auto& at = v.attributedText()) {
        out.text = *at;
    } else {
        out.text = AttributedString(v.text(), TextAttributes::withFont(v.font(), v.textColor()));
        req.alignment = drawnAlignment(v.textAlignment());
        req.defaultFont = v.font();
        req.defaultColor = v.textColor();
    }
    out.laid = detail::keptLayout(out.text, req);
    return out;
}

// The laid-out text, a subview so that it scrolls with the content.
class TextContentView : public View {
public:
    explicit TextContentView(TextView* owner) : owner_(owner) {
        // No background and not opaque, so the text view's own white background shows through.
        setBackgroundColor(std::nullopt);
        setOpaque(false);
    }
    // Called from the TextView destructor; afterwards drawRect returns at once instead of reading
    // a destroyed owner.
    void detach() { owner_ = nullptr; }
    void drawRect(Canvas& canvas, const Rect&) override {
        if (!owner_) return;
        EdgeInsets in = owner_->textContainerInset();
        double pad = TextView::kLineFragmentPadding;
        // For example, a 320-point bounds width with zero insets gives a 310-point rectangle
        // starting at x = 5. Only the top inset is taken from the height.
        Rect r{in.left + pad, in.top, std::max(0.0, bounds().width() - in.left - in.right - 2 * pad),
               std::max(0.0, bounds().height() - in.top)};
        const bool editing = owner_->isFirstResponder();
        const TextRange selection = owner_->selectedRange();
        // Selection boxes are filled before the text so that the glyphs stay on top, and only
        // while the owner is first responder.
        if (editing && selection.length > 0) {
            const LaidText t = laidOut(*owner_, r.width());
            // rangeRects are relative to the layout's origin, so each box is shifted to the
            // drawing rectangle.
            for (const Rect& box : detail::rangeRects(*t.laid, t.text, selection))
                canvas.fillRect(box.offsetBy(r.x(), r.y()), owner_->tintColor().withAlpha(kSelectionAlpha));
        }
        if (auto& at = owner_->attributedText()) {
            canvas.drawAttributedText(*at, r);
        } else if (!owner_->text().empty()) {
            canvas.drawText(owner_->text(), r, owner_->font(), owner_->textColor(),
                            drawnAlignment(owner_->textAlignment()), LineBreakMode::WordWrap);
        }
        // The caret shows only with an empty selection and in the on phase of the blink. caretRect
        // is in content coordinates, which match this view's own because its frame starts at the
        // content's origin.
        if (editing && selection.length == 0 && owner_->isCaretOn())
            canvas.fillRect(owner_->caretRect(), owner_->tintColor());
    }
    bool drawsContent() const override { return true; }
    const char* className() const override { return "TextContainerView"; }

private:
    // Raw back pointer, set to null by detach.
    TextView* owner_;
};

// Adds, once per process, a reader that lets TestDriver get the text of any TextView; call_once
// keeps each later construction from adding another.
void registerTextReader() {
    static std::once_flag once;
    std::call_once(once, [] {
        TestDriver::addTextReader([](const View& v) -> std::optional<std::string> {
            if (auto* t = dynamic_cast<const TextView*>(&v)) return t->text();
            return std::nullopt;
        });
    });
}

}  // namespace

TextView::TextView(Rect frame) : ScrollView(frame) {
    registerTextReader();
    setBackgroundColor(Color::white());
    setAlwaysBounceVertical(false);
    textContent_ = std::make_shared<TextContentView>(this);
    // Touches pass through the content view to the TextView, whose touchesEnded places the caret.
    textContent_->setUserInteractionEnabled(false);
    addSubview(textContent_);
    // Gives the empty view its first content size, one line tall.
    updateContentSize();
}

TextView::~TextView() { static_cast<TextContentView*>(textContent_.get())->detach(); }

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
    textDelegate_ = d;
    // TextViewDelegate derives from ScrollViewDelegate, so the same object also receives the
    // scroll callbacks.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d));
}

void TextView::setText(std::string t) {
    text_ = std::move(t);
    attributedText_.reset();
    // The caret goes to the end, counted in UTF-16 units: "héllo" is 6 bytes but puts the caret at
    // 5.
    selection_ = {text::utf16Length(text_), 0};
    caretMoved();
    updateContentSize();
}

void TextView::setAttributedText(std::optional<AttributedString> t) {
    attributedText_ = std::move(t);
    // text_ mirrors the attributed string's characters, so editing, hasText and caret lookups all
    // work on one string.
    text_ = attributedText_ ? attributedText_->string() : std::string();
    selection_ = {text::utf16Length(text_), 0};
    caretMoved();
    updateContentSize();
}

void TextView::setFont(const Font& f) {
    font_ = f;
    updateContentSize();
}

void TextView::setTextColor(const Color& c) {
    textColor_ = c;
    textContent_->setNeedsDisplay();
}

void TextView::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    textContent_->setNeedsDisplay();
}

void TextView::setTextContainerInset(EdgeInsets e) {
    textContainerInset_ = e;
    updateContentSize();
}

void TextView::setEditable(bool e) {
    editable_ = e;
    if (!e && isFirstResponder()) resignFirstResponder();
}

void TextView::setSelectedRange(TextRange r) {
    // The range is clamped to the text, and the delegate is told even when the range is unchanged.
    selection_ = detail::clampRange(text_, r);
    caretMoved();
    if (auto d = textViewDelegate()) d->textViewDidChangeSelection(*this);
}

void TextView::selectAll() { setSelectedRange({0, text::utf16Length(text_)}); }

void TextView::caretMoved() {
    // Restarting the blink clock makes the caret show solid right after each move.
    caretSince_ = Clock::monotonicNow();
    textContent_->setNeedsDisplay();
}

bool TextView::isCaretOn() const { return detail::caretIsOn(caretSince_); }

double TextView::caretFlipsIn() const {
    return editing_ && selection_.length == 0 ? detail::caretFlipsIn(caretSince_) : -1;
}

Point TextView::textOrigin() const {
    return {textContainerInset_.left + kLineFragmentPadding, textContainerInset_.top};
}

Rect TextView::caretRectForPosition(std::size_t index) const {
    const Point origin = textOrigin();
    const double width =
        bounds().width() - textContainerInset_.left - textContainerInset_.right - 2 * kLineFragmentPadding;
    // With nothing to lay out, the caret is placed by alignment alone. For example, with a width
    // of 310, Center puts it at 155 + 5 = 160 and Right at 310 - kCaretWidth + 5.
    if (text_.empty() || width <= 0) {
        // Where typing would start: the first line, by the alignment.
        const TextAlignment a = drawnAlignment(alignment_);
        const double x = a == TextAlignment::Center  ? width / 2
                         : a == TextAlignment::Right ? width - detail::kCaretWidth
                                                     : 0;
        return {origin.x + std::max(0.0, x), origin.y, detail::kCaretWidth, std::ceil(font_.lineHeight())};
    }
    const LaidText t = laidOut(*this, width);
    // An index past the end is clamped to the text's UTF-16 length.
    const Rect c = detail::caretRect(*t.laid, t.text, std::min(index, text::utf16Length(text_)));
    // Keeps the caret inside the width, for instance after a line that fills it.
    const double x = std::min(c.x(), std::max(0.0, width - detail::kCaretWidth));
    return {origin.x + x, origin.y + c.y(), detail::kCaretWidth, c.height()};
}

std::size_t TextView::characterIndexAtPoint(Point p) const {
    const double width =
        bounds().width() - textContainerInset_.left - textContainerInset_.right - 2 * kLineFragmentPadding;
    // Empty text or no room: every point maps to index 0.
    if (text_.empty() || width <= 0) return 0;
    const LaidText t = laidOut(*this, width);
    const Point origin = textOrigin();
    // Any point below the laid-out lines maps to the end of the text.
    if (p.y - origin.y >= t.laid->size.height) return text::utf16Length(text_);
    // A y above the text is raised to 0, so such a point maps into the first line.
    return detail::indexAtPoint(*t.laid, t.text, {p.x - origin.x, std::max(0.0, p.y - origin.y)});
}

AttributedString TextView::displayText() const {
    // Unlike laidOut, plain text here carries font and colour but no alignment.
    if (attributedText_) return *attributedText_;
    TextAttributes a;
    a.font = font_;
    a.foregroundColor = textColor_;
    return AttributedString(text_, a);
}

Size TextView::textSize() const {
    double width = bounds().width() - textContainerInset_.left - textContainerInset_.right - 2 * kLineFragmentPadding;
    // No width means no layout and a zero size.
    if (width <= 0) return {0, 0};
    if (attributedText_) return attributedText_->boundingSize({width, 0});
    // An empty text still takes one line, as the caret needs it.
    Size s = measureText(text_.empty() ? std::string_view(" ") : std::string_view(text_), font_, {width, 0});
    // A trailing newline starts an empty last line, where the caret goes; one more line height
    // makes room for it.
    if (!text_.empty() && text_.back() == '\n') s.height += font_.lineHeight();
    return s;
}

void TextView::updateContentSize() {
    // The text height is rounded up, then the top and bottom insets are added.
    double h = std::ceil(textSize().height) + textContainerInset_.top + textContainerInset_.bottom;
    Size content{bounds().width(), h};
    setContentSize(content);
    // At least the bounds height, so the content view still covers the visible area when the text
    // is short.
    textContent_->setFrame({0, 0, content.width, std::max(h, bounds().height())});
    textContent_->setNeedsDisplay();
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // The layout depends on the width, so the content is resized only when the bounds width
    // differs from the content width.
    if (!(contentSize().width == bounds().width())) updateContentSize();
}

void TextView::scrollRangeToVisible(TextRange r) {
    r = detail::clampRange(text_, r);
    const Rect caret = caretRectForPosition(r.end());
    // The caret's line with the inset under it, so the last line shows whole (the
    // content's height is whole points).
    const double top = std::max(0.0, caret.minY());
    // The small tolerance stops floating error from adding a point; for example, a maxY of
    // 34.0000000001 gives 34, not 35.
    const double bottom = std::ceil(caret.maxY() - 1e-6) + textContainerInset_.bottom;
    scrollRectToVisible({0, top, bounds().width(), bottom - top}, false);
}

void TextView::changeText(TextRange range, std::string_view replacement) {
    // Holds the view alive through the delegate and observer callbacks below; the lock gives null
    // when no shared_ptr owns the view.
    auto keep = weak_from_this().lock();
    // Clamped first, so the delegate sees a range that lies within the text.
    range = detail::clampRange(text_, range);
    if (auto d = textViewDelegate(); d && !d->shouldChangeTextInRange(*this, range, std::string(replacement))) return;
    if (attributedText_) {
        // Typing into attributed text keeps the attributes of the character before.
        AttributedString next = attributedText_->substring({0, range.location});
        TextAttributes at = range.location > 0 ? attributedText_->attributesAt(range.location - 1) : TextAttributes{};
        next.append(AttributedString(replacement, at));
        next.append(attributedText_->substring({range.end(), attributedText_->length() - range.end()}));
        attributedText_ = std::move(next);
        text_ = attributedText_->string();
    } else {
        text_ = detail::replaceRange(text_, range, replacement);
    }
    // The caret lands after the inserted text; replacing {2, 3} with "ab" puts it at 4.
    selection_ = {range.location + text::utf16Length(replacement), 0};
    caretMoved();
    updateContentSize();
    // Runs after the content size update, so the new last line can be scrolled to.
    scrollRangeToVisible(selection_);
    if (auto d = textViewDelegate()) d->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, {}, {}, this);
}

void TextView::insertText(std::string_view input) {
    // Empty input returns before the delegate is asked anything.
    if (!editable_ || input.empty()) return;
    changeText(selection_, input);
}

void TextView::deleteBackward() {
    if (!editable_) return;
    TextRange r = detail::clampRange(text_, selection_);
    // With no selection, the character before the caret is deleted; at position 0 the range stays
    // empty and nothing changes.
    if (r.length == 0) r = detail::characterBefore(text_, r.location);
    if (r.length == 0) return;
    changeText(r, "");
}

bool TextView::becomeFirstResponder() {
    // Already focused: true, with no delegate call or notification.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto keep = weak_from_this().lock();
    if (auto d = textViewDelegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    bool ok;
    {
        // The Handover object exists only around the base responder switch and ends before any
        // editing state or callbacks.
        Keyboard::Handover handover;
        ok = Responder::becomeFirstResponder();
    }
    if (!ok) return false;
    editing_ = true;
    caretMoved();
    if (auto d = textViewDelegate()) d->textViewDidBeginEditing(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidBeginEditingNotification, {}, {}, this);
    // Checked again because the delegate or an observer may have taken the focus away in the
    // meantime.
    if (isFirstResponder()) Keyboard::shared().show(shared_from_this());
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keep = weak_from_this().lock();
    // The delegate may refuse; the view then keeps the focus and false is returned.
    if (auto d = textViewDelegate(); d && !d->textViewShouldEndEditing(*this)) return false;
    if (!Responder::resignFirstResponder()) return false;
    editing_ = false;
    // Redraws to remove the caret and the selection.
    textContent_->setNeedsDisplay();
    if (auto d = textViewDelegate()) d->textViewDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidEndEditingNotification, {}, {}, this);
    Keyboard::shared().hide(*this);
    return true;
}

void TextView::touchesEnded(const TouchSet& touches, const Event&) {
    // A lift that ends a drag only scrolls, and a view that is not editable never takes the focus
    // or moves the caret.
    if (touches.empty() || isDragging() || !editable_) return;
    auto keep = weak_from_this().lock();
    // Fails quietly if the focus is refused. Otherwise the tap point is taken in the content
    // view's coordinates and becomes a caret with no selection.
    if (!isFirstResponder() && !becomeFirstResponder()) return;
    // The caret goes where the finger lifted.
    setSelectedRange({characterIndexAtPoint(touches.front()->locationInView(textContent_.get())), 0});
}

void TextView::willMoveToWindow(Window* newWindow) {
    // Leaving the window asks to resign; the delegate can still refuse.
    if (!newWindow && isFirstResponder()) resignFirstResponder();
}

}  // namespace platform::ui
