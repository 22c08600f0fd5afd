#pragma once
// A one-line editable text. A tap makes it first responder (the keyboard comes up);
// typed text goes through the delegate's shouldChangeCharactersInRange (ranges in
// UTF-16 units) and sends EditingChanged; the return key asks textFieldShouldReturn
// and sends EditingDidEndOnExit, which gives up the focus when anyone listens for
// it. The placeholder shows while the text is empty, in placeholderColor (alpha
// included; a field of our own rather than a private label's).
//
// The text, placeholder and editing rectangles come from the overridable
// ...RectForBounds functions, as on the platform; secure entry shows a bullet per
// character.
//
// While editing, the caret blinks on the clock and a tap moves it; a text longer
// than the field is shifted so that the caret stays in view (from its start again
// when editing ends). selectAll() selects the whole text, which typing replaces.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media/Image.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/KeyInput.h"

namespace platform::ui {

class TextField;

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

inline constexpr std::string_view kTextFieldTextDidBeginEditingNotification =
    "UITextFieldTextDidBeginEditingNotification";
inline constexpr std::string_view kTextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
inline constexpr std::string_view kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // range in UTF-16 units of the current text; replacement in UTF-8.
    virtual bool shouldChangeCharactersInRange(TextField&, TextRange /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control, public KeyInput {
public:
    // The platform's placeholder grey.
    static constexpr Color kDefaultPlaceholderColor = Color::fromWhite(0.7);

    explicit TextField(Rect frame = {});
    ~TextField() override;
    static std::shared_ptr<TextField> create(Rect frame = {}) { return std::make_shared<TextField>(frame); }

    // ---- Content.
    const std::string& text() const { return text_; }
    // Sets the text without asking the delegate or sending EditingChanged.
    void setText(std::string t);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p);
    std::optional<Color> placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(std::optional<Color> c);
    Color effectivePlaceholderColor() const { return placeholderColor_.value_or(kDefaultPlaceholderColor); }
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    // What the field shows: the text, or bullets when secure (not the placeholder).
    std::string displayedText() const;

    // ---- Look.
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s);
    const media::Image& background() const { return background_; }
    void setBackground(media::Image i);
    const media::Image& disabledBackground() const { return disabledBackground_; }
    void setDisabledBackground(media::Image i);
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode m);
    const std::shared_ptr<View>& rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> v);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode m);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode m);
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool c) { clearsOnBeginEditing_ = c; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjustsFontSizeToFitWidth_ = a; }
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double s) { minimumFontSize_ = s; }

    // ---- Keyboard traits.
    const TextInputTraits& textInputTraits() const override { return traits_; }
    bool isSecureTextEntry() const { return traits_.secureTextEntry; }
    void setSecureTextEntry(bool s);
    KeyboardType keyboardType() const { return traits_.keyboardType; }
    void setKeyboardType(KeyboardType t) { traits_.keyboardType = t; }
    ReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
    void setReturnKeyType(ReturnKeyType t) { traits_.returnKeyType = t; }
    TextAutocapitalizationType autocapitalizationType() const { return traits_.autocapitalizationType; }
    void setAutocapitalizationType(TextAutocapitalizationType t) { traits_.autocapitalizationType = t; }
    TextAutocorrectionType autocorrectionType() const { return traits_.autocorrectionType; }
    void setAutocorrectionType(TextAutocorrectionType t) { traits_.autocorrectionType = t; }
    TextSpellCheckingType spellCheckingType() const { return traits_.spellCheckingType; }
    void setSpellCheckingType(TextSpellCheckingType t) { traits_.spellCheckingType = t; }
    bool enablesReturnKeyAutomatically() const { return traits_.enablesReturnKeyAutomatically; }
    void setEnablesReturnKeyAutomatically(bool e) { traits_.enablesReturnKeyAutomatically = e; }

    // ---- Editing.
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    bool isEditing() const { return editing_; }
    // The caret (length 0) or selection, in UTF-16 units.
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange r);
    // The clear button's work: asks textFieldShouldClear, then empties the text.
    bool clear();
    // The caret's place while editing (bounds coordinates), shown or not.
    Rect caretRect() const;
    // Seconds until the blinking caret next shows or hides; -1 when none blinks
    // (not editing, or a selection shows instead).
    double caretFlipsIn() const;
    // Points the text is shifted left by to keep the caret in view; 0 when it fits.
    double textScroll() const { return scrollX_; }

    // KeyInput: what the keyboard sends while this field is first responder.
    bool hasText() const override { return !text_.empty(); }
    void insertText(std::string_view text) override;
    void deleteBackward() override;
    void selectAll() override;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // ---- Rectangles (bounds coordinates), overridable as on the platform.
    virtual Rect borderRectForBounds(const Rect& bounds) const { return bounds; }
    virtual Rect textRectForBounds(const Rect& bounds) const;
    virtual Rect placeholderRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
    virtual Rect editingRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
    virtual Rect clearButtonRectForBounds(const Rect& bounds) const;
    virtual Rect leftViewRectForBounds(const Rect& bounds) const;
    virtual Rect rightViewRectForBounds(const Rect& bounds) const;
    virtual void drawTextInRect(Canvas& canvas, const Rect& rect);
    virtual void drawPlaceholderInRect(Canvas& canvas, const Rect& rect);

    bool isLeftViewShown() const;
    bool isRightViewShown() const;
    bool isClearButtonShown() const;

    Size sizeThatFits(Size size) const override;
    // Leaving the window gives up the focus, as on the platform.
    void willMoveToWindow(Window* newWindow) override;
    void layoutSubviews() override;
    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    const char* className() const override { return "TextField"; }

private:
    // Where the one line of text sits: its box (unbounded when it overflows the
    // area) and the caret's x, both in bounds coordinates.
    struct Line {
        Rect area;
        Rect box;
        double textX = 0;
        double caretX = 0;
        double width = 0;
    };
    Line lineFor(const Rect& bounds) const;
    void followCaret();
    void caretMoved();
    void replace(TextRange range, std::string_view replacement);
    void textDidChange();
    void pressReturn();
    bool modeShows(TextFieldViewMode m) const;
    Rect textAreaForBounds(const Rect& bounds) const;

    std::string text_;
    std::string placeholder_;
    std::optional<Color> placeholderColor_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    media::Image background_;
    media::Image disabledBackground_;
    std::shared_ptr<View> leftView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
    std::shared_ptr<View> rightView_;
    TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool clearsOnBeginEditing_ = false;
    bool adjustsFontSizeToFitWidth_ = false;
    double minimumFontSize_ = 0;
    TextInputTraits traits_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
    TextRange selection_;
    double caretSince_ = 0;
    double scrollX_ = 0;
};

}  // namespace platform::ui
