/*
 * Implements the screen controller: a view loaded on first use, appearance state that goes
 * Disappeared, Appearing, Appeared, Disappearing and passes on to children whose views lie in this
 * view, a tree of child controllers held strongly downward and weakly upward, and modal
 * presentation made by the outermost ancestor. beginAppearanceTransition and
 * endAppearanceTransition work in pairs, and the end reaches only the children the begin reached.
 * Presentation and dismissal each run a ControllerTransition whose completion finishes the
 * appearance pairs, takes the covered host view out or puts it back, and refreshes the status bar.
 * Rotation hooks reach the same children and then the presented controller.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/dispatch/SequenceChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/ControllerTransition.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/Window.h"

namespace platform::ui {

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

ViewController::~ViewController() {
    // Clears each child's parent link, so parentViewController, navigationController and
    // presentationHost on a child that lives on stop at the child itself.
    for (auto& c : children_) c->parent_.reset();
}

// ---- The view.

// Controllers belong to the main thread, like their views: loading the view,
// appearance, children and presentation check it.
const ViewRef& ViewController::view() {
    // loadingView_ stops re-entry: a loadView or nib that reads view() before the view exists gets
    // the current, possibly null, view_ instead of recursing.
    if (!view_ && !loadingView_) {
        SF_DCHECK_ON_MAIN_THREAD();
        loadingView_ = true;
        loadView();
        // Fallback for an overridden loadView that set no view: a plain view of the screen's
        // bounds, without the default's white color or autoresizing.
        if (!view_) setView(View::create(Screen::main().bounds()));
        loadingView_ = false;
        // The view is tied to this controller here as well, because setView skips that while no
        // shared_ptr holds the controller; viewDidLoad runs after each load.
        view_->setOwningController(weak_from_this());
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(ViewRef v) {
    // Setting the same view again does nothing; the old view is untied only if it still names this
    // controller as owner, so a view now owned elsewhere keeps its owner.
    if (view_ == v) return;
    if (view_ && view_->owningController().get() == this) view_->setOwningController({});
    view_ = std::move(v);
    // While loading, view() ties it once viewDidLoad is due; weak_from_this is empty
    // for a controller not (yet) held by a shared_ptr.
    if (view_ && !weak_from_this().expired()) view_->setOwningController(weak_from_this());
}

void ViewController::loadView() {
    if (!nibName_.empty()) {
        // An unknown nib name falls through to the plain white view; if view_ is already set once
        // the nib is instantiated, it is kept and the first top-level view is ignored.
        if (auto nib = Nib::nibWithName(nibName_)) {
            auto views = nib->instantiateWithOwner(this);
            if (!views.empty() && !view_) setView(views.front());
            if (view_) return;
        }
    }
    auto v = View::create(Screen::main().bounds());
    v->setBackgroundColor(Color::white());
    v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    setView(std::move(v));
}

// ---- Appearance.

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (appearing) {
        // Repeated begin calls in the same direction are ignored, so a container and a parent can
        // both call it without doubling the will messages.
        if (appearState_ == AppearState::Appeared || appearState_ == AppearState::Appearing) return;
        // Appearing forces the view to load, so viewDidLoad always comes before the first
        // viewWillAppear.
        view();
        appearState_ = AppearState::Appearing;
        appearAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearState_ == AppearState::Disappeared || appearState_ == AppearState::Disappearing) return;
        appearState_ = AppearState::Disappearing;
        appearAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Records the children that got this begin; endAppearanceTransition finishes only these, so a
    // child added in between gets no unmatched did message.
    forwardedChildren_.clear();
    for (auto& c : appearanceChildren()) {
        forwardedChildren_.push_back(c);
        c->beginAppearanceTransition(appearing, animated);
    }
}

void ViewController::endAppearanceTransition() {
    // An end without a pending begin returns at once, so calling it twice is harmless.
    if (appearState_ == AppearState::Appearing) {
        appearState_ = AppearState::Appeared;
        viewDidAppear(appearAnimated_);
    } else if (appearState_ == AppearState::Disappearing) {
        appearState_ = AppearState::Disappeared;
        viewDidDisappear(appearAnimated_);
    } else {
        return;
    }
    // The list is moved out before the children are called, so a callback that starts a new
    // transition on this controller records a fresh list instead of changing the one being walked;
    // the clear gives the moved-from vector a known empty state.
    auto children = std::move(forwardedChildren_);
    forwardedChildren_.clear();
    for (auto& w : children)
        if (auto c = w.lock()) c->endAppearanceTransition();
}

std::vector<ViewControllerRef> ViewController::appearanceChildren() {
    std::vector<ViewControllerRef> out;
    // Empty when forwarding is off or the view is not loaded; a child whose view is not yet inside
    // this view, or sits elsewhere, is skipped.
    if (!shouldAutomaticallyForwardAppearanceMethods() || !view_) return out;
    for (auto& c : children_)
        if (c->view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c);
    return out;
}

// ---- Title and bar items.

void ViewController::setTitle(std::string t) {
    title_ = std::move(t);
    // Both items are made on demand here, so setting a title makes them exist.
    navigationItem().setTitle(title_);
    tabBarItem().setTitle(title_);
}

NavigationItem& ViewController::navigationItem() { return *navigationItemRef(); }

const std::shared_ptr<NavigationItem>& ViewController::navigationItemRef() {
    // Made on first request with the current title; later titles reach it through setTitle.
    if (!navigationItem_) navigationItem_ = std::make_shared<NavigationItem>(title_);
    return navigationItem_;
}

TabBarItem& ViewController::tabBarItem() { return *tabBarItemRef(); }

const std::shared_ptr<TabBarItem>& ViewController::tabBarItemRef() {
    if (!tabBarItem_) {
        tabBarItem_ = std::make_shared<TabBarItem>();
        tabBarItem_->setTitle(title_);
    }
    return tabBarItem_;
}

void ViewController::setTabBarItem(std::shared_ptr<TabBarItem> item) {
    tabBarItem_ = std::move(item);
    // Hands the enclosing tab controller its own list again after the item changes; outside a tab
    // controller only the field changes.
    if (auto tab = tabBarController()) tab->setViewControllers(tab->viewControllers());
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    toolbarItems_ = std::move(items);
    // A layout runs at once only when this is the top screen of the enclosing navigation
    // controller.
    if (auto nav = navigationController(); nav && nav->topViewController().get() == this) nav->layoutNow();
}

// ---- Children.

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    SF_DCHECK_ON_MAIN_THREAD();
    // Null and self are ignored, as is a child already under this parent; a child under another
    // parent is first removed from it, which may send it disappear messages.
    if (!child || child.get() == this) return;
    if (child->parent_.lock().get() == this) return;
    if (child->parent_.lock()) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    // shared_from_this needs this parent to be held by a shared_ptr already.
    child->parent_ = std::static_pointer_cast<ViewController>(shared_from_this());
    // Usually does nothing here, since the caller adds the child's view afterwards; it matters
    // when the child's view is already in this parent's window.
    forwardAppearanceToNewChild(*child);
}

void ViewController::removeFromParentViewController() {
    SF_DCHECK_ON_MAIN_THREAD();
    auto p = parent_.lock();
    if (!p) return;
    // Holds the child alive while it is erased from the parent's vector, which may hold its last
    // strong reference.
    auto keep = std::static_pointer_cast<ViewController>(shared_from_this());
    // A child leaving a parent that does not manage its appearance goes off screen.
    if (isVisible()) {
        // The disappearance finishes at once, without animation.
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
    auto& kids = p->children_;
    kids.erase(std::remove(kids.begin(), kids.end(), keep), kids.end());
    parent_.reset();
    // Called with nullptr, so the base implementation does nothing; overrides still hear the move.
    didMoveToParentViewController(nullptr);
}

void ViewController::didMoveToParentViewController(ViewController* parent) {
    if (parent) parent->forwardAppearanceToNewChild(*this);
}

void ViewController::forwardAppearanceToNewChild(ViewController& child) {
    // Only a parent that has fully appeared passes this on, and only to a child fully off screen
    // whose view is already in a window.
    if (appearState_ != AppearState::Appeared) return;
    if (!child.view_ || !child.view_->window() || child.appearState_ != AppearState::Disappeared) return;
    child.beginAppearanceTransition(true, false);
    child.endAppearanceTransition();
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Walks parent links outward and returns the first match, so a screen inside a tab inside a
    // navigation controller still finds it.
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(p)) return tab;
    return nullptr;
}

// ---- Modal presentation.

std::shared_ptr<ViewController> ViewController::presentationHost() {
    auto vc = std::static_pointer_cast<ViewController>(shared_from_this());
    while (auto p = vc->parent_.lock()) vc = p;
    return vc;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    // Checks this controller and then each ancestor, so a child screen reports the presentation
    // made by its outermost ancestor.
    for (const ViewController* vc = this; vc;) {
        if (vc->presented_) return vc->presented_;
        auto p = vc->parent_.lock();
        vc = p.get();
    }
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    for (const ViewController* vc = this; vc;) {
        if (auto p = vc->presenting_.lock()) return p;
        auto parent = vc->parent_.lock();
        vc = parent.get();
    }
    return nullptr;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (!vc) return;
    auto host = presentationHost();
    // Refused when the host already presents, when the controller to present has a parent or a
    // presenter, or when it is the host itself.
    if (host->presented_ || vc->parent_.lock() || vc->presenting_.lock() || vc == host) return;
    ViewRef hostView = host->view();
    std::shared_ptr<Window> window = hostView->window();
    if (!window) return;  // not on screen: nothing to present over

    // Links are set before the views move, so presentedViewController answers during the will
    // messages and the rotation attempt.
    host->presented_ = vc;
    vc->presenting_ = host;
    vc->beingPresented_ = true;
    // A screen that cannot show in the current orientation turns the interface first.
    Application::shared().attemptRotationToDeviceOrientation();

    const ViewRef& pv = vc->view();
    Rect full = window->bounds();
    pv->setFrame(full);
    pv->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // Only FullScreen makes the host disappear and later takes its view out; OverFullScreen leaves
    // the host appeared under the presented view.
    bool fullScreen = vc->modalPresentationStyle_ == ModalPresentationStyle::FullScreen;
    bool dissolve = vc->modalTransitionStyle_ == ModalTransitionStyle::CrossDissolve;

    if (fullScreen) host->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    // The presented view goes just above the host's view when that view sits directly in the
    // window, otherwise on top of all window subviews.
    if (hostView->superview().get() == window.get())
        window->insertSubviewAbove(pv, hostView.get());
    else
        window->addSubview(pv);

    // Animated presentations start hidden: transparent for a dissolve, or one full height lower; a
    // 320 by 480 window at origin 0 puts the view at y 480, and the animation brings it to 0.
    if (animated) {
        if (dissolve)
            pv->setAlpha(0);
        else
            pv->setFrame(full.offsetBy(0, full.height()));
    }
    std::weak_ptr<View> weakWindow = window;
    // Kept on the host so a later dismissal can complete it first.
    host->presentationTransition_ = ControllerTransition::run(
        kPresentationDuration, animated,
        [pv, full, dissolve] {
            if (dissolve)
                pv->setAlpha(1);
            else
                pv->setFrame(full);
        },
        [host, vc, hostView, fullScreen, weakWindow, completion = std::move(completion)] {
            // After the slide the covered host view leaves the tree, its superview remembered so
            // dismissal can put it back; the end messages follow, and beingPresented_ clears only
            // now.
            if (fullScreen && hostView->superview()) {
                host->coveredSuperview_ = hostView->superview();
                hostView->removeFromSuperview();
            }
            if (fullScreen) host->endAppearanceTransition();
            vc->endAppearanceTransition();
            vc->beingPresented_ = false;
            Application::shared().updateStatusBarAppearance();
            if (completion) completion();
        });
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    SF_DCHECK_ON_MAIN_THREAD();
    auto host = presentationHost();
    if (host->presented_) {
        host->dismissPresented(animated, std::move(completion));
    } else if (auto presenter = host->presenting_.lock()) {
        presenter->dismissPresented(animated, std::move(completion));
    }
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto vc = presented_;
    // Nothing presented: the completion still runs, at once.
    if (!vc) {
        if (completion) completion();
        return;
    }
    // A dismissal already under way for this controller is not started twice.
    if (vc->beingDismissed_) return;
    // Completing a still-running presentation first brings in its end messages and host view
    // removal before the dismissal begins.
    if (auto t = presentationTransition_) t->complete();
    // Whatever the presented screen presents goes first, at once.
    if (vc->presented_) vc->dismissPresented(false, {});

    // Keeps the presenter alive until the transition's completion has run.
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    vc->beingDismissed_ = true;
    ViewRef pv = vc->view();
    bool fullScreen = vc->modalPresentationStyle_ == ModalPresentationStyle::FullScreen;
    bool dissolve = vc->modalTransitionStyle_ == ModalTransitionStyle::CrossDissolve;

    vc->beginAppearanceTransition(false, animated);
    if (fullScreen) {
        ViewRef hostView = view();
        // Puts a removed host view back into its remembered superview, below the presented view if
        // they share it, else at the bottom, sized to fill it.
        if (!hostView->superview()) {
            if (auto sup = coveredSuperview_.lock()) {
                if (pv->superview().get() == sup.get())
                    sup->insertSubviewBelow(hostView, pv.get());
                else
                    sup->insertSubview(hostView, 0);
                hostView->setFrame(sup->bounds());
            }
        }
        coveredSuperview_.reset();
        // The host begins appearing only after the presented screen began disappearing, so the
        // disappearing screen hears will first.
        beginAppearanceTransition(true, animated);
    }
    // Starts from the presented view's current frame and slides it down by its own height, or
    // fades it out.
    Rect full = pv->frame();
    presentationTransition_ = ControllerTransition::run(
        kPresentationDuration, animated,
        [pv, full, dissolve] {
            if (dissolve)
                pv->setAlpha(0);
            else
                pv->setFrame(full.offsetBy(0, full.height()));
        },
        [self, vc, pv, fullScreen, completion = std::move(completion)] {
            pv->removeFromSuperview();
            // Alpha goes back to 1 after removal so the view is not left transparent for a later
            // presentation without animation.
            pv->setAlpha(1);
            vc->endAppearanceTransition();
            if (fullScreen) self->endAppearanceTransition();
            // The presented controller's end comes before the host's; the host's link is cleared
            // only if this is still its current presentation.
            if (self->presented_ == vc) self->presented_.reset();
            vc->presenting_.reset();
            vc->beingDismissed_ = false;
            auto& app = Application::shared();
            app.updateStatusBarAppearance();
            app.attemptRotationToDeviceOrientation();
            if (completion) completion();
        });
}

// ---- Orientation and status bar.

void ViewController::setNeedsStatusBarAppearanceUpdate() { Application::shared().updateStatusBarAppearance(); }

InterfaceOrientation ViewController::interfaceOrientation() const {
    return Application::shared().statusBarOrientation();
}

void ViewController::forwardWillRotate(InterfaceOrientation to, double duration) {
    // Order: this controller, then its shown children, then the presented screen and what it
    // forwards to; the other two forwards keep the same order.
    willRotateToInterfaceOrientation(to, duration);
    for (auto& c : appearanceChildren()) c->forwardWillRotate(to, duration);
    if (presented_) presented_->forwardWillRotate(to, duration);
}

void ViewController::forwardWillAnimateRotation(InterfaceOrientation to, double duration) {
    willAnimateRotationToInterfaceOrientation(to, duration);
    for (auto& c : appearanceChildren()) c->forwardWillAnimateRotation(to, duration);
    if (presented_) presented_->forwardWillAnimateRotation(to, duration);
}

void ViewController::forwardDidRotate(InterfaceOrientation from) {
    didRotateFromInterfaceOrientation(from);
    for (auto& c : appearanceChildren()) c->forwardDidRotate(from);
    if (presented_) presented_->forwardDidRotate(from);
}

// ---- Segues.

bool ViewController::performSegueWithIdentifier(std::string_view identifier, const std::any& sender) {
    // A controller not made from a storyboard has no segues.
    if (!storyboard_) return false;
    auto t = InterfaceFiles::findSegue(storyboard_->name(), identifier, storyboardIdentifier_);
    if (!t || !t->destination) return false;
    auto destination = t->destination(*storyboard_);
    if (!destination) return false;
    storyboard_->adopt(destination, {});
    StoryboardSegue segue(std::string(identifier), std::static_pointer_cast<ViewController>(shared_from_this()),
                          destination, t->kind, t->performer);
    prepareForSegue(segue, sender);
    // Performed only after prepareForSegue, so values set there are in place when the destination
    // is shown.
    segue.perform();
    return true;
}

bool ViewController::triggerSegueWithIdentifier(std::string_view identifier, const std::any& sender) {
    // A refusal returns false before any destination is built.
    if (!shouldPerformSegueWithIdentifier(identifier, sender)) return false;
    return performSegueWithIdentifier(identifier, sender);
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
    if (view_) {
        // The window for a root view; nullptr when the view is not loaded or has no superview.
        if (auto s = view_->superview()) return s;
    }
    return nullptr;
}

}  // namespace platform::ui
