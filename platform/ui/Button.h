#pragma once
// A control with a title and an image per state, over a background image per state.
// Values missing for the current state fall back to the normal state's. The image
// stands left of the title, the pair centred in the content rectangle (bounds
// inset by contentEdgeInsets); imageEdgeInsets and titleEdgeInsets shift and
// shrink each one's own rectangle, as on the platform.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/Image.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"

namespace platform::ui {

class Label;
class ImageView;

enum class ButtonType { Custom, System };

class Button : public Control {
public:
    explicit Button(Rect frame = {}, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> create(Rect frame = {}, ButtonType type = ButtonType::Custom) {
        return std::make_shared<Button>(frame, type);
    }
    static std::shared_ptr<Button> withType(ButtonType type) { return std::make_shared<Button>(Rect{}, type); }

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, ControlState state = ControlState::Normal);
    void setTitleColor(std::optional<Color> color, ControlState state = ControlState::Normal);
    void setTitleShadowColor(std::optional<Color> color, ControlState state = ControlState::Normal);
    void setImage(media::Image image, ControlState state = ControlState::Normal);
    void setBackgroundImage(media::Image image, ControlState state = ControlState::Normal);
    void setAttributedTitle(std::optional<AttributedString> title, ControlState state = ControlState::Normal);

    // What was set for exactly that state (no fallback).
    std::optional<std::string> titleForState(ControlState state) const;
    std::optional<Color> titleColorForState(ControlState state) const;
    media::Image imageForState(ControlState state) const;
    media::Image backgroundImageForState(ControlState state) const;
    std::optional<AttributedString> attributedTitleForState(ControlState state) const;

    // What the current state shows (with fallback to normal).
    std::string currentTitle() const;
    Color currentTitleColor() const;
    media::Image currentImage() const;
    media::Image currentBackgroundImage() const;
    std::optional<AttributedString> currentAttributedTitle() const;

    // The title's font is the title label's.
    const Font& font() const;
    void setFont(const Font& f);

    EdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
    void setContentEdgeInsets(EdgeInsets e);
    EdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
    void setTitleEdgeInsets(EdgeInsets e);
    EdgeInsets imageEdgeInsets() const { return imageEdgeInsets_; }
    void setImageEdgeInsets(EdgeInsets e);
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; }
    bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool a) { adjustsImageWhenDisabled_ = a; }

    // The subviews showing title and image (made at once, laid out in layoutSubviews).
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    virtual Rect backgroundRectForBounds(const Rect& bounds) const { return bounds; }
    virtual Rect contentRectForBounds(const Rect& bounds) const { return bounds.inset(contentEdgeInsets_); }
    virtual Rect titleRectForContentRect(const Rect& contentRect) const;
    virtual Rect imageRectForContentRect(const Rect& contentRect) const;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "Button"; }

protected:
    void stateDidChange() override;
    // Copies the current state's values into the title label and image view.
    void updateContent();

private:
    struct StateValues {
        std::optional<std::string> title;
        std::optional<Color> titleColor;
        std::optional<Color> titleShadowColor;
        media::Image image;
        media::Image backgroundImage;
        std::optional<AttributedString> attributedTitle;
    };
    const StateValues* valuesFor(ControlState s) const;
    Size titleSize() const;
    Size imageSize() const;

    ButtonType type_;
    std::map<unsigned, StateValues> states_;
    EdgeInsets contentEdgeInsets_;
    EdgeInsets titleEdgeInsets_;
    EdgeInsets imageEdgeInsets_;
    bool adjustsImageWhenHighlighted_ = true;
    bool adjustsImageWhenDisabled_ = true;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace platform::ui
