#pragma once
// The real app in real windows, as a person uses it: an X server of its own
// (Xvfb), one testbed, and app programs in SDL windows on it, driven with real
// input through the X server (xdotool's XTEST) and read back from it (XGetImage).
// Waits poll what the X server shows or what the testbed records, in real time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/Image.h"

namespace journey {

// A child program; ended with SIGTERM (then SIGKILL) when dropped.
class Child {
public:
    // argv[0] is the program; `env` entries are added to this process's environment;
    // stdout and stderr go to `log` (appended). With `firstLine`, the child's first
    // line on stdout comes back through it instead (within 60 s).
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
               std::string* firstLine = nullptr);
    pid_t pid() const { return pid_; }
    bool running();
    // SIGTERM, then SIGKILL after `seconds`; answers the exit status.
    int stop(double seconds = 20);
    ~Child() { stop(2); }

private:
    pid_t pid_ = -1;
};

// Where the journeys' files go: a fresh folder removed at the end.
std::string scratchFolder();

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // Xvfb on a free display, 1024x768, 24-bit; empty display() when it did not start.
    bool start(const std::string& folder);
    const std::string& display() const { return display_; }
    std::string error;

private:
    Child xvfb_;
    std::string display_;
};

class Testbed {
public:
    bool start(const std::string& program, const std::string& dataFolder, const std::string& log);
    int appPort() const { return int(ports_.get("app").int64Value()); }
    int controlPort() const { return int(ports_.get("control").int64Value()); }
    // GET or POST on the control port, the answer's JSON.
    platform::Value control(const std::string& path, const std::string& postJson = {}) const;
    // The application server's requests to an endpoint, oldest first.
    std::vector<platform::Value> requests(const std::string& endpoint) const;
    // What the sqlite3 tool answers to a query on the testbed's database (it keeps
    // the chats there), one line a row.
    std::string query(const std::string& sql) const;

private:
    Child child_;
    platform::Value ports_;
    std::string dataFolder_;
};

// One app program's window.
class AppWindow {
public:
    static constexpr int kWidth = 320, kHeight = 568;

    // Starts the app with its own sandbox folder (kept across restarts), placed at
    // x on the screen; waits for its window.
    bool launch(const std::string& program, const XServer& x, const Testbed& tb, const std::string& sandbox, int x0,
                const std::string& log, const std::vector<std::string>& env = {});
    // Ends the app as its window's close does (SIGTERM after that) and waits.
    void quit();
    const std::string& error() const { return error_; }

    pid_t pid() const { return child_.pid(); }
    unsigned long id() const { return window_; }

    // Real input at window points.
    void click(double x, double y);
    // A finger pressed at the first point, moved to the second in steps, lifted.
    void drag(double x0, double y0, double x1, double y1);
    void type(const std::string& text);
    void key(const std::string& combo);  // "ctrl+a", "Return", "BackSpace"

    // What the X server shows of the window.
    platform::media::Image shot() const;
    // Polls shots until the test holds; false after `seconds`.
    bool waitFor(const std::function<bool(const platform::media::Image&)>& test, double seconds) const;

private:
    int xdotool(const std::string& args) const;

    Child child_;
    std::string display_;
    unsigned long window_ = 0;
    int x0_ = 0;
    std::string error_;
};

// The X server's CLIPBOARD, owned by the test as a person's other program owns
// it: a connection and window of its own, answering on a thread of its own the
// requests for its text (UTF8_STRING, STRING, TEXT, and TARGETS; only STRING,
// Latin-1, when `utf8` is false, as older programs do).
class Clipboard {
public:
    Clipboard() = default;
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;
    bool start(const XServer& x, const std::string& text, bool utf8 = true);
    // Answers wait while held; release() sends them.
    void hold();
    void release();
    // Requests for the text received so far (TARGETS not counted).
    int requests() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The window's redraws as the X server sees them: XDamage reports each drawing
// into the window.
class RedrawCounter {
public:
    RedrawCounter() = default;
    ~RedrawCounter();
    RedrawCounter(const RedrawCounter&) = delete;
    RedrawCounter& operator=(const RedrawCounter&) = delete;
    bool start(const XServer& x, unsigned long window);
    // The reports since the last call.
    int take();

private:
    void* display_ = nullptr;
    unsigned long damage_ = 0;
    int eventBase_ = 0;
};

// CPU seconds (user and system) the process has used so far.
double cpuSeconds(pid_t pid);

// Polls until the test holds (every 100 ms), false after `seconds`.
bool waitUntil(const std::function<bool()>& test, double seconds);

// Pixel reading, channels 0..255.
int red(std::uint32_t p);
int green(std::uint32_t p);
int blue(std::uint32_t p);
// max - min of the channels: 0 for greys.
int spread(std::uint32_t p);
// Counts the pixels of a rectangle (window pixels) for which the test holds.
int count(const platform::media::Image& image, int x, int y, int w, int h,
          const std::function<bool(std::uint32_t)>& test);
// How many of the sampled pixels differ (by more than 24 in a channel) between two shots.
int changed(const platform::media::Image& a, const platform::media::Image& b, int x, int y, int w, int h);

}  // namespace journey
