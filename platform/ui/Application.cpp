/*
 * Implements the shared application object: life-cycle moves that tell the delegate and then post
 * a notification on the default centre, the status bar, interface rotation, URL checks and
 * recorded local notifications. Background moves go through resignActive and becomeActive, so
 * leaving Active for Background passes through Inactive, and each move returns early when the
 * state is already reached. Rotation resizes windows at once and defers the did-rotate hooks by
 * kRotationDuration with dispatch::after; a generation counter, bumped by each rotation and by
 * reset, drops stale ones. Showing or hiding the status bar lays out every window's LayoutView
 * subtree again.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

void post(std::string_view name, Value object = {}, Value userInfo = {}) {
    NotificationCenter::defaultCenter().post(name, std::move(object), std::move(userInfo));
}

std::string schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string s = url.substr(0, colon);
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    return platform::strings::asciiLower(s);
}

// Containers place their bars below the status bar: they lay out again when it
// comes or goes.
void relayoutContainers(View& v) {
    // Only LayoutView instances are marked, but the recursion still visits every subview, so
    // containers nested under plain views are reached.
    if (dynamic_cast<LayoutView*>(&v)) v.setNeedsLayout();
    for (auto& s : v.subviews()) relayoutContainers(*s);
}

// Each window is laid out right away so that frames already reflect the new status bar height when
// setStatusBarHidden returns.
void statusBarChanged() {
    for (auto& w : Window::windows()) {
        relayoutContainers(*w);
        w->layoutIfNeeded();
    }
}

// The controller whose answers hold: the deepest presented one, then the children
// that decide the status bar.
std::shared_ptr<ViewController> topPresented(std::shared_ptr<ViewController> vc) {
    while (vc && vc->ownPresentedViewController()) vc = vc->ownPresentedViewController();
    return vc;
}

}  // namespace

// A function-local static built on first use; since the constructor is private, outside code can
// only reach the application through this.
Application& Application::shared() {
    static Application app;
    return app;
}

// Assigning a fresh Application would set the generation back to 0, so the old value plus one is
// put back afterwards. A rotation closure queued with generation 3 then compares against 4 and
// does nothing.
void Application::reset() {
    SF_DCHECK_ON_MAIN_THREAD();
    unsigned generation = rotationGeneration_ + 1;
    *this = Application();
    rotationGeneration_ = generation;  // pending rotation ends are dropped
}

std::shared_ptr<Window> Application::keyWindow() const { return Window::keyWindow(); }

std::vector<std::shared_ptr<Window>> Application::windows() const { return Window::windows(); }

// ---- Life cycle.

bool Application::finishLaunching(const Value& launchOptions) {
    SF_DCHECK_ON_MAIN_THREAD();
    bool ok = true;
    if (auto d = delegate_) ok = d->didFinishLaunching(*this, launchOptions);
    post(kApplicationDidFinishLaunchingNotification);
    // state_ starts Active, so on a fresh object becomeActive returns early and neither
    // didBecomeActive nor its notification is sent. The delegate's answer is returned, but the
    // launch notification and activation happen whatever it says.
    becomeActive();
    return ok;
}

void Application::blockMainThread(double seconds) {
    // The negated test also rejects zero, negative and NaN durations.
    if (!(seconds > 0)) return;
    if (auto* manual = dynamic_cast<ManualClock*>(&Clock::current())) {
        manual->advance(seconds);
        return;
    }
    if (blockedWait_) {
        // A false answer sets terminationRequested_, and only reset clears it again.
        if (!blockedWait_(seconds)) terminationRequested_ = true;
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Application::resignActive() {
    SF_DCHECK_ON_MAIN_THREAD();
    // Only an Active app resigns; the delegate hears "will" before the state changes, and the
    // notification follows it.
    if (state_ != ApplicationState::Active) return;
    if (auto d = delegate_) d->willResignActive(*this);
    state_ = ApplicationState::Inactive;
    post(kApplicationWillResignActiveNotification);
}

void Application::becomeActive() {
    SF_DCHECK_ON_MAIN_THREAD();
    if (state_ == ApplicationState::Active) return;
    // The state is set before the delegate is told, so didBecomeActive already sees Active.
    state_ = ApplicationState::Active;
    if (auto d = delegate_) d->didBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
}

void Application::enterBackground() {
    SF_DCHECK_ON_MAIN_THREAD();
    if (state_ == ApplicationState::Background) return;
    // From Active this sends willResignActive first; from Inactive it is a no-op and the app goes
    // straight to Background.
    resignActive();
    state_ = ApplicationState::Background;
    if (auto d = delegate_) d->didEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    SF_DCHECK_ON_MAIN_THREAD();
    // Only from Background are willEnterForeground and its notification sent; from Inactive the
    // app just becomes active.
    if (state_ == ApplicationState::Background) {
        if (auto d = delegate_) d->willEnterForeground(*this);
        state_ = ApplicationState::Inactive;
        post(kApplicationWillEnterForegroundNotification);
    }
    becomeActive();
}

void Application::terminate() {
    SF_DCHECK_ON_MAIN_THREAD();
    // No state changes here, only the hook and the notification.
    if (auto d = delegate_) d->willTerminate(*this);
    post(kApplicationWillTerminateNotification);
}

void Application::simulateMemoryWarning() {
    if (auto d = delegate_) d->didReceiveMemoryWarning(*this);
    post(kApplicationDidReceiveMemoryWarningNotification);
}

// ---- Status bar.

void Application::setStatusBarHidden(bool hidden, bool) {
    // The animated flag is ignored; only a real change triggers the relayout.
    if (hidden == statusBarHidden_) return;
    statusBarHidden_ = hidden;
    statusBarChanged();
}

// The style is only stored, and nothing is laid out again.
void Application::setStatusBarStyle(StatusBarStyle style, bool) { statusBarStyle_ = style; }

Rect Application::statusBarFrame() const {
    if (statusBarHidden_) return {};
    auto w = keyWindow();
    // With no key window the width is 0; a 320-wide key window gives {0, 0, 320, 20}.
    double width = w ? w->bounds().width() : 0;
    return {0, 0, width, kStatusBarHeight};
}

void Application::updateStatusBarAppearance() {
    auto w = keyWindow();
    if (!w || !w->rootViewController()) return;
    auto top = topPresented(w->rootViewController());
    auto styleOwner = top;
    // Each chain stops at null, at a controller naming itself, or after 64 steps, so a cycle
    // between controllers cannot loop forever.
    for (int guard = 0; guard < 64; ++guard) {
        auto next = styleOwner->childViewControllerForStatusBarStyle();
        if (!next || next == styleOwner) break;
        styleOwner = next;
    }
    auto hiddenOwner = top;
    for (int guard = 0; guard < 64; ++guard) {
        auto next = hiddenOwner->childViewControllerForStatusBarHidden();
        if (!next || next == hiddenOwner) break;
        hiddenOwner = next;
    }
    statusBarStyle_ = styleOwner->preferredStatusBarStyle();
    // The style is assigned directly, but hiddenness goes through setStatusBarHidden, so a change
    // lays the windows out again.
    setStatusBarHidden(hiddenOwner->prefersStatusBarHidden());
}

// ---- Orientation.

std::shared_ptr<ViewController> Application::orientationController() const {
    auto w = keyWindow();
    if (!w) return nullptr;
    return topPresented(w->rootViewController());
}

bool Application::rotateDevice(InterfaceOrientation o) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (o == InterfaceOrientation::Unknown) return false;
    deviceOrientation_ = o;
    post(kDeviceOrientationDidChangeNotification, Value(int(o)));
    // The device orientation and its notification are recorded even when the interface stays, so
    // attemptRotationToDeviceOrientation can follow it later.
    if (o == interfaceOrientation_) return false;
    auto decider = orientationController();
    if (!decider || !decider->shouldAutorotate()) return false;
    // The controller's mask must contain the bit for o; otherwise the device turn is only
    // recorded.
    if (!(decider->supportedInterfaceOrientations() & orientationMaskFor(o))) return false;
    rotateInterface(o, decider);
    return true;
}

void Application::attemptRotationToDeviceOrientation() {
    auto decider = orientationController();
    if (!decider) return;
    unsigned mask = decider->supportedInterfaceOrientations();
    // First case: the device differs from the interface, the mask allows it and the controller
    // autorotates.
    if (deviceOrientation_ != interfaceOrientation_ && (mask & orientationMaskFor(deviceOrientation_)) &&
        decider->shouldAutorotate()) {
        rotateInterface(deviceOrientation_, decider);
        return;
    }
    // Second case: the current interface is no longer in a nonzero mask. It turns without asking
    // shouldAutorotate, to the preferred orientation or else to the lowest of values 1 to 4 whose
    // bit is in the mask.
    if (mask && !(mask & orientationMaskFor(interfaceOrientation_))) {
        InterfaceOrientation preferred = decider->preferredInterfaceOrientationForPresentation();
        if (!(mask & orientationMaskFor(preferred))) {
            for (int v = 1; v <= 4; ++v)
                if (mask & orientationMaskFor(InterfaceOrientation(v))) {
                    preferred = InterfaceOrientation(v);
                    break;
                }
        }
        rotateInterface(preferred, decider);
    }
}

// The order is: the will-change notification with the new orientation, forwardWillRotate, the new
// orientation stored, windows resized, views laid out, then forwardWillAnimateRotation. After the
// duration come forwardDidRotate and the did-change notification, both given the old orientation.
void Application::rotateInterface(InterfaceOrientation to, std::shared_ptr<ViewController> decider) {
    const InterfaceOrientation from = interfaceOrientation_;
    if (to == from) return;
    auto window = keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    const double duration = kRotationDuration;

    post(kApplicationWillChangeStatusBarOrientationNotification, {},
         Value::dictionary({{std::string(kStatusBarOrientationUserInfoKey), Value(int(to))}}));
    if (root) root->forwardWillRotate(to, duration);
    interfaceOrientation_ = to;

    // Windows take the turned size; their subviews follow by their masks.
    if (isLandscape(to) != isLandscape(from)) {
        auto windows = Window::windows();
        if (window && std::find(windows.begin(), windows.end(), window) == windows.end()) windows.push_back(window);
        for (auto& w : windows) {
            Rect f = w->frame();
            w->setFrame({f.x(), f.y(), f.height(), f.width()});
        }
    }
    if (window) {
        if (root && root->isViewLoaded() && root->view()->superview().get() == window.get())
            root->view()->setFrame(window->bounds());
        // Only controller views sitting directly in the window are set to its new bounds.
        for (auto vc = root; vc; vc = vc->ownPresentedViewController())
            if (vc->isViewLoaded() && vc->view()->superview().get() == window.get())
                vc->view()->setFrame(window->bounds());
        window->layoutIfNeeded();
    }
    if (root) root->forwardWillAnimateRotation(to, duration);

    // Only the latest rotation's closure acts; an earlier one, or one from before reset, sees a
    // different generation. The root is held weakly, so the notification still posts when the root
    // is gone.
    unsigned generation = ++rotationGeneration_;
    std::weak_ptr<ViewController> weakRoot = root;
    dispatch::after(duration, [this, generation, weakRoot, from] {
        if (generation != rotationGeneration_) return;
        if (auto r = weakRoot.lock()) r->forwardDidRotate(from);
        post(kApplicationDidChangeStatusBarOrientationNotification, {},
             Value::dictionary({{std::string(kStatusBarOrientationUserInfoKey), Value(int(from))}}));
    });
    (void)decider;
}

// ---- URLs.

bool Application::canOpenURL(const std::string& url) const {
    std::string scheme = schemeOf(url);
    if (scheme.empty()) return false;
    static const char* builtIn[] = {"http", "https", "tel", "sms", "mailto"};
    for (const char* s : builtIn)
        if (scheme == s) return true;
    for (auto& s : openableSchemes_)
        if (platform::strings::asciiLower(s) == scheme) return true;
    return false;
}

bool Application::openURL(const std::string& url) {
    if (!canOpenURL(url)) return false;
    // Nothing is opened; the URL is only recorded for openedURLs().
    openedURLs_.push_back(url);
    return true;
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
    SF_DCHECK_ON_MAIN_THREAD();
    // With no delegate the URL counts as unhandled.
    if (auto d = delegate_) return d->openURL(*this, url, sourceApplication);
    return false;
}

// ---- Local notifications.

void Application::presentLocalNotificationNow(LocalNotification n) {
    SF_DCHECK_ON_MAIN_THREAD();
    presentedLocal_.push_back(std::move(n));
}

void Application::scheduleLocalNotification(LocalNotification n) {
    SF_DCHECK_ON_MAIN_THREAD();
    scheduledLocal_.push_back(std::move(n));
}

// Only scheduled notifications are dropped; presented ones stay recorded.
void Application::cancelAllLocalNotifications() { scheduledLocal_.clear(); }

}  // namespace platform::ui
