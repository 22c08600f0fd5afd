/*
 * Runs a tab bar controller that owns the child list and the selected index, makes the tab bar on
 * first use, and shows one child's view inside its root LayoutView. setViewControllers reconciles
 * the children. select changes the index and runs appearance transitions, installSelected swaps
 * the child view in the container, and layoutContainer sizes the bar and the shown view on each
 * layout pass. shown_ records which child's view is actually in the container, which can lag
 * selectedIndex_ until the view loads. Taps from the bar reach tapped through a weak binding.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/foundation/Callbacks.h"
#include "platform/ui/Application.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

TabBarController::TabBarController() = default;
// Other owners can hold the shared bar, so its callback is cleared so that it no longer targets
// this controller.
TabBarController::~TabBarController() {
    if (tabBar_) tabBar_->onItemTapped = nullptr;
}

const std::shared_ptr<TabBar>& TabBarController::tabBar() {
    // The bar is made on first use in the screen's bottom strip; loadView calls this too, so the
    // bar exists once the view is loaded.
    if (!tabBar_) {
        Rect s = Screen::main().bounds();
        tabBar_ = TabBar::create({0, s.height() - TabBar::kHeight, s.width(), TabBar::kHeight});
        tabBar_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
        // Bound weakly, so the bar does not keep this controller alive.
        tabBar_->onItemTapped = bindWeak<TabBarController>(weak_from_this(), &TabBarController::tapped);
        // Pushes the items of any children that were set before the bar existed.
        refreshItems();
    }
    return tabBar_;
}

ViewControllerRef TabBarController::selectedViewController() const {
    // kNoSelection, the largest size_t, is never below the size, so having no selection yields
    // null.
    return selectedIndex_ < controllers_.size() ? controllers_[selectedIndex_] : nullptr;
}

void TabBarController::refreshItems() {
    if (!tabBar_) return;
    std::vector<TabBarItemRef> items;
    // Each child's own item, in child order, so an index on the bar matches selectedIndex_.
    for (auto& vc : controllers_) items.push_back(vc->tabBarItemRef());
    tabBar_->setItems(std::move(items));
    auto sel = selectedViewController();
    tabBar_->setSelectedItem(sel ? sel->tabBarItemRef() : nullptr);
}

void TabBarController::setViewControllers(std::vector<ViewControllerRef> controllers, bool) {
    // Nulls and repeats are dropped, keeping first occurrences: [A, null, B, A] becomes [A, B].
    std::vector<ViewControllerRef> unique;
    for (auto& c : controllers)
        if (c && std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
    // Captured before the list changes, so the old selection can be kept by identity.
    auto selected = selectedViewController();
    auto shown = shown_.lock();
    for (auto& vc : controllers_) {
        if (std::find(unique.begin(), unique.end(), vc) != unique.end()) continue;
        // A removed child whose view is shown gets disappearance callbacks around the view's
        // removal, and shown_ is cleared so installSelected will not touch it later.
        if (vc == shown) {
            bool visible = vc->isVisible();
            if (visible) vc->beginAppearanceTransition(false, false);
            if (auto v = vc->viewIfLoaded(); v && container_ && v->superview().get() == container_.get())
                v->removeFromSuperview();
            if (visible) vc->endAppearanceTransition();
            shown_.reset();
        }
        vc->willMoveToParentViewController(nullptr);
        vc->removeFromParentViewController();
    }
    std::vector<ViewControllerRef> added;
    for (auto& vc : unique)
        if (vc->parentViewController().get() != this) {
            addChildViewController(vc);
            added.push_back(vc);
        }
    controllers_ = std::move(unique);
    auto it = std::find(controllers_.begin(), controllers_.end(), selected);
    // Cleared so refreshItems does not read a stale index against the new list; select then sets
    // the index and marks the bar.
    selectedIndex_ = kNoSelection;
    refreshItems();
    // Example: old [A, B, C] with B selected and new [C, B] selects index 1, while new [D] selects
    // index 0.
    if (!controllers_.empty()) select(it != controllers_.end() ? std::size_t(it - controllers_.begin()) : 0, false);
    for (auto& vc : added) vc->didMoveToParentViewController(this);
}

void TabBarController::setSelectedIndex(std::size_t index) {
    // Out-of-range indices are ignored, leaving the selection as it was.
    if (index >= controllers_.size()) return;
    select(index, false);
}

void TabBarController::setSelectedViewController(const ViewControllerRef& controller) {
    auto it = std::find(controllers_.begin(), controllers_.end(), controller);
    if (it != controllers_.end()) select(std::size_t(it - controllers_.begin()), false);
}

void TabBarController::select(std::size_t index, bool) {
    if (index >= controllers_.size()) return;
    auto next = controllers_[index];
    auto old = shown_.lock();
    selectedIndex_ = index;
    if (tabBar_) tabBar_->setSelectedItem(next->tabBarItemRef());
    // Before the view loads, only the index and the bar change; loadView's installSelected shows
    // the child later.
    const bool loaded = isViewLoaded() && container_;
    if (!loaded) return;
    // Reselecting the child that is already installed only relayouts, with no appearance
    // callbacks.
    if (old == next && next->viewIfLoaded() && next->viewIfLoaded()->superview().get() == container_.get()) {
        layoutNow();
        return;
    }
    // Appearance callbacks are sent only while this controller is appearing or has appeared; off
    // screen the swap makes no calls.
    const bool onScreen = appearState() == AppearState::Appeared || appearState() == AppearState::Appearing;
    // Loads the new child's view before its viewWillAppear, so the callback sees a loaded view.
    next->view();
    if (onScreen) {
        // The order is: old will-disappear, new will-appear, the view swap, then old did-disappear
        // and new did-appear.
        if (old) old->beginAppearanceTransition(false, false);
        next->beginAppearanceTransition(true, false);
    }
    installSelected();
    if (onScreen) {
        if (old) old->endAppearanceTransition();
        next->endAppearanceTransition();
        // The new child decides the status bar, so the bar's look is refreshed once the child has
        // appeared.
        Application::shared().updateStatusBarAppearance();
    }
}

void TabBarController::installSelected() {
    if (!container_) return;
    auto next = selectedViewController();
    auto old = shown_.lock();
    // The old view leaves only if it is still in this container, since another parent may have
    // taken it.
    if (old && old != next) {
        if (auto v = old->viewIfLoaded(); v && v->superview().get() == container_.get()) v->removeFromSuperview();
    }
    shown_.reset();
    if (!next) return;
    const ViewRef& v = next->view();
    // Index 0 keeps the child's view beneath the tab bar that loadView added.
    if (v->superview().get() != container_.get()) container_->insertSubview(v, 0);
    shown_ = next;
    layoutNow();
}

void TabBarController::tapped(TabBarItem& item) {
    // Tabs are matched by item identity, so two tabs with equal titles stay distinct.
    auto it = std::find_if(controllers_.begin(), controllers_.end(),
                           [&](const ViewControllerRef& vc) { return vc->tabBarItemRef().get() == &item; });
    if (it == controllers_.end()) return;
    auto vc = *it;
    // A strong reference keeps the controller alive through delegate callbacks that may drop its
    // last owner.
    auto keep = std::static_pointer_cast<TabBarController>(shared_from_this());
    if (auto d = delegate.lock())
        if (!d->shouldSelectViewController(*this, *vc)) return;
    std::size_t index = std::size_t(it - controllers_.begin());
    // Tapping the current tab pops a navigation stack to its root; any other child gets only
    // didSelect.
    if (index == selectedIndex_) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) nav->popToRootViewControllerAnimated(true);
    } else {
        select(index, true);
    }
    if (auto d = delegate.lock()) d->didSelectViewController(*this, *vc);
}

bool TabBarController::isTabBarHidden() const {
    auto nav = std::dynamic_pointer_cast<NavigationController>(selectedViewController());
    // Only a selected navigation stack can hide the bar; any other child leaves it shown.
    return nav && nav->hidesBottomBar();
}

void TabBarController::bottomBarRequirementChanged() { layoutNow(); }

// ---- Layout.

void TabBarController::loadView() {
    // The root's layout hook calls layoutContainer through a weak binding, so each layout pass
    // places the bar and the shown child.
    auto root = LayoutView::create(Screen::main().bounds());
    root->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    root->onLayoutSubviews = bindWeak<TabBarController>(weak_from_this(), &TabBarController::layoutContainer);
    container_ = root;
    // tabBar() makes the bar on its first call, and child views are later inserted below it.
    root->addSubview(tabBar());
    setView(root);
    // Shows a child that was selected before the view existed.
    installSelected();
    layoutContainer(*root);
}

void TabBarController::layoutNow() {
    // Does nothing until both the view and the container exist.
    if (isViewLoaded() && container_) layoutContainer(*container_);
}

void TabBarController::layoutContainer(LayoutView& root) {
    const Rect b = root.bounds();
    const bool hidden = isTabBarHidden();
    if (tabBar_) {
        // The bar is pinned to the bottom at full width on each pass, even when it is hidden.
        tabBar_->setFrame({0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight});
        tabBar_->setHidden(hidden);
        tabBar_->layoutSubviews();
    }
    auto sel = selectedViewController();
    if (!sel) return;
    auto v = sel->viewIfLoaded();
    // Only a child installed in this root is sized; a view placed elsewhere is left alone.
    if (!v || v->superview().get() != &root) return;
    double bottom = b.height();
    if (!hidden && tabBar_) {
        // The child runs under the bar only if it extends to the bottom edge and the bar is
        // translucent or the child accepts opaque bars; otherwise its height loses
        // TabBar::kHeight.
        const bool under = (sel->edgesForExtendedLayout() & RectEdgeBottom) &&
                           (tabBar_->isTranslucent() || sel->extendedLayoutIncludesOpaqueBars());
        if (!under) bottom -= TabBar::kHeight;
    }
    // The bottom guide reports the bar height whenever the bar shows, even when the view runs
    // under it, and the child's top guide is kept.
    sel->setLayoutGuides(sel->topLayoutGuideLength(), hidden ? 0 : TabBar::kHeight);
    sel->viewWillLayoutSubviews();
    v->setFrame({0, 0, b.width(), bottom});
    // A navigation stack lays out its own bars now, so they match the new frame before
    // viewDidLayoutSubviews.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(sel)) nav->layoutNow();
    v->layoutIfNeeded();
    sel->viewDidLayoutSubviews();
}

std::vector<ViewControllerRef> TabBarController::appearanceChildren() {
    auto sel = selectedViewController();
    // Appearance events go to the selected child only when its view sits in this container.
    if (!sel || !container_ || !sel->isViewLoaded() || sel->viewIfLoaded()->superview().get() != container_.get())
        return {};
    return {sel};
}

bool TabBarController::shouldAutorotate() const {
    auto sel = selectedViewController();
    // With no selection, the base class decides.
    return sel ? sel->shouldAutorotate() : ViewController::shouldAutorotate();
}

unsigned TabBarController::supportedInterfaceOrientations() const {
    auto sel = selectedViewController();
    return sel ? sel->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

}  // namespace platform::ui
