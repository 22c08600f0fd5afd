#include "app/host/DesktopWindow.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/dispatch/Dispatch.h"
#include "platform/media/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/LaunchScreen.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"

namespace host {

namespace pui = platform::ui;

struct DesktopWindow::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    double scale = 1;
    bool inFrame = false;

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

    // Mouse positions arrive in window points (the window is 320x568 points, the
    // phone held upright); a landscape interface is shown turned on it, so its
    // points are turned back.
    pui::Point toPoints(int x, int y) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        const auto bounds = pui::Screen::main().bounds();
        const double px = w > 0 ? x * bounds.size.width / w : x;
        const double py = h > 0 ? y * bounds.size.height / h : y;
        switch (pui::Application::shared().statusBarOrientation()) {
            case pui::InterfaceOrientation::LandscapeRight:
                return {py, bounds.size.width - px};
            case pui::InterfaceOrientation::LandscapeLeft:
                return {bounds.size.height - py, px};
            default:
                return {px, py};
        }
    }

    // Degrees clockwise the picture turns on the upright window.
    static double turn() {
        switch (pui::Application::shared().statusBarOrientation()) {
            case pui::InterfaceOrientation::LandscapeRight:
                return 90;
            case pui::InterfaceOrientation::LandscapeLeft:
                return -90;
            default:
                return 0;
        }
    }

    static pui::KeyInput* focusedInput() {
        auto responder = pui::Responder::currentFirstResponder();
        return dynamic_cast<pui::KeyInput*>(responder.get());
    }

    // Answers false when the window was closed.
    bool handleEvents() {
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
                    break;
                default:
                    break;
            }
        }
        return true;
    }

    void handleKey(const SDL_Keysym& key) {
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
                if (key.mod & KMOD_CTRL) {
                    if (char* text = SDL_GetClipboardText()) {
                        input->insertText(text);
                        SDL_free(text);
                    }
                }
                break;
            default:
                break;
        }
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
        SDL_RenderClear(renderer);
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        if (w > h && ow < oh) {
            // A landscape picture turned about the window's centre to fill it.
            const SDL_Rect target{(ow - oh) / 2, (oh - ow) / 2, oh, ow};
            SDL_RenderCopyEx(renderer, texture, nullptr, &target, turn() ? turn() : 90, nullptr, SDL_FLIP_NONE);
        } else {
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        }
        SDL_RenderPresent(renderer);
    }
};

DesktopWindow::DesktopWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DesktopWindow::~DesktopWindow() = default;

std::unique_ptr<DesktopWindow> DesktopWindow::open(const std::string& title, std::string* error) {
    // Without a Wayland session, probing Wayland only prints noise.
    if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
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
    SDL_StartTextInput();
    // The run loop drives everything; the window is polled and drawn 30 times a second.
    Impl* impl = impl_.get();
    platform::dispatch::Timer frames(1.0 / 30, true, [impl] {
        // Delivering a touch runs the main queue's ready work, where the next
        // tick may already wait: a tick inside a tick would take the events
        // still queued (a button's release) before the first knows its touch.
        if (impl->inFrame) return;
        impl->inFrame = true;
        const bool open = impl->handleEvents();
        if (open) {
            impl->fingers->settle();
            impl->draw();
        }
        impl->inFrame = false;
        if (!open) platform::dispatch::stopMainLoop();
    });
    frames.start();
    impl->draw();
    platform::dispatch::runMainLoop();
    frames.cancel();
    SDL_StopTextInput();
}

}  // namespace host
