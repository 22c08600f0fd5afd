#pragma once
// Button additions every screen uses: an enlarged touch area and an image stacked
// above its title. The margins live with the button; HelperButton is the button
// class that answers touches in the enlarged area (the drawn buttons derive from
// it), so a plain button only stores them.

#include <memory>
#include <optional>

#include "platform/ui/Button.h"

namespace ui {

// The four margins as stored (single precision); unset sides are nullopt.
struct EnlargeEdges {
    std::optional<float> top, right, bottom, left;
};

void setEnlargeEdgeWithTop(platform::ui::Button& button, double top, double right, double bottom, double left);
void setEnlargeEdge(platform::ui::Button& button, double size);
EnlargeEdges enlargeEdges(const platform::ui::Button& button);
// The bounds grown by each stored margin above 0.
platform::Rect enlargedRect(const platform::ui::Button& button);

// Image above title, both centred, `gap` points apart.
void centerImageAndTitle(platform::ui::Button& button, float gap);
void centerImageAndTitle(platform::ui::Button& button);

class HelperButton : public platform::ui::Button {
public:
    explicit HelperButton(platform::Rect frame = {}, platform::ui::ButtonType type = platform::ui::ButtonType::Custom)
        : Button(frame, type) {}
    static std::shared_ptr<HelperButton> create(platform::Rect frame = {}) {
        return std::make_shared<HelperButton>(frame);
    }
    ~HelperButton() override;

    // With an enlarged area the button itself is the hit anywhere inside it; a
    // hidden, transparent, non-interactive or disabled button is never hit.
    std::shared_ptr<platform::ui::View> hitTest(platform::Point p, const platform::ui::Event* event) override;
    const char* className() const override { return "HelperButton"; }
};

}  // namespace ui
