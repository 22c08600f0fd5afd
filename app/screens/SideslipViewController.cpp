/*
 * Implements the drawer container. viewDidLoad computes the open position from the view size and
 * builds the background image, a left container holding the settings navigation and a main
 * container holding the tab bar controller; the pan and tap recognizers start disabled.
 * Notifications observed in addObservers enable dragging, allow landscape, open or close the
 * drawer, or hide the status bar. A drag goes through pan to applyPosition, which maps an origin x
 * to transforms and alphas. A release, a tap or an open/close request goes through
 * animateSlideslip, whose completion calls adjustSlideslip to settle the frames, the tap
 * recognizer and the mask, and to post the position proportion. animating_ blocks new drags, taps
 * and requests until that completion runs.
 */
#include "app/screens/SideslipViewController.h"

#include <cmath>

#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/media/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace app {

using namespace platform::ui;
using platform::NotificationCenter;
using platform::Value;

namespace {

// Positions are whole points, but frames come back through transforms.
bool samePosition(double a, double b) { return std::fabs(a - b) < 1e-6; }

// Holds the last navigation controller handed to postTopNavigationControllerDidChange, weakly so
// it is not kept alive, plus its address to match against a notification's sender.
struct PublishedNavigation {
    std::weak_ptr<NavigationController> nav;
    const void* address = nullptr;
};
// A function-local static, so poster and observers share one record that exists before the first
// post.
PublishedNavigation& published() {
    static PublishedNavigation p;
    return p;
}

// Moves the anchor point without moving the view.
void setAnchorPointForView(View& view, Point anchor) {
    // Changing the anchor point shifts where the view is drawn, so the saved frame is put back;
    // only the pivot for later scale transforms moves.
    const Rect frame = view.frame();
    view.setAnchorPoint(anchor);
    view.setFrame(frame);
}

}  // namespace

void postTopNavigationControllerDidChange(const std::shared_ptr<NavigationController>& nav) {
    // Stored before posting so observers that call topNavigationControllerOf during delivery find
    // it.
    published() = {nav, nav.get()};
    NotificationCenter::defaultCenter().post(SideslipViewControllerTopNavigationControllerDidChangeNotification, {}, {},
                                             nav.get());
}

std::shared_ptr<NavigationController> topNavigationControllerOf(const platform::Notification& n) {
    auto& p = published();
    // Returns null unless the notification's sender is the controller of the most recent post; the
    // controller may also come back null if it has since been freed.
    if (n.sender == nullptr || n.sender != p.address) return nullptr;
    return p.nav.lock();
}

SideslipViewController::~SideslipViewController() = default;

void SideslipViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto& root = view();
    const Rect bounds = root->bounds();
    // Open position: for example, 375 × 667 bounds give maxOriginX_ = round(292.5) = 293 and
    // maxOriginY_ = round(73.37) = 73, the top margin that vertically centres a main side scaled
    // to 0.78 (667 × 0.78 ≈ 520).
    maxOriginX_ = std::round(bounds.size.width * kMainScale);
    maxOriginY_ = std::round(bounds.size.height * (1 - kMainScale) * 0.5);
    defaultOriginX_ = 0;
    root->setBackgroundColor(Color::black());

    backgroundImageView_ = ImageView::create(bounds);
    // Invisible while closed; applyPosition fades it in along with the drawer.
    backgroundImageView_->setAlpha(0);
    backgroundImageView_->setContentMode(ContentMode::ScaleToFill);
    if (auto image = platform::media::Image::named("sidebar_bg.png"))
        backgroundImageView_->setImage(
            image.resizable(EdgeInsets{200, 0, 1, 10}, platform::media::ImageResizingMode::Stretch));
    root->addSubview(backgroundImageView_);

    // As wide as the open offset, so at full scale it fills the strip the main side uncovers; it
    // starts transparent at 0.7 scale, pinned at its left-middle point.
    leftContainerView_ = View::create({0, 0, maxOriginX_, bounds.size.height});
    leftContainerView_->setBackgroundColor(Color::clear());
    setAnchorPointForView(*leftContainerView_, {0, 0.5});
    root->addSubview(leftContainerView_);
    leftContainerView_->setAlpha(0);
    leftContainerView_->setTransform(AffineTransform::makeScale(kLeftScale, kLeftScale));

    // The recognizers call back through a weak reference, so they do not keep this controller
    // alive.
    std::weak_ptr<SideslipViewController> weak = std::static_pointer_cast<SideslipViewController>(shared_from_this());
    mainContainerView_ = View::create(bounds);
    mainContainerView_->setBackgroundColor(Color::clear());
    pan_ =
        PanGestureRecognizer::create(platform::bindWeak(weak, [](SideslipViewController& self, GestureRecognizer& g) {
            self.pan(static_cast<PanGestureRecognizer&>(g));
        }));
    // Dragging stays off until the enable notification sets enabled_ and
    // setGestureRecognizersEnabled runs.
    pan_->setEnabled(false);
    mainContainerView_->addGestureRecognizer(pan_);
    tap_ = TapGestureRecognizer::create(platform::bindWeak(weak, &SideslipViewController::tap));
    tap_->setEnabled(false);
    mainContainerView_->addGestureRecognizer(tap_);
    // Pinned at the left-middle point, the main side shrinks toward its left edge and its vertical
    // centre.
    setAnchorPointForView(*mainContainerView_, {0, 0.5});
    root->addSubview(mainContainerView_);

    mainContainerMaskView_ = View::create(mainContainerView_->bounds());
    mainContainerMaskView_->setBackgroundColor(Color::clear());
    // Added before the tab view, which is then inserted beneath it, so the mask stays on top;
    // adjustSlideslip shows it whenever the drawer is not closed.
    mainContainerMaskView_->setHidden(true);
    mainContainerView_->addSubview(mainContainerMaskView_);

    // If the storyboard or the identifier is missing, the main side stays empty and the rest of
    // the view still loads.
    if (auto main = Storyboard::storyboardWithName("Main"))
        mainViewController_ = main->instantiateViewControllerWithIdentifier("MainTabBarController");
    if (mainViewController_) {
        // Containment order is addChildViewController, then the view, then
        // didMoveToParentViewController; the flexible mask lets the tab view follow the frames
        // that adjustSlideslip and rotation set.
        addChildViewController(mainViewController_);
        auto& v = mainViewController_->view();
        v->setFrame(mainContainerView_->bounds());
        v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        mainContainerView_->insertSubviewBelow(v, mainContainerMaskView_.get());
        mainViewController_->didMoveToParentViewController(this);
    }

    if (auto setting = Storyboard::storyboardWithName("Setting"))
        leftViewController_ = setting->instantiateViewControllerWithIdentifier("SettingNavigationController");
    if (leftViewController_) {
        addChildViewController(leftViewController_);
        auto& v = leftViewController_->view();
        v->setFrame(leftContainerView_->bounds());
        v->setBackgroundColor(Color::clear());
        leftContainerView_->addSubview(v);
        leftViewController_->didMoveToParentViewController(this);
    }

    // Observers are added last, once every view and recognizer their handlers touch exists.
    addObservers();
}

void SideslipViewController::addObservers() {
    std::weak_ptr<SideslipViewController> weak = std::static_pointer_cast<SideslipViewController>(shared_from_this());
    observers_.observe(SideslipViewControllerEnableNotification,
                       platform::bindWeak(weak, [](SideslipViewController& self, const platform::Notification& n) {
                           self.enabled_ = n.object.boolValue();
                           self.setGestureRecognizersEnabled();
                       }));
    observers_.observe(SideslipViewControllerAllowsLandscapeNotification,
                       platform::bindWeak(weak, [](SideslipViewController& self, const platform::Notification& n) {
                           self.allowsLandscape_ = n.object.boolValue();
                           self.setGestureRecognizersEnabled();
                       }));
    observers_.observe(SideslipViewControllerLeftNotification,
                       platform::bindWeak(weak, [](SideslipViewController& self, const platform::Notification& n) {
                           self.openOrClose(n.object.boolValue());
                       }));
    observers_.observe(SideslipViewControllerHideStatusBarNotification,
                       platform::bindWeak(weak, [](SideslipViewController& self, const platform::Notification& n) {
                           const bool hidden = n.object.boolValue();
                           // Only a real change triggers a status bar update.
                           if (hidden == self.hiddenStatusBar_) return;
                           self.hiddenStatusBar_ = hidden;
                           self.setNeedsStatusBarAppearanceUpdate();
                       }));
}

double SideslipViewController::mainOriginX() const {
    // Reads the frame, which reflects the current transform, so it gives the on-screen left edge;
    // before the view loads it reports the closed position.
    return mainContainerView_ ? mainContainerView_->frame().origin.x : defaultOriginX_;
}

