#pragma once
// A text field whose text sits 10 points in from the left and keeps 20 points
// clear on the right, over a background stretched with 4-point caps.

#include <memory>

#include "platform/ui/TextField.h"

namespace ui {

class InsetsTextField : public platform::ui::TextField {
public:
    using TextField::TextField;
    static std::shared_ptr<InsetsTextField> create(platform::ui::Rect frame = {}) {
        return std::make_shared<InsetsTextField>(frame);
    }

    platform::ui::Rect textRectForBounds(const platform::ui::Rect& bounds) const override;
    platform::ui::Rect editingRectForBounds(const platform::ui::Rect& bounds) const override;
    platform::ui::Rect placeholderRectForBounds(const platform::ui::Rect& bounds) const override;

    // What loading from an interface file does: the current background made
    // resizable.
    void awakeFromNib();
    void resizableBackgroupImage();
    void resizableBackgroupWithImage(const platform::media::Image& image);

    const char* className() const override { return "InsetsTextField"; }
};

}  // namespace ui
