#pragma once
// Buttons that draw their own rounded shape: FlatButton (stroke and fill per
// state), RoundedButton (fill, stroke and title per state, chosen corners, an
// optional outline) and TalkButton (hold to talk). Each draws what shape()
// answers for its current state, so the geometry can be read back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Color.h"
#include "ui/ButtonHelper.h"

namespace ui {

using OptionalColor = std::optional<platform::ui::Color>;

// What a drawn button paints now: the stroked outline (when stroked), then the
// filled shape, with the rounded corners of the mask.
struct ButtonShape {
    OptionalColor stroke;
    OptionalColor fill;
    double lineWidth = 1;
    bool stroked = true;
    platform::Rect strokeRect;
    double strokeRadius = 0;
    platform::Rect fillRect;
    double fillRadius = 0;
    unsigned corners = platform::ui::RectCornerAllCorners;
};

// Base of the three: asks for a redraw whenever its look may have changed.
class DrawnButton : public HelperButton {
public:
    using HelperButton::HelperButton;
    virtual ButtonShape shape() const = 0;

    void setFrame(const platform::Rect& frame) override;
    void layoutSubviews() override;
    void setHighlighted(bool h) override;
    void setSelected(bool s) override;
    void setEnabled(bool e) override;
    void drawRect(platform::ui::Canvas& canvas, const platform::Rect& rect) override;
};

class FlatButton : public DrawnButton {
public:
    explicit FlatButton(platform::Rect frame = {});
    static std::shared_ptr<FlatButton> create(platform::Rect frame = {}) { return std::make_shared<FlatButton>(frame); }

    // State 2 sets the disabled colour, 1 the highlighted, any other the normal.
    void setStorkeColor(OptionalColor color, platform::ui::ControlState state);
    void setFillColor(OptionalColor color, platform::ui::ControlState state);
    void setBtnColor(OptionalColor color, platform::ui::ControlState state);
    void setTitle(const std::string& title, const platform::ui::Color& color);

    OptionalColor titleColorNormal, titleColorHighlighted, titleColorDisabled;
    OptionalColor strokeColorNormal, strokeColorHighlighted, strokeColorDisabled;
    OptionalColor fillColorNormal, fillColorHighlighted, fillColorDisabled;

    // Kept for the button's user; the button never reads them.
    platform::Value items;
    std::string strReserve;

    ButtonShape shape() const override;
    const char* className() const override { return "FlatButton"; }

private:
    void settings();
};

class RoundedButton : public DrawnButton {
public:
    explicit RoundedButton(platform::Rect frame = {}, unsigned corners = platform::ui::RectCornerAllCorners);
    static std::shared_ptr<RoundedButton> create(platform::Rect frame = {}) {
        return std::make_shared<RoundedButton>(frame);
    }

    // State 4 is the selected colour, 2 the disabled, 1 the highlighted, any
    // other the normal.
    void setFillColor(OptionalColor color, platform::ui::ControlState state);
    void setStorkeColor(OptionalColor color, platform::ui::ControlState state);
    OptionalColor getFillColorForState(platform::ui::ControlState state) const;
    OptionalColor getStorkeColorForState(platform::ui::ControlState state) const;

    double storkeLineWidth() const { return strokeLineWidth_; }
    void setStorkeLineWidth(double width);
    std::uint64_t roundingCorners() const { return roundingCorners_; }
    void setRoundingCorners(std::uint64_t corners);

    ButtonShape shape() const override;
    const char* className() const override { return "RoundedButton"; }

private:
    void settings(std::uint64_t corners);
    static int slot(platform::ui::ControlState state);

    OptionalColor fill_[4];  // normal, highlighted, selected, disabled
    OptionalColor stroke_[4];
    std::uint64_t roundingCorners_ = platform::ui::RectCornerAllCorners;
    double strokeLineWidth_ = 0;
};

class TalkButton : public DrawnButton {
public:
    static constexpr const char* kIdleTitle = "按住说话";
    static constexpr const char* kHeldTitle = "松开发送";

    explicit TalkButton(platform::Rect frame = {});
    static std::shared_ptr<TalkButton> create(platform::Rect frame = {}) { return std::make_shared<TalkButton>(frame); }

    ButtonShape shape() const override;
    const char* className() const override { return "TalkButton"; }

private:
    void setTitles();
};

}  // namespace ui
