/*
 * Tests modal presentation, root replacement, child controllers and screens built from registered
 * interface files, with probe controllers logging their life-cycle calls into the fixture's log.
 * Presenting and dismissing call will* when they start and did* plus the completion when the slide
 * ends, which the tests reach with advance() or controllers->finishTransitions(). Weak pointers
 * taken inside inner scopes check which controllers and views are released once the framework
 * drops them. The interface-file tests register factories for storyboards, segues, controllers and
 * nibs, then check segue preparation order, the sender passed along, and outlets set up as a
 * controller loads its view.
 */
#include "controller_test_support.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StoryboardSegue.h"

using namespace controller_test;

namespace {

using Presentation = ControllerFixture;

TEST_F(Presentation, ModalPresentAndDismissRunTheirCompletionsWhenTheSlideEnds) {
    auto root = probe("R");
    window->setRootViewController(root);
    // Drops the root's own appearance calls so the checks below see only the presentation's.
    take();

    // P is created in an inner scope and kept only weakly, so the presentation is its only owner
    // afterwards.
    std::weak_ptr<Probe> weakP;
    bool presented = false;
    {
        auto p = probe("P");
        weakP = p;
        root->presentViewController(p, true, [&] { presented = true; });
    }
    // P loads and both will* calls happen when the present call is made; the completion waits.
    EXPECT_EQ(take(), (Log{"P:load", "R:willDisappear", "P:willAppear"}));
    EXPECT_FALSE(presented);
    auto p = weakP.lock();
    EXPECT_EQ(root->presentedViewController(), p);
    EXPECT_EQ(p->presentingViewController(), root);
    EXPECT_TRUE(p->isBeingPresented());
    // An animated present starts animations on P's view.
    EXPECT_FALSE(p->view()->animations().empty()) << "slides up from below";

    // Just before the duration the completion has not run; 0.02 later it has, along with the did*
    // calls.
    advance(ViewController::kPresentationDuration - 0.01);
    EXPECT_FALSE(presented);
    advance(0.02);
    EXPECT_TRUE(presented);
    EXPECT_EQ(take(), (Log{"R:didDisappear", "P:didAppear"}));
    // The presented screen fills the whole 320 x 568 window.
    EXPECT_EQ(driver->frameInWindow(*p->view()), (Rect{0, 0, 320, 568}));
    EXPECT_EQ(root->view()->window(), nullptr) << "the covered screen leaves the window";

    bool refused = true;
    root->presentViewController(probe("Q"), false, [&] { refused = false; });
    // A second presentation while P is still presented is refused and its completion never runs.
    EXPECT_TRUE(refused) << "one presentation at a time";
    take();

    bool dismissed = false;
    // Dismissing is asked of P itself rather than of the root; either way the root comes back.
    p->dismissViewControllerAnimated(true, [&] { dismissed = true; });  // asked of the presented screen
    // Drops the test's reference so only the dismissal keeps P alive until the slide ends.
    p.reset();
    EXPECT_EQ(take(), (Log{"P:willDisappear", "R:willAppear"}));
    // The root's view goes back into the window as the dismissal starts, not when it ends.
    EXPECT_EQ(root->view()->window(), window);
    EXPECT_FALSE(dismissed);
    advance(ViewController::kPresentationDuration + 0.01);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(take(), (Log{"P:didDisappear", "R:didAppear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Once dismissed, nothing holds P any more.
    EXPECT_TRUE(weakP.expired());
}

// A screen inside a navigation stack presents through the stack, which fills the window, so the
// stack becomes the presenting controller.
TEST_F(Presentation, AChildPresentsThroughTheScreenThatFillsTheWindow) {
    auto a = probe("A");
    auto nav = NavigationController::create(a);
    window->setRootViewController(nav);
    auto picker = NavigationController::create(probe("Grid"));
    a->presentViewController(picker, false);
    EXPECT_EQ(picker->presentingViewController(), nav);
    // The screen that asked still reports the picker as its presented controller.
    EXPECT_EQ(a->presentedViewController(), picker);
    // The grid inside the presented stack closes the whole picker.
    picker->topViewController()->dismissViewControllerAnimated(false);
    // A dismissal asked by the screen at the top of the presented stack closes the whole picker.
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(a->viewIfLoaded()->window(), window);
}

TEST_F(Presentation, ReplacingTheRootReleasesTheOldTree) {
    // Every controller and view of the old tree is kept only weakly so their release can be
    // checked after the root changes.
    std::weak_ptr<ViewController> weakNav, weakA, weakB, weakPresented, weakChild;
    std::weak_ptr<View> weakNavView, weakBView;
    {
        auto a = probe("A");
        auto b = probe("B");
        auto nav = NavigationController::create(a);
        window->setRootViewController(nav);
        nav->pushViewController(b, true);
        controllers->finishTransitions();
        auto child = probe("Child");
        b->addChildViewController(child);
        b->view()->addSubview(child->view());
        // Child containment in the usual order: add the child, put its view in, then tell it it
        // moved to its parent.
        child->didMoveToParentViewController(b.get());
        auto presented = probe("Presented");
        // B presents a screen on top; replacing the root must dismiss it too.
        b->presentViewController(presented, true);
        controllers->finishTransitions();
        weakNav = nav;
        weakA = a;
        weakB = b;
        weakPresented = presented;
        weakChild = child;
        weakNavView = nav->view();
        weakBView = b->view();
    }
    // Discards the build-up calls so only the replacement's calls are checked.
    take();
    auto fresh = probe("Login");
    window->setRootViewController(fresh);
    Log got = take();
    // The new root's didAppear is the last call, after the old tree's disappearance calls.
    EXPECT_EQ(got.back(), "Login:didAppear");
    // The presented screen gets its didDisappear during the replacement.
    EXPECT_NE(std::find(got.begin(), got.end(), "Presented:didDisappear"), got.end());

    // Nothing of the old tree survives: stack, screens, child and presented screen all expire.
    for (auto* w : {&weakNav, &weakA, &weakB, &weakPresented, &weakChild}) EXPECT_TRUE(w->expired());
    EXPECT_TRUE(weakNavView.expired());
    EXPECT_TRUE(weakBView.expired());
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->subviews()[0], fresh->view());
    // The window keeps only the new root's view, sized to its bounds.
    EXPECT_EQ(fresh->view()->frame(), window->bounds());
}

// Builds its child in viewDidLoad, as a drawer does.
class Container : public Probe {
public:
    // Keeps its own log pointer so the child it builds logs into the same list.
    Container(std::string name, std::shared_ptr<Log> log) : Probe(std::move(name), log), log_(log) {}
    void viewDidLoad() override {
        Probe::viewDidLoad();
        // The child is created and added inside viewDidLoad, so it exists only once the
        // container's view is loaded.
        child = Probe::make("X", log_);
        addChildViewController(child);
        view()->addSubview(child->view());
        child->didMoveToParentViewController(this);
    }
    std::shared_ptr<Probe> child;

private:
    std::shared_ptr<Log> log_;
};

TEST_F(Presentation, ChildControllersShareTheirParentsAppearance) {
    auto c = std::make_shared<Container>("C", log);
    window->setRootViewController(c);
    // The child's calls follow the parent's at each stage: both load, both willAppear, then both
    // didAppear.
    EXPECT_EQ(take(), (Log{"C:load", "X:load", "C:willAppear", "X:willAppear", "C:didAppear", "X:didAppear"}));

    // A child added while the parent shows appears once its view is in the window.
    auto y = probe("Y");
    c->addChildViewController(y);
    c->view()->addSubview(y->view());
    y->didMoveToParentViewController(c.get());
    // Added while the parent is on screen, the child loads and appears at once.
    EXPECT_EQ(take(), (Log{"Y:load", "Y:willAppear", "Y:didAppear"}));

    // Added to the window first, then made a child (an overlay screen over everything).
    auto overlay = probe("O");
    window->addSubview(overlay->view());
    c->addChildViewController(overlay);
    // The overlay's view is in the window before it becomes a child; it appears when added as a
    // child.
    EXPECT_EQ(take(), (Log{"O:load", "O:willAppear", "O:didAppear"}));
    // The child added last is reported as the top controller.
    EXPECT_EQ(controllers->topController(), overlay) << "the frontmost child is on top";

    // Removal mirrors adding: will-move to no parent, take the view out, then remove from the
    // parent.
    y->willMoveToParentViewController(nullptr);
    y->view()->removeFromSuperview();
    y->removeFromParentViewController();
    EXPECT_EQ(take(), (Log{"Y:willDisappear", "Y:didDisappear"}));
    EXPECT_EQ(y->parentViewController(), nullptr);

    auto other = probe("Other");
    window->setRootViewController(other);
    Log got = take();
    // When the root is replaced, the container disappears before its built-in child.
    EXPECT_EQ(got[0], "C:willDisappear");
    EXPECT_EQ(got[1], "X:willDisappear");
}

// ---- Interface files.

class LoginScreen : public Probe {
public:
    using Probe::Probe;
    // Logs the segue, keeps its destination and sender, and marks the destination before it is
    // pushed so the order can be checked.
    void prepareForSegue(StoryboardSegue& segue, const std::any& sender) override {
        note("prepare:" + segue.identifier());
        destination = segue.destinationViewController();
        // The sender must hold a std::string; std::any_cast throws std::bad_any_cast otherwise.
        senderText = std::any_cast<std::string>(sender);
        static_cast<Probe&>(*destination).note("delegateSet");
    }
    // Lets the test block every segue by clearing allowSegues.
    bool shouldPerformSegueWithIdentifier(std::string_view, const std::any&) override { return allowSegues; }
    std::shared_ptr<ViewController> destination;
    std::string senderText;
    bool allowSegues = true;
};

TEST_F(Presentation, ASegueCallsPrepareWithItsDestinationBeforePushingIt) {
    auto sink = this->log;
    // The factory captures the log pointer so screens built from the storyboard log into this
    // test's list.
    InterfaceFiles::registerStoryboard("Login", [sink](Storyboard&) {
        return NavigationController::create(std::make_shared<LoginScreen>("Login", sink));
    });
    // Registers the destination built when the Login storyboard performs RegisterSegue.
    InterfaceFiles::registerSegue("Login", "RegisterSegue",
                                  [sink](Storyboard&) { return Probe::make("Register", sink); });
    InterfaceFiles::registerController("Main", "MyPublicViewController",
                                       [sink](Storyboard&) { return Probe::make("Public", sink); });

    auto storyboard = Storyboard::storyboardWithName("Login");
    ASSERT_TRUE(storyboard);
    // A storyboard with no registered factory is not found.
    EXPECT_FALSE(Storyboard::storyboardWithName("Nothing"));
    auto nav = std::dynamic_pointer_cast<NavigationController>(storyboard->instantiateInitialViewController());
    ASSERT_TRUE(nav);
    window->setRootViewController(nav);
    auto login = std::static_pointer_cast<LoginScreen>(nav->topViewController());
    // Screens built from a storyboard keep a pointer to it.
    ASSERT_TRUE(login && login->storyboard());
    EXPECT_EQ(login->storyboard()->name(), "Login");
    take();

    EXPECT_TRUE(login->performSegueWithIdentifier("RegisterSegue", std::string("注册")));
    controllers->finishTransitions();
    // prepare runs before the destination loads its view, so data it hands over is there by the
    // destination's viewDidLoad.
    EXPECT_EQ(take(), (Log{"Login:prepare:RegisterSegue", "Register:delegateSet", "Register:load",
                           "Login:willDisappear", "Register:willAppear", "Login:didDisappear", "Register:didAppear"}));
    EXPECT_EQ(login->senderText, "注册");
    // The destination handed to prepare is the very controller that gets pushed.
    EXPECT_EQ(nav->topViewController(), login->destination);
    EXPECT_EQ(login->destination->storyboard()->name(), "Login");

    nav->popViewControllerAnimated(false);
    login->allowSegues = false;
    // With shouldPerform answering false, the segue does not run and the call returns false.
    EXPECT_FALSE(login->triggerSegueWithIdentifier("RegisterSegue", std::string()));
    // An unknown segue identifier returns false and pushes nothing.
    EXPECT_FALSE(login->performSegueWithIdentifier("NoSuchSegue"));
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    auto main = Storyboard::storyboardWithName("Main");
    auto page = main->instantiateViewControllerWithIdentifier("MyPublicViewController");
    ASSERT_TRUE(page);
    // A controller built by identifier records that identifier.
    EXPECT_EQ(page->storyboardIdentifier(), "MyPublicViewController");
    // An identifier with no registered factory gives an empty result.
    EXPECT_FALSE(main->instantiateViewControllerWithIdentifier("Missing"));
}

class MenuScreen : public ViewController {
public:
    // The name given to the base constructor selects the nib the view is loaded from.
    MenuScreen() : ViewController("MainMenuViewController") {}
    std::shared_ptr<Label> titleOutlet;
};

TEST_F(Presentation, AControllerTakesItsViewFromTheNibNamedForIt) {
    // The nib factory gets the owner, builds the views and sets the owner's outlet; the first
    // returned view becomes the controller's view.
    InterfaceFiles::registerNib("MainMenuViewController", [](Responder* owner) {
        auto root = View::create({0, 0, 160, 101});
        auto label = Label::create({0, 0, 160, 44});
        label->setText("联系人");
        root->addSubview(label);
        // The outlet is set only when the owner is a MenuScreen.
        if (auto menu = dynamic_cast<MenuScreen*>(owner)) menu->titleOutlet = label;
        return std::vector<ViewRef>{root};
    });
    auto menu = std::make_shared<MenuScreen>();
    // The view is built lazily: nothing loads until view() is first called.
    EXPECT_FALSE(menu->isViewLoaded());
    const ViewRef& v = menu->view();
    EXPECT_EQ(v->frame(), (Rect{0, 0, 160, 101}));
    ASSERT_TRUE(menu->titleOutlet);
    EXPECT_EQ(menu->titleOutlet->superview(), v);
    // The loaded root view points back to its controller, and the label's next responder is that
    // root view.
    EXPECT_EQ(v->owningController().get(), menu.get()) << "the responder chain passes through the controller";
    EXPECT_EQ(menu->titleOutlet->nextResponder(), v);
}

}  // namespace
