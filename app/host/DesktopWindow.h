#pragma once
// The app's window on a desktop: an SDL2 window of 320x568 points showing the
// window root as the renderer draws it, mouse buttons as one finger, typed text
// into the focused field. Runs the main run loop until the window closes.

#include <memory>
#include <string>

namespace platform::ui {
class Window;
}

namespace host {

class DesktopWindow {
public:
    // Nothing (and a reason) when no display can be opened.
    static std::unique_ptr<DesktopWindow> open(const std::string& title, std::string* error);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // The system's launch picture, shown until the app window draws.
    void showLaunchScreen();
    // The time passes with the launch picture kept on screen and the close button
    // live (the app's main thread is blocked meanwhile); false when the window was
    // closed, at once.
    bool waitBlocked(double seconds);

    // Shows the app window until the user closes it.
    void run(std::shared_ptr<platform::ui::Window> window);

    struct Impl;

private:
    explicit DesktopWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
