#pragma once
// A screen: owns its view, made on first access (loadView, then viewDidLoad once),
// and hears when it comes and goes (viewWillAppear, viewDidAppear,
// viewWillDisappear, viewDidDisappear) from whichever container shows it: the
// window, a navigation or tab controller, a modal presentation or a parent
// controller. The disappearing screen always hears "will" before the appearing
// one; the "did" messages come when the transition ends on the clock.
//
// Controllers live in std::shared_ptr (make_shared): the view, the children and
// a presented controller are held strongly; the parent and the presenter weakly.
// Actions that capture the controller should capture it weakly.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace platform::ui {

class BarButtonItem;
struct ControllerTransition;
class NavigationController;
class NavigationItem;
class Storyboard;
class StoryboardSegue;
class TabBarController;
class TabBarItem;

// Which edges of a screen's view may extend under translucent bars.
enum RectEdge : unsigned {
    RectEdgeNone = 0,
    RectEdgeTop = 1 << 0,
    RectEdgeLeft = 1 << 1,
    RectEdgeBottom = 1 << 2,
    RectEdgeRight = 1 << 3,
    RectEdgeAll = 0xf,
};

enum class AppearState { Disappeared, Appearing, Appeared, Disappearing };

enum class ModalPresentationStyle { FullScreen, OverFullScreen };
enum class ModalTransitionStyle { CoverVertical, CrossDissolve };

class ViewController : public Responder {
public:
    // A non-empty nib name makes loadView take the view from that registered nib.
    explicit ViewController(std::string nibName = {});
    ~ViewController() override;

    // ---- The view.
    // Loads the view on first access (loadView, owning controller set, viewDidLoad).
    const ViewRef& view();
    ViewRef viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(ViewRef v);
    const std::string& nibName() const { return nibName_; }

    // The default takes the first view of the nib, or makes a white view of the
    // screen's size that follows its superview's size.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    // Around the container's layout of this view.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    // ---- Appearance. Containers call these; custom containers may too.
    AppearState appearState() const { return appearState_; }
    // Between viewDidAppear and viewWillDisappear (or appearing).
    bool isVisible() const { return appearState_ == AppearState::Appeared || appearState_ == AppearState::Appearing; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Whether appearance messages pass on to children whose views lie in this view.
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    // ---- Title and bar items.
    const std::string& title() const { return title_; }
    // Also the navigation item's title and the tab bar item's title, as the platform does.
    virtual void setTitle(std::string t);
    NavigationItem& navigationItem();
    const std::shared_ptr<NavigationItem>& navigationItemRef();
    TabBarItem& tabBarItem();
    const std::shared_ptr<TabBarItem>& tabBarItemRef();
    void setTabBarItem(std::shared_ptr<TabBarItem> item);
    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBarWhenPushed_ = h; }
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    // ---- Layout under bars.
    unsigned edgesForExtendedLayout() const { return edgesForExtendedLayout_; }
    void setEdgesForExtendedLayout(unsigned e) { edgesForExtendedLayout_ = e; }
    bool extendedLayoutIncludesOpaqueBars() const { return extendedLayoutIncludesOpaqueBars_; }
    void setExtendedLayoutIncludesOpaqueBars(bool b) { extendedLayoutIncludesOpaqueBars_ = b; }
    bool automaticallyAdjustsScrollViewInsets() const { return automaticallyAdjustsScrollViewInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool b) { automaticallyAdjustsScrollViewInsets_ = b; }
    // How far the bars above and below cover this view (set by the containers).
    double topLayoutGuideLength() const { return topLayoutGuide_; }
    double bottomLayoutGuideLength() const { return bottomLayoutGuide_; }