double SideslipViewController::generateScaleProportion(double x) const {
    // The ends are matched with a tolerance and returned exactly, so a frame read back through a
    // transform still maps to 1.0 or 0.78; between them the result is linear, e.g. with
    // maxOriginX_ 293, x = 146.5 gives 1 − 0.22 × 0.5 = 0.89.
    if (samePosition(x, defaultOriginX_)) return 1.0;
    if (samePosition(x, maxOriginX_)) return kMainScale;
    return 1 - (1 - kMainScale) * (x / maxOriginX_);
}

void SideslipViewController::setGestureRecognizersEnabled() {
    if (!pan_) return;
    // Both recognizers are off while disabled or while landscape is allowed; otherwise tap is
    // switched on here only when the drawer is already open.
    if (!enabled_ || allowsLandscape_) {
        pan_->setEnabled(false);
        tap_->setEnabled(false);
        return;
    }
    pan_->setEnabled(true);
    if (samePosition(mainOriginX(), maxOriginX_)) tap_->setEnabled(true);
}

void SideslipViewController::pan(PanGestureRecognizer& recognizer) {
    // Drags are ignored during an animation.
    if (animating_) return;
    const View* root = view().get();
    const double t = recognizer.translationInView(root).x;
    const auto state = recognizer.state();
    if (state == GestureRecognizerState::Began) {
        // An open or half-open drawer can be dragged from anywhere; a closed one only from within
        // 60 points of the left edge and only once the finger has moved. Anything else clears
        // slidesliping_, so the later events of this gesture do nothing.
        if (!samePosition(mainOriginX(), defaultOriginX_)) {
            slidesliping_ = true;
        } else if (recognizer.locationInView(root).x <= kEdgeWidth && t != 0) {
            slidesliping_ = true;
        } else {
            slidesliping_ = false;
            return;
        }
        // The position then follows as the origin recorded here plus the translation t.
        slideslipBeganTime_ = platform::Clock::monotonicNow();
        currentOriginX_ = mainOriginX();
    }

    // No movement when pushing right at the open end or left at the closed end.
    const bool moving = t != 0 && slidesliping_ && !(t > 0 && samePosition(mainOriginX(), maxOriginX_)) &&
                        !(t < 0 && samePosition(mainOriginX(), defaultOriginX_));
    if (moving) {
        // For example, from closed with t = 100 and maxOriginX_ 293, x = 100 and s ≈ 0.925;
        // clamping keeps x within 0 to 293.
        double x = std::round(t + currentOriginX_);
        x = std::clamp(x, defaultOriginX_, maxOriginX_);
        const double s = generateScaleProportion(x);
        if (s >= kMainScale) applyPosition(x, s);
        // Called on every move, so the mask shows and the proportion notification follows the
        // finger.
        adjustSlideslip(x, s);
    }

    if (state != GestureRecognizerState::Ended || !slidesliping_) return;
    const double x = mainOriginX();
    // A release exactly at an end needs no animation.
    if (samePosition(x, maxOriginX_) || samePosition(x, defaultOriginX_) || samePosition(x, 0)) return;
    const double elapsed = platform::Clock::monotonicNow() - slideslipBeganTime_;
    double target;
    // A quick flick (under 0.2 s and faster than 44 points per second, or no measurable time) goes
    // all the way in the drag direction.
    if (elapsed < kFlickTime && (elapsed <= 0 || std::fabs(t) / elapsed > kFlickSpeed)) {
        target = t > 0 ? maxOriginX_ : defaultOriginX_;
    } else if (t > 0) {
        // A slow drag right opens past two fifths (117.2 of 293), and a slow drag left stays open
        // only from three fifths (175.8) on, so either direction commits after two fifths of the
        // full travel.
        target = x > maxOriginX_ * 2 / 5 ? maxOriginX_ : defaultOriginX_;
    } else {
        target = x >= maxOriginX_ * 3 / 5 ? maxOriginX_ : defaultOriginX_;
    }
    animateSlideslip(target);
}

void SideslipViewController::tap() {
    if (animating_) return;
    // Closes a drawer that is not already closed; the recognizer is only enabled while open.
    if (!samePosition(mainOriginX(), 0)) animateSlideslip(defaultOriginX_);
}

void SideslipViewController::openOrClose(bool open) {
    // Requests during an animation or before the view loads are dropped, and a request for the
    // current position does nothing.
    if (animating_ || !mainContainerView_) return;
    const double target = open ? maxOriginX_ : defaultOriginX_;
    if (samePosition(mainOriginX(), target)) return;
    animateSlideslip(target);
}

