#pragma once
// The on/off switch, 51 x 31 points. A tap flips it and sends valueChanged.

#include <memory>
#include <optional>

#include "platform/ui/Control.h"

namespace platform::ui {

class Switch : public Control {
public:
    explicit Switch(Rect frame = {});
    static std::shared_ptr<Switch> create(Rect frame = {}) { return std::make_shared<Switch>(frame); }

    bool isOn() const { return on_; }
    // Sends nothing: only the user's flips send valueChanged.
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> c);
    Color thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(Color c);

    Size sizeThatFits(Size) const override { return {51, 31}; }
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "Switch"; }

private:
    bool on_ = false;
    std::optional<Color> onTint_;
    Color thumbTint_ = Color::white();
};

}  // namespace platform::ui
