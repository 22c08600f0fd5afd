#pragma once
// A text field whose text sits 10 points in from the left and keeps 20 points
// clear on the right, over a background stretched with 4-point caps.

#include <memory>

#include "platform/ui/TextField.h"

namespace ui {

class InsetsTextField : public platform::ui::TextField {
public:
    using TextField::TextField;
    static std::shared_ptr<InsetsTextField> create(platform::Rect frame = {}) {
        return std::make_shared<InsetsTextField>(frame);
    }

    platform::Rect textRectForBounds(const platform::Rect& bounds) const override;
    platform::Rect editingRectForBounds(const platform::Rect& bounds) const override;
    platform::Rect placeholderRectForBounds(const platform::Rect& bounds) const override;

    // What loading from an interface file does: the current background made
    // resizable.
    void awakeFromNib();
    void resizableBackgroupImage();
    void resizableBackgroupWithImage(const platform::media::Image& image);

    const char* className() const override { return "InsetsTextField"; }
};

}  // namespace ui
