// Window::setRootViewController lives with the controllers: the window only holds
// the pointer.

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootViewController_) return;
    auto old = rootViewController_;
    if (old) {
        // The old tree leaves the screen: what it presents first, then itself.
        for (auto vc = old->ownPresentedViewController(); vc; vc = vc->ownPresentedViewController()) {
            if (vc->isVisible()) {
                vc->beginAppearanceTransition(false, false);
                vc->endAppearanceTransition();
            }
            if (auto v = vc->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
        }
        bool shown = old->isVisible();
        if (shown) old->beginAppearanceTransition(false, false);
        if (auto v = old->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
        if (shown) old->endAppearanceTransition();
    }
    rootViewController_ = std::move(controller);
    old.reset();
    if (!rootViewController_) return;

    const ViewRef& v = rootViewController_->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // Below alerts and anything else the window shows.
    insertSubview(v, 0);
    rootViewController_->beginAppearanceTransition(true, false);
    rootViewController_->endAppearanceTransition();
    if (isKeyWindow()) {
        Application::shared().updateStatusBarAppearance();
        Application::shared().attemptRotationToDeviceOrientation();
    }
}

}  // namespace platform::ui
