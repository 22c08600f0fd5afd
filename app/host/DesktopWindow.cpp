#include "app/host/DesktopWindow.h"

#include <SDL.h>
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/host/DesktopX11.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/media/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/LaunchScreen.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace host {

namespace pui = platform::ui;

namespace {

// SIGTERM and SIGINT end the app as its close button does. SDL's own handlers
// only queue a quit event, which a loop sleeping until the window system speaks
// would not see: these also write to a pipe the loop watches.
volatile sig_atomic_t gQuitAsked = 0;
int gQuitPipe[2] = {-1, -1};

void askQuit(int) {
    gQuitAsked = 1;
    if (gQuitPipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const auto n = ::write(gQuitPipe[1], &c, 1);
    }
}

void catchQuitSignals() {
    if (gQuitPipe[0] < 0 && ::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) gQuitPipe[0] = gQuitPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = askQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

struct DesktopWindow::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    double scale = 1;

    // Frames are drawn when something changed: the view tree (its display hook),
    // an animation that runs, the caret that blinks, the brightness, an expose.
    // Between them the main loop sleeps until input or other work wakes it.
    bool inFrame = false;
    bool frameAgain = false;  // asked for while a frame ran
    bool dirty = true;
    bool moving = false;    // the last picture drawn showed something in motion
    double frameDue = -1;   // steady seconds of the frame the timer waits for; -1: none
    double lastFrame = -1;  // steady seconds
    double drawnBrightness = -1;
    double caretFlipAt = -1;  // the clock's uptime when the caret drawn last shows or hides; -1: none drawn
    std::unique_ptr<platform::dispatch::Timer> frameTimer;
    // The window system's connection, readable when input arrives; drivers without
    // one are polled for it.
    std::unique_ptr<platform::dispatch::FdSource> windowSystem;
    std::unique_ptr<platform::dispatch::Timer> inputPoll;
    std::unique_ptr<platform::dispatch::FdSource> quitSignal;
    static constexpr double kFrameInterval = 1.0 / 30;
    static constexpr double kFrameSlack = 0.002;  // a timer firing a hair early
    // A spinner's bright spoke moves 12 times a second. A blinking caret is
    // drawn just after it shows or hides (a timer firing a hair early would
    // draw the old state again).
    static constexpr double kSpinnerFrameInterval = 1.0 / 12;
    static constexpr double kCaretFlipMargin = 0.005;

    std::shared_ptr<pui::Window> appWindow;
    // The window's backing store: frames are drawn into the same memory each time.
    pui::Renderer backingStore;
    std::unique_ptr<pui::TestDriver> fingers;
    pui::TouchRef touch;
    platform::media::Image launchScreen;

    ~Impl() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // Mouse positions arrive in window points. The window turns with the
    // interface (320x568 points upright, 568x320 sideways); until the window
    // system has carried out a turn, a sideways interface is shown turned on
    // the upright window, so its points are turned back.
    pui::Point toPoints(int x, int y) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        const auto bounds = appWindow ? appWindow->bounds() : pui::Screen::main().bounds();
        const bool turnedOnWindow = bounds.size.width > bounds.size.height && w < h;
        const double iw = turnedOnWindow ? bounds.size.height : bounds.size.width;
        const double ih = turnedOnWindow ? bounds.size.width : bounds.size.height;
        const double px = w > 0 ? x * iw / w : x;
        const double py = h > 0 ? y * ih / h : y;
        if (!turnedOnWindow) return {px, py};
        if (pui::Application::shared().statusBarOrientation() == pui::InterfaceOrientation::LandscapeLeft)
            return {ih - py, px};
        return {py, iw - px};
    }

    // Degrees clockwise a sideways picture turns on the upright window.
    static double turn() {
        return pui::Application::shared().statusBarOrientation() == pui::InterfaceOrientation::LandscapeLeft ? -90 : 90;
    }

    // The window takes the interface's shape: a person turning the phone sees
    // the screen turn, not a picture lying on its side.
    void fitWindowTo(int pictureWidth, int pictureHeight) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if ((pictureWidth > pictureHeight) == (w > h)) return;
        const auto upright = pui::Screen::main().bounds().size;
        const int shortSide = int(std::min(upright.width, upright.height));
        const int longSide = int(std::max(upright.width, upright.height));
        // SDL puts the window back where it thinks it is as it resizes it: keep
        // the corner where it really is.
        if (const auto origin = x11::windowOrigin(window)) SDL_SetWindowPosition(window, origin->first, origin->second);
        if (pictureWidth > pictureHeight)
            SDL_SetWindowSize(window, longSide, shortSide);
        else
            SDL_SetWindowSize(window, shortSide, longSide);
    }

    static pui::KeyInput* focusedInput() {
        auto responder = pui::Responder::currentFirstResponder();
        return dynamic_cast<pui::KeyInput*>(responder.get());
    }

    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // Answers false when the window was closed.
    bool handleEvents() {
        if (gQuitAsked) return false;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT:
                    return false;
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.button == SDL_BUTTON_LEFT && !touch)
                        touch = fingers->touchDown(toPoints(e.button.x, e.button.y), e.button.clicks);
                    break;
                case SDL_MOUSEMOTION:
                    if (touch) fingers->touchMove(touch, toPoints(e.motion.x, e.motion.y));
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT && touch) {
                        fingers->touchMove(touch, toPoints(e.button.x, e.button.y));
                        fingers->touchUp(touch);
                        touch.reset();
                    }
                    break;
                case SDL_TEXTINPUT:
                    if (auto* input = focusedInput()) input->insertText(e.text.text);
                    break;
                case SDL_KEYDOWN:
                    handleKey(e.key.keysym);
                    break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) pui::Application::shared().resignActive();
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) pui::Application::shared().becomeActive();
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                        dirty = true;
                    break;
                default:
                    break;
            }
        }
        return true;
    }

    void handleKey(const SDL_Keysym& key) {
        // Turning the phone works whatever has the focus, as the device's own rotation.
        if (key.sym == SDLK_r && (key.mod & KMOD_CTRL)) {
            turnPhone();
            return;
        }
        auto* input = focusedInput();
        if (!input) return;
        switch (key.sym) {
            case SDLK_BACKSPACE:
                input->deleteBackward();
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                input->insertText("\n");
                break;
            case SDLK_a:
                // The phone's "select all".
                if (key.mod & KMOD_CTRL) input->selectAll();
                break;
            case SDLK_v:
                // Paste: the clipboard's text as one insertion.
                if (key.mod & KMOD_CTRL) paste(*input);
                break;
            default:
                break;
        }
    }

    void paste(pui::KeyInput& input) {
        if (auto text = x11::clipboardText(window, kClipboardWait)) {
            if (!text->empty()) input.insertText(*text);
            return;
        }
        if (char* text = SDL_GetClipboardText()) {
            if (*text) input.insertText(text);
            SDL_free(text);
        }
    }
    // The program holding the clipboard may be slow to answer on a loaded machine.
    static constexpr double kClipboardWait = 5;

    // Upright to sideways (the top of the phone to the left) and back. The
    // interface follows only where the screen shown allows it.
    static void turnPhone() {
        auto& app = pui::Application::shared();
        app.rotateDevice(pui::isPortrait(app.deviceOrientation()) ? pui::InterfaceOrientation::LandscapeRight
                                                                  : pui::InterfaceOrientation::Portrait);
    }

    // ---- Frames

    void scheduleFrame(double delay) {
        if (inFrame) {
            frameAgain = true;
            return;
        }
        const double t = now();
        const double due = std::max(t + delay, lastFrame + kFrameInterval);
        if (frameDue >= 0 && frameDue <= due && frameTimer->isValid()) return;
        frameDue = due;
        frameTimer->reschedule(due - t, false);
    }

    // Input, settled work and, when something changed, a picture (never sooner
    // than a frame's time after the last).
    void frame() {
        if (inFrame) {
            // Delivering a touch runs the main queue's ready work, where the next
            // frame may already wait: a frame inside a frame would take the events
            // still queued (a button's release) before the first knows its touch.
            frameAgain = true;
            return;
        }
        frameDue = -1;
        inFrame = true;
        bool open = handleEvents();
        double motion = -1, caret = -1;
        bool owed = false;
        if (open) {
            fingers->settle();
            // Sampled before drawing: what moves now is drawn once more after it stops.
            motion = nextFrameDelay();
            caret = caretFlipDelay();
            // A blinking caret changes the picture only once it has shown or hidden.
            const bool caretFlipped = caret >= 0 && (caretFlipAt < 0 || platform::Clock::monotonicNow() >= caretFlipAt);
            const bool changed =
                dirty || moving || motion >= 0 || caretFlipped || pui::Screen::main().brightness() != drawnBrightness;
            if (changed && now() + kFrameSlack >= lastFrame + kFrameInterval) {
                dirty = false;
                moving = motion >= 0;
                caretFlipAt = caret >= 0 ? platform::Clock::monotonicNow() + caret : -1;
                lastFrame = now();
                draw();
                // Presenting talks to the window system, which may queue input meanwhile.
                open = handleEvents();
            } else {
                owed = changed;
            }
        }
        inFrame = false;
        if (!open) {
            platform::dispatch::stopMainLoop();
            return;
        }
        double next = motion;
        if (caret >= 0 && (next < 0 || caret + kCaretFlipMargin < next)) next = caret + kCaretFlipMargin;
        if (owed || frameAgain || dirty) next = 0;
        frameAgain = false;
        if (next >= 0) scheduleFrame(next);
    }

    // How soon the picture changes by itself, drawn from the clock with no change
    // to the tree: animations (drawn at their value now), the keyboard sliding,
    // spinners turning. -1: nothing moves.
    double nextFrameDelay() const {
        double next = -1;
        auto sooner = [&next](double delay) {
            if (next < 0 || delay < next) next = delay;
        };
        findMotion(*appWindow, platform::Clock::monotonicNow(), sooner);
        const auto& keyboard = pui::Keyboard::shared();
        if (!(keyboard.presentedFrame() == keyboard.frame())) sooner(kFrameInterval);
        return next;
    }

    // Seconds until the focused field's caret shows or hides; -1: none blinks.
    static double caretFlipDelay() {
        auto* input = focusedInput();
        if (const auto* field = dynamic_cast<const pui::TextField*>(input)) return field->caretFlipsIn();
        if (const auto* text = dynamic_cast<const pui::TextView*>(input)) return text->caretFlipsIn();
        return -1;
    }

    template <class Sooner>
    static void findMotion(const pui::View& v, double uptime, Sooner& sooner) {
        if (v.isHidden() || v.alpha() <= 0) return;
        for (const auto& a : v.animations())
            if (a->beginTime + a->duration >= uptime) {
                sooner(kFrameInterval);
                break;
            }
        if (auto* spinner = dynamic_cast<const pui::ActivityIndicatorView*>(&v); spinner && spinner->isAnimating())
            sooner(kSpinnerFrameInterval);
        for (const auto& s : v.subviews()) findMotion(*s, uptime, sooner);
    }

    void draw() {
        pui::RenderOptions options;
        options.scale = scale;
        options.background = pui::Color::black();
        options.interpolateAnimations = true;
        // Let go at the end of the call, so the next frame draws into the same target.
        present(backingStore.render(*appWindow, options));
    }

    void present(const platform::media::Image& frame) {
        auto* surface = static_cast<cairo_surface_t*>(frame.cairoSurface());
        if (!surface) return;
        cairo_surface_flush(surface);
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        if (!texture || w != textureWidth || h != textureHeight) {
            if (texture) SDL_DestroyTexture(texture);
            // cairo's ARGB32 in native order is SDL's ARGB8888 on this machine.
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            textureWidth = w;
            textureHeight = h;
        }
        if (!texture) return;
        SDL_UpdateTexture(texture, nullptr, cairo_image_surface_get_data(surface),
                          cairo_image_surface_get_stride(surface));
        fitWindowTo(w, h);
        SDL_RenderClear(renderer);
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        if (w > h && ow < oh) {
            // Until the window has turned: the sideways picture turned about its centre to fill it.
            const SDL_Rect target{(ow - oh) / 2, (oh - ow) / 2, oh, ow};
            SDL_RenderCopyEx(renderer, texture, nullptr, &target, turn(), nullptr, SDL_FLIP_NONE);
        } else {
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        }
        dim();
        SDL_RenderPresent(renderer);
    }

    // The screen's brightness as the backlight would show it: a darker picture, never
    // a black one.
    void dim() {
        drawnBrightness = pui::Screen::main().brightness();
        const double shade = kDarkest * (1 - drawnBrightness);
        if (shade <= 0) return;
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, Uint8(std::lround(255 * shade)));
        SDL_RenderFillRect(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    }
    static constexpr double kDarkest = 0.8;
};

