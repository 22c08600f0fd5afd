/*
 * Drives a running app's controller hierarchy through a TestDriver for tests. It finds the
 * frontmost controller, navigation bar and tab bar, and taps bar buttons, the back button, tabs
 * and alert or action sheet buttons by title. Each tap looks up a visible target, taps it through
 * the driver, then advances time by the matching animation duration plus kSlack so the transition
 * has ended. Lookups give nullptr when nothing matches or the target is not visible; otherwise a
 * tap returns what the driver's tap returns.
 */
#include "platform/ui/ControllerDriver.h"

#include <unordered_map>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertOverlay.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarButton.h"
#include "platform/ui/TabBarController.h"

namespace platform::ui {

namespace {

// Added to each animation duration so the advance passes the animation's end.
constexpr double kSlack = 0.01;

// Numbers views depth-first, each parent before its subviews and earlier subviews first. A later
// subview gets a higher number and is treated as lying in front.
void number(const View& v, std::unordered_map<const View*, std::size_t>& order) {
    // Since C++17 the right side is evaluated first, so the size is read before the key is
    // inserted: the window gets 0.
    order[&v] = order.size();
    for (auto& s : v.subviews()) number(*s, order);
}

}  // namespace

std::shared_ptr<ViewController> ControllerDriver::topController() const {
    auto vc = driver_.window().rootViewController();
    if (!vc) return nullptr;
    std::unordered_map<const View*, std::size_t> order;
    number(driver_.window(), order);
    // Descends through presented controllers first, then a navigation controller's top or a tab
    // controller's selected child, then a custom container's frontmost child. The walk is capped
    // at 64 steps.
    for (int guard = 0; guard < 64; ++guard) {
        if (auto p = vc->ownPresentedViewController()) {
            vc = p;
            continue;
        }
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) {
            if (auto top = nav->topViewController()) {
                vc = top;
                continue;
            }
            break;
        }
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(vc)) {
            if (auto sel = tab->selectedViewController()) {
                vc = sel;
                continue;
            }
            break;
        }
        // A custom container: the shown child whose view lies frontmost.
        std::shared_ptr<ViewController> front;
        std::size_t frontIndex = 0;
        for (auto& c : vc->childViewControllers()) {
            auto v = c->viewIfLoaded();
            if (!c->isVisible() || !v) continue;
            auto it = order.find(v.get());
            if (it == order.end()) continue;
            // Children whose views are unloaded, not visible or outside the window's tree are
            // skipped; the highest order number wins.
            if (!front || it->second > frontIndex) {
                front = c;
                frontIndex = it->second;
            }
        }
        // With no such child, the container itself is the top.
        if (!front) break;
        vc = front;
    }
    return vc;
}

std::shared_ptr<NavigationController> ControllerDriver::topNavigationController() const {
    auto top = topController();
    if (!top) return nullptr;
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(top)) return nav;
    // Otherwise the top controller's navigationController(), which can be null.
    return top->navigationController();
}

std::shared_ptr<NavigationBar> ControllerDriver::visibleNavigationBar() const {
    if (auto nav = topNavigationController(); nav && !nav->isNavigationBarHidden()) {
        auto bar = nav->navigationBar();
        if (driver_.isVisible(*bar)) return bar;
    }
    // Fallback when the top navigation controller's bar is hidden or not visible: the last bar the
    // driver's type search returns.
    auto bars = driver_.findAllOfType<NavigationBar>();
    return bars.empty() ? nullptr : bars.back();
}

std::shared_ptr<TabBar> ControllerDriver::visibleTabBar() const {
    if (auto top = topController())
        if (auto tab = top->tabBarController(); tab && tab->isViewLoaded()) {
            auto bar = tab->tabBar();
            if (driver_.isVisible(*bar)) return bar;
        }
    auto bars = driver_.findAllOfType<TabBar>();
    return bars.empty() ? nullptr : bars.back();
}

void ControllerDriver::finishTransitions() { driver_.advance(NavigationController::kTransitionDuration + kSlack); }

