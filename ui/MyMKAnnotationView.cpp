#include "ui/MyMKAnnotationView.h"

namespace ui {

using namespace platform::ui;

std::shared_ptr<View> MyMKAnnotationView::hitTest(Point p, const Event* event) {
    if (auto found = PinAnnotationView::hitTest(p, event)) return found;
    std::shared_ptr<View> answer;
    for (const auto& sub : subviews()) {
        if (!dynamic_cast<CalloutView*>(sub.get())) continue;
        const Point origin = sub->frame().origin;
        for (const auto& inner : sub->subviews()) {
            // The inner view's size at the callout's own origin, not the inner
            // view's place in the bubble.
            const Rect r{origin, inner->frame().size};
            if (r.contains(p)) answer = inner;
        }
    }
    return answer;
}

}  // namespace ui