DesktopWindow::DesktopWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DesktopWindow::~DesktopWindow() = default;

std::unique_ptr<DesktopWindow> DesktopWindow::open(const std::string& title, std::string* error) {
    // Without a Wayland session, probing Wayland only prints noise.
    if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // SDL falls back to drivers that show nothing; those count as a display only
    // when asked for by name (SDL_VIDEODRIVER).
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool invisible = driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"));
    if (invisible && !(asked && *asked)) {
        if (error) *error = std::string("only the ") + driver + " video driver";
        return nullptr;
    }
    const auto bounds = pui::Screen::main().bounds();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // The window shows pictures the app has already drawn, so it presents them
    // through the window system's own framebuffer and holds no GL context: the
    // app's video views own the thread's one current context (GLContext), and a
    // second one made current on the main thread by SDL takes it from them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    static_cast<int>(bounds.size.width), static_cast<int>(bounds.size.height),
                                    SDL_WINDOW_ALLOW_HIGHDPI);
    if (!impl->window) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->renderer) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    catchQuitSignals();
    // Drawn at the window's own pixel size: nothing is scaled on the way to the screen.
    int pixelWidth = 0, pixelHeight = 0;
    SDL_GetRendererOutputSize(impl->renderer, &pixelWidth, &pixelHeight);
    if (pixelWidth > 0) impl->scale = std::max(1.0, pixelWidth / bounds.size.width);
    return std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(impl)));
}

