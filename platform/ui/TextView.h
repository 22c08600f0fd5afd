#pragma once
// Scrolling multi-line text, editable by default. The text is laid out with pango
// in the width less textContainerInset and the line fragment padding; the content
// size follows its height, and typing keeps the caret's line in view. Changes go
// through the delegate's shouldChangeTextInRange (UTF-16 ranges; "\n" is the
// return key) and are reported with textViewDidChange.
//
// While editing, the caret blinks on the clock; a tap takes the focus and puts the
// caret where it lands; selectAll() selects the whole text, which typing replaces.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui {

class TextView;

inline constexpr std::string_view kTextViewTextDidBeginEditingNotification =
    "UITextViewTextDidBeginEditingNotification";
inline constexpr std::string_view kTextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";
inline constexpr std::string_view kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeTextInRange(TextView&, TextRange /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public ScrollView, public KeyInput {
public:
    explicit TextView(Rect frame = {});
    ~TextView() override;
    static std::shared_ptr<TextView> create(Rect frame = {}) { return std::make_shared<TextView>(frame); }

    const std::string& text() const { return text_; }
    // Without asking the delegate; drops attributed text.
    void setText(std::string t);
    // When set, drawn instead of the plain text (text() holds its characters).
    const std::optional<AttributedString>& attributedText() const { return attributedText_; }
    void setAttributedText(std::optional<AttributedString> t);
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    EdgeInsets textContainerInset() const { return textContainerInset_; }
    void setTextContainerInset(EdgeInsets e);
    static constexpr double kLineFragmentPadding = 5;

    bool isEditable() const { return editable_; }
    void setEditable(bool e);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange r);
    void scrollRangeToVisible(TextRange r);
    // The caret before the index, in the text view's content (scrolled) coordinates.
    Rect caretRectForPosition(std::size_t index) const;
    // Where the caret shows while editing, in bounds coordinates, blinking or not.
    Rect caretRect() const { return caretRectForPosition(selection_.location); }
    // The index nearest to a point of the content (below the last line: the end).
    std::size_t characterIndexAtPoint(Point p) const;
    // Whether the blinking caret is on at this moment of the clock.
    bool isCaretOn() const;
    // Seconds until the blinking caret next shows or hides; -1 when none blinks
    // (not editing, or a selection shows instead).
    double caretFlipsIn() const;

    const TextInputTraits& textInputTraits() const override { return traits_; }
    KeyboardType keyboardType() const { return traits_.keyboardType; }
    void setKeyboardType(KeyboardType t) { traits_.keyboardType = t; }
    ReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
    void setReturnKeyType(ReturnKeyType t) { traits_.returnKeyType = t; }
    bool isSecureTextEntry() const { return traits_.secureTextEntry; }

    std::shared_ptr<TextViewDelegate> textViewDelegate() const { return textDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<TextViewDelegate> d);
    bool isEditing() const { return editing_; }

    // The laid-out text's size in the container width (points, not rounded).
    Size textSize() const;

    bool hasText() const override { return !text_.empty(); }
    void insertText(std::string_view text) override;
    void deleteBackward() override;
    void selectAll() override;
    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // Leaving the window gives up the focus, as on the platform.
    void willMoveToWindow(Window* newWindow) override;
    void layoutSubviews() override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    const char* className() const override { return "TextView"; }

private:
    void changeText(TextRange range, std::string_view replacement);
    void updateContentSize();
    AttributedString displayText() const;
    // Where the laid-out text's box starts in the content.
    Point textOrigin() const;
    void caretMoved();

    std::string text_;
    std::optional<AttributedString> attributedText_;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    EdgeInsets textContainerInset_{8, 0, 8, 0};
    bool editable_ = true;
    bool selectable_ = true;
    bool editing_ = false;
    TextRange selection_;
    double caretSince_ = 0;
    TextInputTraits traits_;
    std::weak_ptr<TextViewDelegate> textDelegate_;
    std::shared_ptr<View> textContent_;
};

}  // namespace platform::ui