void SideslipViewController::applyPosition(double x, double s) {
    // Progress from closed (0) to open (1); it stays 0 while no open offset is known.
    const double p = maxOriginX_ > 0 ? x / maxOriginX_ : 0;
    // The scale is applied first and the shift by x second, both about the left-middle anchor.
    mainContainerView_->setTransform(AffineTransform::makeScale(s, s).concat(AffineTransform::makeTranslation(x, 0)));
    // The left side grows from 0.7 to 1 with progress (p = 0.5 gives 0.85), and it and the
    // background share alpha p.
    const double left = kLeftScale + (1 - kLeftScale) * p;
    leftContainerView_->setAlpha(p);
    leftContainerView_->setTransform(AffineTransform::makeScale(left, left));
    backgroundImageView_->setAlpha(p);
}

void SideslipViewController::animateSlideslip(double x) {
    const double s = generateScaleProportion(x);
    // A scale below 0.78, beyond a small tolerance, means a target past the open position, which
    // is refused.
    if (s + 0.0001 < kMainScale) return;  // beyond the open position
    // Stays set until the completion below runs, blocking pan, tap and openOrClose.
    animating_ = true;
    animate(
        kAnimationDuration, [&] { applyPosition(x, s); },
        platform::bindWeak(self<SideslipViewController>(), [x, s](SideslipViewController& self) {
            // The completion clears the flag and then settles the frames, the tap recognizer and
            // the mask for the final position.
            self.animating_ = false;
            self.adjustSlideslip(x, s);
        }));
}

void SideslipViewController::adjustSlideslip(double x, double s) {
    const Rect bounds = view()->bounds();
    // Closed: tap off, mask hidden, main side back to the full bounds.
    if (samePosition(x, defaultOriginX_)) {
        tap_->setEnabled(false);
        mainContainerMaskView_->setHidden(true);
        mainContainerView_->setFrame({defaultOriginX_, 0, bounds.size.width, bounds.size.height});
    } else if (samePosition(x, maxOriginX_)) {
        tap_->setEnabled(true);
        mainContainerMaskView_->setHidden(false);
        mainContainerView_->setFrame(
            {maxOriginX_, maxOriginY_, std::trunc(bounds.size.width * s), std::round(bounds.size.height * s)});
    } else {
        // In between only the mask is shown; the tap recognizer keeps whatever state it had.
        mainContainerMaskView_->setHidden(false);
    }
    // Posts x over the open offset, e.g. 146.5 / 293 = 0.5, or 0 before the size is known.
    NotificationCenter::defaultCenter().post(SideslipViewControllerAbsoluteProportionNotification,
                                             Value(maxOriginX_ > 0 ? x / maxOriginX_ : 0.0));
}

unsigned SideslipViewController::supportedInterfaceOrientations() const {
    // Every orientation is allowed only while landscape is allowed and the drawer is closed;
    // otherwise only the two portrait ones.
    if (allowsLandscape_ && samePosition(mainOriginX(), defaultOriginX_)) return InterfaceOrientationMaskAll;
    return InterfaceOrientationMaskPortrait | InterfaceOrientationMaskPortraitUpsideDown;
}

void SideslipViewController::willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) {
    ViewController::willRotateToInterfaceOrientation(to, duration);
    if (!mainContainerView_) return;
    const InterfaceOrientation current = Application::shared().statusBarOrientation();
    const Rect b = view()->bounds();
    // The main side is resized from the longer and shorter sides of the current bounds so it
    // already matches the target orientation.
    const double larger = std::max(b.size.width, b.size.height), smaller = std::min(b.size.width, b.size.height);
    const char* mode = nullptr;
    if (isLandscape(to) && isPortrait(current)) {
        mainContainerView_->setFrame({0, 0, larger, smaller});
        mode = "Landscape";
    } else if (isPortrait(to) && isLandscape(current)) {
        mainContainerView_->setFrame({0, 0, smaller, larger});
        mode = "Portrait";
    }
    // A turn within portrait or within landscape changes nothing and posts nothing.
    if (!mode) return;
    NotificationCenter::defaultCenter().post(
        SideslipViewControllerWillRotateToInterfaceOrientationNotification,
        Value::dictionary({{"ToInterfaceOrientation", Value(static_cast<std::int64_t>(to))}, {"Mode", Value(mode)}}));
    // The background image is hidden in landscape and shown again on the way back to portrait.
    backgroundImageView_->setHidden(std::string_view(mode) == "Landscape");
}

}  // namespace app
