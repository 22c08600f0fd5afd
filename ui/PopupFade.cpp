/*
 * show and hide share a generation counter. show advances it; hide records its value and fades
 * alpha to 0. A fade's completion sets the hidden flag only if no show has happened since.
 */
#include "ui/PopupFade.h"

#include "platform/media/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace ui {

using namespace platform::ui;

void PopupFade::show(View& view) {
    // Advancing the counter makes any pending fade completion skip its hide.
    ++*generation_;
    view.View::setHidden(false);
    // Alpha is applied at once rather than animated.
    performWithoutAnimation([&] { view.setAlpha(1.0); });
}

void PopupFade::hide(const std::shared_ptr<View>& view, double duration) {
    if (!view) return;
    const std::uint64_t started = *generation_;
    std::weak_ptr<View> weak = view;
    // The completion holds the view and the counter only weakly. If either has been released, it
    // does nothing.
    std::weak_ptr<std::uint64_t> generation = generation_;
    AnimationOptions options;
    options.curve = AnimationCurve::EaseIn;
    animate(
        duration, 0, options, [&] { view->setAlpha(0); },
        [weak, generation, started](bool) {
            auto v = weak.lock();
            auto g = generation.lock();
            if (v && g && *g == started) v->View::setHidden(true);
        });
}

std::shared_ptr<ImageView> addFramedBackground(View& panel) {
    auto frame = ImageView::create(panel.bounds());
    frame->setImage(platform::media::Image::named("chat_bottom_textfield.png").resizable(EdgeInsets::all(10)));
    panel.addSubview(frame);
    return frame;
}

}  // namespace ui