ViewRef ControllerDriver::tapBarButton(std::string_view title) {
    auto matches = [&](const BarButtonItemRef& item) {
        return item && !item->isSpace() && (item->title() == title || item->accessibilityLabel() == title);
    };
    ViewRef target;
    if (auto bar = visibleNavigationBar()) {
        // The back button is checked first by its title, then the top item's left and right items,
        // then every toolbar's items; the first match wins.
        if (auto back = bar->backButton(); back && bar->backButtonTitle() == title) target = back;
        if (!target)
            if (auto top = bar->topItem()) {
                for (auto* list : {&top->leftBarButtonItems(), &top->rightBarButtonItems()})
                    for (auto& item : *list)
                        if (!target && matches(item)) target = item->view();
            }
    }
    if (!target)
        for (auto& toolbar : driver_.findAllOfType<Toolbar>())
            for (auto& item : toolbar->items())
                if (!target && matches(item)) target = item->view();
    // A match that is not visible is not tapped.
    if (!target || !driver_.isVisible(*target)) return nullptr;
    ViewRef hit = driver_.tap(*target);
    finishTransitions();
    return hit;
}

ViewRef ControllerDriver::tapBackButton() {
    auto bar = visibleNavigationBar();
    auto back = bar ? bar->backButton() : nullptr;
    if (!back || !driver_.isVisible(*back)) return nullptr;
    ViewRef hit = driver_.tap(*back);
    finishTransitions();
    return hit;
}

ViewRef ControllerDriver::tapTab(std::size_t index) {
    auto bar = visibleTabBar();
    // An out-of-range index or an item without a button gives nullptr.
    if (!bar || index >= bar->items().size()) return nullptr;
    auto button = bar->buttonForItem(*bar->items()[index]);
    if (!button) return nullptr;
    ViewRef hit = driver_.tap(*button);
    finishTransitions();
    return hit;
}

ViewRef ControllerDriver::tapTab(std::string_view title) {
    auto bar = visibleTabBar();
    if (!bar) return nullptr;
    for (std::size_t i = 0; i < bar->items().size(); ++i)
        if (bar->items()[i]->title() == title) return tapTab(i);
    return nullptr;
}

std::shared_ptr<AlertView> ControllerDriver::visibleAlert() const { return AlertView::visibleAlert(); }

std::shared_ptr<ActionSheet> ControllerDriver::visibleActionSheet() const { return ActionSheet::visibleActionSheet(); }

ViewRef ControllerDriver::tapAlertButton(std::string_view title) {
    std::shared_ptr<Button> button;
    // Whichever of the two lies in front.
    auto overlays = AlertOverlay::shownOverlays();
    // Overlays are searched last to first, stopping at the first visible alert or sheet that has a
    // button with the title.
    for (auto it = overlays.rbegin(); it != overlays.rend() && !button; ++it) {
        if (auto alert = std::dynamic_pointer_cast<AlertView>((*it)->panel()); alert && alert->isVisible()) {
            for (long i = 0; i < alert->numberOfButtons() && !button; ++i)
                if (alert->buttonTitleAtIndex(i) == title) button = alert->buttonAtIndex(i);
        } else if (auto sheet = std::dynamic_pointer_cast<ActionSheet>((*it)->panel()); sheet && sheet->isVisible()) {
            for (long i = 0; i < sheet->numberOfButtons() && !button; ++i)
                if (sheet->buttonTitleAtIndex(i) == title) button = sheet->buttonAtIndex(i);
        }
    }
    if (!button) return nullptr;
    // The button's centre is converted with a null view and tapped in the button's own window. A
    // button in another window is tapped through a TestDriver made for that window, and a button
    // with no window is not tapped.
    Point p = button->convertPoint({button->bounds().midX(), button->bounds().midY()}, nullptr);
    ViewRef hit;
    if (auto w = button->window(); w && w.get() == &driver_.window()) {
        hit = driver_.tap(p);
    } else if (w) {
        TestDriver other(w);
        hit = other.tap(p);
    }
    // Time advances even when no tap happened because the button had no window.
    driver_.advance(ActionSheet::kSlideDuration + kSlack);
    return hit;
}

void ControllerDriver::enterBackground() {
    Application::shared().enterBackground();
    driver_.settle();
}

void ControllerDriver::enterForeground() {
    Application::shared().enterForeground();
    driver_.settle();
}

bool ControllerDriver::rotate(InterfaceOrientation o) {
    // Returns whether the device turned, but advances by the rotation duration either way.
    bool turned = Application::shared().rotateDevice(o);
    driver_.advance(Application::kRotationDuration + kSlack);
    return turned;
}

}  // namespace platform::ui