void DesktopWindow::showLaunchScreen() {
    if (impl_->launchScreen.isNull())
        impl_->launchScreen = pui::launchScreenImage(pui::Screen::main().bounds().size, impl_->scale);
    impl_->present(impl_->launchScreen);
}

bool DesktopWindow::waitBlocked(double seconds) {
    using Steady = std::chrono::steady_clock;
    const auto end =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
    showLaunchScreen();
    // Touches and keys go nowhere while the app cannot take them; the window is
    // redrawn when shown again and closes when asked to.
    for (auto now = Steady::now(); now < end; now = Steady::now()) {
        if (gQuitAsked) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, int(std::clamp<long long>(left, 1, 100)))) continue;
        if (e.type == SDL_QUIT) return false;
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            showLaunchScreen();
    }
    return true;
}

void DesktopWindow::run(std::shared_ptr<pui::Window> window) {
    impl_->appWindow = window;
    impl_->fingers = std::make_unique<pui::TestDriver>(window);
    Impl* impl = impl_.get();
    impl->frameTimer =
        std::make_unique<platform::dispatch::Timer>(Impl::kFrameInterval, false, [impl] { impl->frame(); });
    // Every change of the tree asks for a frame; many changes make one.
    window->onNeedsDisplay = [impl] {
        impl->dirty = true;
        impl->scheduleFrame(0);
    };
    const int fd = x11::eventDescriptor(impl->window);
    if (fd >= 0) {
        impl->windowSystem =
            std::make_unique<platform::dispatch::FdSource>(fd, platform::dispatch::FdSource::Kind::Read, nullptr);
        impl->windowSystem->setEventHandler([impl] { impl->frame(); });
        impl->windowSystem->resume();
    } else {
        impl->inputPoll =
            std::make_unique<platform::dispatch::Timer>(Impl::kFrameInterval, true, [impl] { impl->frame(); });
        impl->inputPoll->start();
    }
    if (gQuitPipe[0] >= 0) {
        impl->quitSignal = std::make_unique<platform::dispatch::FdSource>(
            gQuitPipe[0], platform::dispatch::FdSource::Kind::Read, nullptr);
        impl->quitSignal->setEventHandler([impl] {
            char drained[16];
            while (::read(gQuitPipe[0], drained, sizeof drained) > 0) {
            }
            impl->frame();
        });
        impl->quitSignal->resume();
    }
    SDL_StartTextInput();
    impl->dirty = true;
    impl->frame();
    platform::dispatch::runMainLoop();
    window->onNeedsDisplay = nullptr;
    if (impl->windowSystem) impl->windowSystem->cancel();
    if (impl->inputPoll) impl->inputPoll->cancel();
    if (impl->quitSignal) impl->quitSignal->cancel();
    impl->frameTimer->cancel();
    SDL_StopTextInput();
}

}  // namespace host
