/*
 * Runs the navigation stack: every push, pop and replacement builds a new stack and goes through
 * transition(), which links and unlinks child controllers, updates the bar and tab bar, installs
 * the new top's view in the container and drives the appearance messages and the slide. The bar,
 * the toolbar and the container view are all made lazily and shared by transition() and
 * layoutContainer(), which sizes them and the top view. Starting a transition first completes any
 * running one, so stack_ always holds the newest stack. The orientation answers can follow the top
 * screen through one switch shared by every instance.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/Callbacks.h"
#include "platform/ui/Application.h"
#include "platform/ui/ControllerTransition.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"

namespace platform::ui {

namespace {

// One flag for the whole process, shared by every navigation controller.
bool& followsTop() {
    static bool follow = false;
    return follow;
}

bool contains(const std::vector<ViewControllerRef>& v, const ViewControllerRef& c) {
    return std::find(v.begin(), v.end(), c) != v.end();
}

}  // namespace

NavigationController::NavigationController() = default;

// So a root passed here is in stack_ without being a child until adopt() runs; create() does that
// at once through setViewControllers().
NavigationController::NavigationController(ViewControllerRef root) {
    // Parent links need the shared owner: they are made on first use (adopt()).
    if (root) stack_.push_back(std::move(root));
}

// The bar may be held elsewhere, so its back callback is dropped here rather than left pointing at
// this controller.
NavigationController::~NavigationController() {
    if (bar_) bar_->onBackButton = nullptr;
}

void NavigationController::setOrientationFollowsTopViewController(bool follow) { followsTop() = follow; }
bool NavigationController::orientationFollowsTopViewController() { return followsTop(); }

// Children of the stack not yet linked to this controller (the constructor's root).
static void adopt(NavigationController& nav, const std::vector<ViewControllerRef>& stack) {
    // Links only controllers whose parent is not already this one, so calling it again adds
    // nothing.
    for (auto& vc : stack)
        if (vc->parentViewController().get() != &nav) nav.addChildViewController(vc);
}

// ---- Bars.

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    // Made on first use: placed just under the status bar, full screen width, 44 high, and filled
    // with the items of the stack as it stands now.
    if (!bar_) {
        bar_ = NavigationBar::create(
            {0, Application::shared().statusBarHeight(), Screen::main().bounds().width(), NavigationBar::kHeight});
        bar_->setAutoresizingMask(AutoresizingFlexibleWidth);
        // Bound weakly, so the bar does not keep this controller alive; a tap pops with animation.
        bar_->onBackButton = bindWeak<NavigationController>(
            weak_from_this(), [](NavigationController& nav) { nav.popViewControllerAnimated(true); });
        std::vector<NavigationItemRef> items;
        for (auto& vc : stack_) items.push_back(vc->navigationItemRef());
        bar_->setItems(items);
    }
    return bar_;
}

const std::shared_ptr<Toolbar>& NavigationController::toolbar() {
    if (!toolbar_) {
        toolbar_ = Toolbar::create({0, 0, Screen::main().bounds().width(), Toolbar::kHeight});
        // Takes the stored flag, which is true by default, so a new toolbar starts hidden.
        toolbar_->setHidden(toolbarHidden_);
    }
    return toolbar_;
}

// The animated flag is ignored; the change shows at the next layout, done here at once.
void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    navigationBarHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    layoutNow();
    // The status bar style comes from the top screen only while the bar is hidden, so it is asked
    // for again.
    if (appearState() != AppearState::Disappeared) Application::shared().updateStatusBarAppearance();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    if (toolbar_) toolbar_->setHidden(hidden);
    layoutNow();
}

bool NavigationController::hidesBottomBar() const {
    // Starts at index 1 so the root never counts: [A, B] with B asking to hide gives true, [A]
    // alone gives false.
    for (std::size_t i = 1; i < stack_.size(); ++i)
        if (stack_[i]->hidesBottomBarWhenPushed()) return true;
    return false;
}

void NavigationController::notifyTabBar() {
    if (auto tab = tabBarController()) tab->bottomBarRequirementChanged();
}

void NavigationController::syncBar(bool animated) {
    std::vector<NavigationItemRef> items;
    for (auto& vc : stack_) items.push_back(vc->navigationItemRef());
    // Goes through navigationBar(), so syncing makes the bar if it does not exist yet.
    navigationBar()->setItems(std::move(items), animated);
}

// ---- The stack.

ViewControllerRef NavigationController::visibleViewController() const {
    if (auto p = presentedViewController()) return p;
    return topViewController();
}

bool NavigationController::isInTransition() const { return transition_ && !transition_->done; }

void NavigationController::finishTransitionNow() {
    if (auto t = transition_) t->complete();
}

void NavigationController::pushViewController(ViewControllerRef controller, bool animated) {
    // A controller already anywhere in the stack is not pushed a second time.
    if (!controller || contains(stack_, controller)) return;
    auto stack = stack_;
    stack.push_back(std::move(controller));
    transition(std::move(stack), Kind::Push, animated);
}

ViewControllerRef NavigationController::popViewControllerAnimated(bool animated) {
    // Completes any running transition first, so stack_ and the popped controller are read from
    // the final stack.
    finishTransitionNow();
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    auto stack = stack_;
    stack.pop_back();
    transition(std::move(stack), Kind::Pop, animated);
    return popped;
}

std::vector<ViewControllerRef> NavigationController::popToRootViewControllerAnimated(bool animated) {
    finishTransitionNow();
    if (stack_.size() < 2) return {};
    // Matched by pointer against the root, so everything above the root is popped and returned.
    return popToViewController(stack_.front().get(), animated);
}

std::vector<ViewControllerRef> NavigationController::popToViewController(const ViewController* controller,
                                                                         bool animated) {
    finishTransitionNow();
    auto it =
        std::find_if(stack_.begin(), stack_.end(), [&](const ViewControllerRef& vc) { return vc.get() == controller; });
    // Nothing is popped when the controller is not in the stack or is already the top.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<ViewControllerRef> popped(it + 1, stack_.end());
    std::vector<ViewControllerRef> stack(stack_.begin(), it + 1);
    transition(std::move(stack), Kind::Pop, animated);
    return popped;
}

void NavigationController::setViewControllers(std::vector<ViewControllerRef> controllers, bool animated) {
    std::vector<ViewControllerRef> unique;
    // Drops nulls and keeps the first of any duplicates: [A, null, B, A] becomes [A, B].
    for (auto& c : controllers)
        if (c && !contains(unique, c)) unique.push_back(c);
    transition(std::move(unique), Kind::Replace, animated);
}

bool NavigationController::isOnScreen() const {
    return appearState() == AppearState::Appeared || appearState() == AppearState::Appearing;
}

void NavigationController::transition(std::vector<ViewControllerRef> newStack, Kind kind, bool animated) {
    finishTransitionNow();
    // Links a root added by the constructor before the stack is compared and replaced.
    adopt(*this, stack_);
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    ViewControllerRef oldTop = topViewController();
    ViewControllerRef newTop = newStack.empty() ? nullptr : newStack.back();

    std::vector<ViewControllerRef> removed, added;
    for (auto& vc : stack_)
        if (!contains(newStack, vc)) removed.push_back(vc);
    for (auto& vc : newStack)
        if (!contains(stack_, vc)) added.push_back(vc);
    // A replacement slides like a push when the old top stays in the new stack, else like a pop:
    // [A] to [A, B] pushes, [A, B, C] to [A, B] pops.
    if (kind == Kind::Replace) kind = oldTop && contains(newStack, oldTop) ? Kind::Push : Kind::Pop;
    // It is also a pop when the new top was already lower in the old stack: [A, B] to [B, A]
    // counts as a push because B stays, then turns into a pop because A was there.
    if (kind == Kind::Replace || (newTop && contains(stack_, newTop) && newTop != oldTop)) kind = Kind::Pop;

    // New children are linked before the leaving ones are told they are moving, and stack_ is
    // replaced before the bar and tab bar read it.
    for (auto& vc : added) addChildViewController(vc);
    for (auto& vc : removed) vc->willMoveToParentViewController(nullptr);
    stack_ = std::move(newStack);
    syncBar(animated);
    notifyTabBar();

    const bool loaded = isViewLoaded() && container_;
    const bool onScreen = loaded && isOnScreen();
    const bool changesTop = oldTop != newTop;
    // Slides only when animation is asked, the container is on screen and there is a different
    // screen at both ends.
    const bool anim = animated && onScreen && oldTop && newTop && changesTop;

    // Loads the new top's view before delegate willShow, which is the order the messages keep.
    if (changesTop && newTop && loaded) newTop->view();
    if (changesTop && newTop) {
        if (auto d = delegate.lock()) d->willShowViewController(*this, *newTop, anim);
    }
    // A top that stays in the stack while another screen covers it is disappearing but not moving
    // from its parent.
    const bool oldLeaves = oldTop && contains(removed, oldTop);
    const bool newArrives = newTop && contains(added, newTop);
    if (changesTop && onScreen) {
        if (oldTop) {
            oldTop->setMovingFromParent(oldLeaves);
            oldTop->beginAppearanceTransition(false, anim);
        }
        if (newTop) {
            newTop->setMovingToParent(newArrives);
            newTop->beginAppearanceTransition(true, anim);
        }
    }

    ViewRef oldView = oldTop && oldTop->isViewLoaded() ? oldTop->viewIfLoaded() : nullptr;
    ViewRef newView = newTop && loaded ? newTop->view() : nullptr;
    if (changesTop && loaded && newView) {
        Rect f = contentFrameFor(*newTop);
        // On a pop the new view goes below the leaving one, which slides off over it; on a push it
        // goes above.
        if (oldView && oldView->superview().get() == container_.get()) {
            if (kind == Kind::Pop)
                container_->insertSubviewBelow(newView, oldView.get());
            else
                container_->insertSubviewAbove(newView, oldView.get());
        } else {
            // Index 0 puts the view below the bars, which are subviews of the container.
            container_->insertSubview(newView, 0);
        }
        newView->setFrame(f);
        // Records whose view is now installed in the container.
        shown_ = newTop;
    }
    // Lays out at the final frames first; the starting offsets of the slide are applied after
    // this.
    layoutNow();

    // With a width of 320, a push moves the new view from x 320 to 0 and the old view from 0 to
    // -96; a pop moves the new view from -96 to 0 and the old one from 0 to 320.
    const double w = loaded ? container_->bounds().width() : 0;
    if (anim && newView) {
        Rect nf = newView->frame();
        if (kind == Kind::Push)
            newView->setFrame(nf.offsetBy(w, 0));
        else
            newView->setFrame(nf.offsetBy(-w * 0.3, 0));
    }
    Rect oldFrame = oldView ? oldView->frame() : Rect{};
    auto changes = [=] {
        if (newView) {
            Rect nf = newView->frame();
            newView->setFrame({0, nf.y(), nf.width(), nf.height()});
        }
        if (oldView && changesTop) oldView->setFrame(oldFrame.offsetBy(kind == Kind::Push ? -w * 0.3 : w, 0));
    };
    // Holding self keeps the controller alive until the end of the transition, when popped screens
    // are released.
    auto finish = [self, oldTop, newTop, oldView, oldFrame, removed, added, changesTop, onScreen, anim] {
        // Takes the old view out only if it is still in the container and is not the view of the
        // new top.
        if (changesTop && oldView && oldView->superview().get() == self->container_.get() &&
            (!newTop || newTop->viewIfLoaded() != oldView)) {
            oldView->removeFromSuperview();
            // Resets the slid frame so the view comes back in place if its screen is shown again.
            oldView->setFrame(oldFrame);
        }
        if (changesTop && onScreen) {
            if (oldTop) oldTop->endAppearanceTransition();
            if (newTop) newTop->endAppearanceTransition();
        }
        if (oldTop) oldTop->setMovingFromParent(false);
        if (newTop) newTop->setMovingToParent(false);
        // A removed controller that has meanwhile gained another parent is left alone.
        for (auto& vc : removed)
            if (vc->parentViewController().get() == self.get()) vc->removeFromParentViewController();
        for (auto& vc : added) vc->didMoveToParentViewController(self.get());
        if (changesTop && newTop) {
            if (auto d = self->delegate.lock()) d->didShowViewController(*self, *newTop, anim);
        }
        if (onScreen) Application::shared().updateStatusBarAppearance();
    };
    // Any later transition or pop first completes this one through transition_.
    transition_ = ControllerTransition::run(kTransitionDuration, anim, changes, std::move(finish));
}

// ---- Layout.

void NavigationController::loadView() {
    adopt(*this, stack_);
    // Sized to the screen and resizing with it; layout goes back through layoutContainer, bound
    // weakly.
    auto root = LayoutView::create(Screen::main().bounds());
    root->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    root->onLayoutSubviews = bindWeak<NavigationController>(weak_from_this(), &NavigationController::layoutContainer);
    container_ = root;
    root->addSubview(navigationBar());
    root->addSubview(toolbar());
    bar_->setHidden(navigationBarHidden_);
    toolbar_->setHidden(toolbarHidden_);
    // The top view goes at index 0, under both bars added just before.
    if (auto top = topViewController()) {
        root->insertSubview(top->view(), 0);
        shown_ = top;
    }
    setView(root);
    layoutContainer(*root);
}

Rect NavigationController::contentFrameFor(const ViewController& vc) const {
    if (!container_) return {};
    const Rect b = container_->bounds();
    // Example: bounds 320 by 480, status bar 20, opaque bar shown, toolbar hidden gives {0, 64,
    // 320, 416}.
    double top = 0, bottom = b.height();
    const unsigned edges = vc.edgesForExtendedLayout();
    if (!navigationBarHidden_ && bar_) {
        // The view goes under the bar only if it extends at the top and the bar is translucent or
        // the screen accepts opaque bars; it then starts at 0, under the status bar too.
        const bool under = (edges & RectEdgeTop) && (bar_->isTranslucent() || vc.extendedLayoutIncludesOpaqueBars());
        if (!under) top = Application::shared().statusBarHeight() + NavigationBar::kHeight;
    }
    if (!toolbarHidden_ && toolbar_) {
        const bool under =
            (edges & RectEdgeBottom) && (toolbar_->isTranslucent() || vc.extendedLayoutIncludesOpaqueBars());
        if (!under) bottom -= Toolbar::kHeight;
    }
    // Height is clamped at 0 when the bars take more than the bounds.
    return {0, top, b.width(), std::max(0.0, bottom - top)};
}

void NavigationController::layoutNow() {
    if (!isViewLoaded() || !container_) return;
    layoutContainer(*container_);
}

void NavigationController::layoutContainer(LayoutView& root) {
    const Rect b = root.bounds();
    const double statusBar = Application::shared().statusBarHeight();
    if (bar_) {
        bar_->setFrame({0, statusBar, b.width(), NavigationBar::kHeight});
        bar_->setHidden(navigationBarHidden_);
        bar_->layoutSubviews();
    }
    auto top = topViewController();
    if (toolbar_) {
        toolbar_->setFrame({0, b.height() - Toolbar::kHeight, b.width(), Toolbar::kHeight});
        toolbar_->setHidden(toolbarHidden_);
        if (top) toolbar_->setItems(top->toolbarItems());
    }
    // During a transition the top view keeps its sliding frame; it is laid out again only once no
    // transition runs.
    if (!top || isInTransition()) return;
    auto v = top->viewIfLoaded();
    if (!v || v->superview().get() != &root) return;
    // The guides always tell the bar insets, whether or not the view extends under the bars.
    top->setLayoutGuides(navigationBarHidden_ ? statusBar : statusBar + NavigationBar::kHeight,
                         toolbarHidden_ ? 0 : Toolbar::kHeight);
    top->viewWillLayoutSubviews();
    v->setFrame(contentFrameFor(*top));
    v->layoutIfNeeded();
    top->viewDidLayoutSubviews();
}

std::vector<ViewControllerRef> NavigationController::appearanceChildren() {
    auto top = topViewController();
    // Appearance messages are passed on only to the top screen, and only while its view sits in
    // the container.
    if (!top || !container_ || !top->isViewLoaded() || top->viewIfLoaded()->superview().get() != container_.get())
        return {};
    return {top};
}

// ---- Orientation and status bar.

bool NavigationController::shouldAutorotate() const {
    // Without the shared flag, the base controller's own answers are used; an empty stack answers
    // no rotation.
    if (!followsTop()) return ViewController::shouldAutorotate();
    auto top = topViewController();
    return top ? top->shouldAutorotate() : false;
}

unsigned NavigationController::supportedInterfaceOrientations() const {
    if (!followsTop()) return ViewController::supportedInterfaceOrientations();
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : 0;
}

InterfaceOrientation NavigationController::preferredInterfaceOrientationForPresentation() const {
    if (!followsTop()) return ViewController::preferredInterfaceOrientationForPresentation();
    auto top = topViewController();
    return top ? top->preferredInterfaceOrientationForPresentation() : InterfaceOrientation::Unknown;
}

StatusBarStyle NavigationController::preferredStatusBarStyle() const {
    // Reads the shared appearance when no bar has been made, so asking does not create the bar.
    BarStyle style = bar_ ? bar_->barStyle() : NavigationBar::appearance().barStyle.value_or(BarStyle::Default);
    return style == BarStyle::Black ? StatusBarStyle::LightContent : StatusBarStyle::Default;
}

ViewControllerRef NavigationController::childViewControllerForStatusBarStyle() const {
    // While the bar shows, this controller decides the status bar style; the hidden state always
    // comes from the top screen.
    return navigationBarHidden_ ? topViewController() : nullptr;
}

ViewControllerRef NavigationController::childViewControllerForStatusBarHidden() const { return topViewController(); }

}  // namespace platform::ui
