#pragma once
// A plain view whose layout is done by its owner (a container controller): the
// callback runs in layoutSubviews.

#include <functional>
#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

class LayoutView : public View {
public:
    explicit LayoutView(Rect frame = {}) : View(frame) {}
    static std::shared_ptr<LayoutView> create(Rect frame = {}) { return std::make_shared<LayoutView>(frame); }

    std::function<void(LayoutView&)> onLayoutSubviews;

    void layoutSubviews() override {
        if (onLayoutSubviews) onLayoutSubviews(*this);
    }
};

}  // namespace platform::ui