    // ---- Children.
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    // Calls the child's willMoveToParentViewController(this); the caller adds the
    // child's view and then calls its didMoveToParentViewController(this).
    void addChildViewController(std::shared_ptr<ViewController> child);
    // Calls didMoveToParentViewController(nullptr); the caller called
    // willMoveToParentViewController(nullptr) and removed the view before.
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) {}
    // Overrides call this base: it brings a child whose view entered a shown
    // parent's window on screen.
    virtual void didMoveToParentViewController(ViewController* parent);

    // The nearest enclosing containers, or nullptr.
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // ---- Modal presentation. The presentation is made by the outermost ancestor
    // (the screen that fills the window); it covers the window and slides up.
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const;
    // The completion runs when the transition ends (at once when not animated).
    // Refused while the presenting screen already presents another.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // On the presenter: dismisses what it presents (and anything above that). On a
    // presented screen: asks its presenter to dismiss it.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { modalPresentationStyle_ = s; }
    ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { modalTransitionStyle_ = s; }
    static constexpr double kPresentationDuration = 0.3;

    // ---- Orientation and status bar.
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const { return InterfaceOrientationMaskAllButUpsideDown; }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return InterfaceOrientation::Portrait;
    }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    // A child that decides the status bar instead of this controller.
    virtual std::shared_ptr<ViewController> childViewControllerForStatusBarStyle() const { return nullptr; }
    virtual std::shared_ptr<ViewController> childViewControllerForStatusBarHidden() const { return nullptr; }
    void setNeedsStatusBarAppearanceUpdate();
    InterfaceOrientation interfaceOrientation() const;
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) {}
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double duration) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) {}

    // ---- Interface files.
    // The storyboard this controller was made from (nullptr otherwise).
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
    const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }
    // Builds the segue's destination from this controller's storyboard, calls
    // prepareForSegue, then performs it (push, modal or custom). Answers false
    // when the storyboard has no such segue.
    bool performSegueWithIdentifier(std::string_view identifier, const std::any& sender = {});
    // What a segue wired to a control or a row does when it fires: asks
    // shouldPerformSegueWithIdentifier, then performs.
    bool triggerSegueWithIdentifier(std::string_view identifier, const std::any& sender = {});
    virtual bool shouldPerformSegueWithIdentifier(std::string_view identifier, const std::any& sender) { return true; }
    virtual void prepareForSegue(StoryboardSegue& segue, const std::any& sender) {}

    // ---- Responder chain: the view's superview (the window for a root).
    std::shared_ptr<Responder> nextResponder() const override;
    virtual const char* className() const { return "ViewController"; }

    // ---- For containers (and the window): the children that share this
    // controller's appearance; the default is every child whose view lies in
    // this controller's view.
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren();
    // Rotation hooks for this controller and its shown children, and presented ones.
    void forwardWillRotate(InterfaceOrientation to, double duration);
    void forwardWillAnimateRotation(InterfaceOrientation to, double duration);
    void forwardDidRotate(InterfaceOrientation from);
    void setLayoutGuides(double top, double bottom) {
        topLayoutGuide_ = top;
        bottomLayoutGuide_ = bottom;
    }
    void setMovingToParent(bool b) { movingToParent_ = b; }
    void setMovingFromParent(bool b) { movingFromParent_ = b; }
    // The outermost ancestor (the one that presents for this controller).
    std::shared_ptr<ViewController> presentationHost();
    // The presented controller this one holds (not its ancestors').
    const std::shared_ptr<ViewController>& ownPresentedViewController() const { return presented_; }

private:
    friend class Storyboard;
    void forwardAppearanceToNewChild(ViewController& child);
    void finishPresentation(bool animated);
    void dismissPresented(bool animated, std::function<void()> completion);

    ViewRef view_;
    std::string nibName_;
    bool loadingView_ = false;

    AppearState appearState_ = AppearState::Disappeared;
    bool appearAnimated_ = false;
    std::vector<std::weak_ptr<ViewController>> forwardedChildren_;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;

    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::shared_ptr<TabBarItem> tabBarItem_;
    bool hidesBottomBarWhenPushed_ = false;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;

    unsigned edgesForExtendedLayout_ = RectEdgeAll;
    bool extendedLayoutIncludesOpaqueBars_ = false;
    bool automaticallyAdjustsScrollViewInsets_ = true;
    double topLayoutGuide_ = 0;
    double bottomLayoutGuide_ = 0;

    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;

    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    // The presenter's view while a full-screen presentation covers it.
    std::weak_ptr<View> coveredSuperview_;
    ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
    std::shared_ptr<ControllerTransition> presentationTransition_;

    std::shared_ptr<Storyboard> storyboard_;
    std::string storyboardIdentifier_;
};

using ViewControllerRef = std::shared_ptr<ViewController>;

}  // namespace platform::ui
