/*
 * Runs an Xvfb server, a testbed program and app programs as child processes, drives app windows
 * with xdotool commands, and reads their pixels back through Xlib. Child forks with a merged
 * environment and can hand back the child's first stdout line. XServer uses that line to learn its
 * display number, and Testbed uses it to learn its ports as JSON. AppWindow starts the app pointed
 * at the testbed's app port, polls xdotool for the window and offsets all input by the window's
 * x0_. Shots share one Display per display name in gDisplays, which XServer's destructor closes,
 * so shots must end before their server is destroyed.
 */
#include "tests/e2e/WindowHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/foundation/Json.h"

// The process environment that Child::start copies before it forks.
extern char** environ;

namespace journey {

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds on the steady clock, used by every bounded wait here.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A command's stdout (bounded), through the shell.
std::string capture(const std::string& command) {
    std::string out;
    // popen runs the command through /bin/sh; if it cannot start, the result is the empty string.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // The size check follows each read, so the output stops near 8 MiB (8u << 20 = 8388608
        // bytes) and can pass that by less than one 4096-byte buffer.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0 && out.size() < (8u << 20);)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// Single-quotes for the shell, each embedded quote becoming '\'' (close, escaped quote, reopen):
// it's gives 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// One line from the descriptor within `seconds` (bounded).
bool readLine(int fd, std::string& line, double seconds) {
    const auto start = Clock::now();
    while (line.size() < 4096) {
        // Milliseconds left are recomputed every round; at 59.9995 s of a 60 s limit this
        // truncates to 0 and the read gives up.
        const int left = int((seconds - since(start)) * 1000);
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or interruption only loops back, so the deadline check above decides.
        if (::poll(&p, 1, left) <= 0) continue;
        char c;
        // End of file or a read error means stdout closed before a newline; any partial text stays
        // in `line`.
        if (::read(fd, &c, 1) <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

}  // namespace

bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
                  std::string* firstLine) {
    // The environment: this process's, with the given entries in place of their names.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Keyed by the name before the first '=', so an `env` entry such as DISPLAY=:5 replaces an
        // inherited DISPLAY=:0.
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const auto& entry : env) vars[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> envStrings;
    for (auto& [name, entry] : vars) envStrings.push_back(entry);
    std::vector<char*> envp, args;
    // These pointers point into envStrings and argStrings, which must not change until execve.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = argv;
    for (auto& s : argStrings) args.push_back(s.data());
    args.push_back(nullptr);

    int out[2] = {-1, -1};
    // The pipe exists only when a first line is wanted; O_CLOEXEC keeps both ends out of the
    // exec'd program except the copy placed on fd 1.
    if (firstLine && ::pipe2(out, O_CLOEXEC) != 0) return false;
    // Opened before the fork so the child only duplicates it; if the open fails, the child keeps
    // this process's stdout and stderr.
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Taken before the fork so the child can tell whether its parent already died.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // Goes with the test, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl took effect, no death signal would ever come.
        if (::getppid() != parent) ::_exit(1);
        if (logFd >= 0) {
            ::dup2(logFd, 2);
            // Without firstLine both streams go to the log; with it, only stderr does.
            if (!firstLine) ::dup2(logFd, 1);
        }
        if (firstLine) ::dup2(out[1], 1);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (logFd >= 0) ::close(logFd);
    if (!firstLine) return true;
    ::close(out[1]);
    firstLine->clear();
    const bool got = readLine(out[0], *firstLine, 60);
    // The read end stays open (a child writing more must not die of SIGPIPE); it
    // goes with this process.
    return got;
}

bool Child::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // Reaping here sets pid_ to -1, so a later stop() answers -1.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// The answer is the raw wait status for WIFEXITED and friends, or -1 when no child is held; the
// exit is polled every 20 ms before SIGKILL and a blocking wait.
int Child::stop(double seconds) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const auto start = Clock::now();
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (since(start) > seconds) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return status;
}

std::string scratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sf-window-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder; failure gives an empty string.
    return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

bool XServer::start(const std::string& folder) {
    std::string line;
    // -displayfd: the server takes a free display and names it on its stdout.
    // -noreset: by default the server resets when its last client leaves, and
    // a client connecting meanwhile (an app starting while xdotool looks for
    // its window) is dropped and finds no display.
    if (!xvfb_.start(
            {"/usr/bin/Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1280x768x24", "-nolisten", "tcp"}, {},
            folder + "/xvfb.log", &line) ||
        line.empty()) {
        error = "Xvfb did not start (see " + folder + "/xvfb.log)";
        return false;
    }
    // Xvfb writes just the number, so a line of 3 becomes the display name :3.
    display_ = ":" + line;
    return true;
}

bool Testbed::start(const std::string& program, const std::string& dataFolder, const std::string& log) {
    std::string line;
    dataFolder_ = dataFolder;
    // Port 0 lets the program choose; its first stdout line is expected to be JSON with "app" and
    // "control" ports.
    if (!child_.start({program, "--port", "0", "--data", dataFolder, "--quiet"}, {}, log, &line)) return false;
    ports_ = platform::json::parse(line);
    // Start counts as successful only when both parsed ports are positive.
    return appPort() > 0 && controlPort() > 0;
}

platform::Value Testbed::control(const std::string& path, const std::string& postJson) const {
    // -s silences progress output and -m 20 caps the whole request at 20 s; a failed curl yields
    // empty output to parse.
    std::string command = "curl -s -m 20 ";
    // A non-empty body makes this a JSON POST; otherwise curl sends a GET.
    if (!postJson.empty()) command += "-H 'Content-Type: application/json' --data-binary " + quoted(postJson) + " ";
    command += quoted("http://127.0.0.1:" + std::to_string(controlPort()) + path);
    return platform::json::parse(capture(command));
}

std::vector<platform::Value> Testbed::requests(const std::string& endpoint) const {
    // Copies the answer's "requests" array element by element.
    const platform::Value list = control("/control/requests?endpoint=" + endpoint).get("requests");
    std::vector<platform::Value> out;
    for (std::size_t i = 0; i < list.count(); ++i) out.push_back(list.at(i));
    return out;
}

std::string Testbed::query(const std::string& sql) const {
    // stderr is merged, so sqlite3's error text comes back in the result.
    return capture("sqlite3 -readonly " + quoted(dataFolder_ + "/school.sqlite") + " " + quoted(sql) + " 2>&1");
}

bool AppWindow::launch(const std::string& program, const XServer& x, const Testbed& tb, const std::string& sandbox,
                       int x0, const std::string& log, const std::vector<std::string>& extraEnv) {
    display_ = x.display();
    x0_ = x0;
    std::filesystem::create_directories(sandbox);
    // Under the leak checker the app's exit reports what SDL's D-Bus connection
    // keeps until the process ends; only that library's blocks are let go.
    const std::string suppressions = sandbox + "/lsan-app.supp";
    // Rewritten on each launch inside the sandbox.
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    std::vector<std::string> env{"DISPLAY=" + display_, "SCHOOL_APP_SERVER=127.0.0.1:" + std::to_string(tb.appPort()),
                                 "SCHOOL_SANDBOX=" + sandbox, "SCHOOL_KEYCHAIN_BACKEND=file",
                                 "LSAN_OPTIONS=suppressions=" + suppressions + ":print_suppressions=0"};
    // Extra entries come later, so in Child::start's name map they replace any default with the
    // same name.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    if (!child_.start({program}, env, log)) {
        error_ = "the app did not start";
        return false;
    }
    // Its window, once mapped (SDL names the process on it).
    const std::string search =
        "DISPLAY=" + display_ + " xdotool search --onlyvisible --pid " + std::to_string(child_.pid()) + " 2>/dev/null";
    window_ = 0;
    // Polled every 100 ms for up to 120 s, stopping early if the app exits; both failures leave
    // window_ at 0.
    waitUntil(
        [&] {
            window_ = std::strtoul(capture(search).c_str(), nullptr, 10);
            return window_ != 0 || !child_.running();
        },
        120);
    if (!window_) {
        error_ = "no window from the app (see " + log + ")";
        return false;
    }
    // Side by side on the screen: nothing covers another window's pixels.
    xdotool("windowmove --sync " + std::to_string(window_) + " " + std::to_string(x0_) + " 0");
    return true;
}

void AppWindow::quit() {
    // SDL turns SIGTERM into the window's quit event: the app ends as when closed.
    const int status = child_.stop(60);
    // A child already reaped by running() gives -1, which fails this check.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "app ended with status " << status;
    window_ = 0;
}

int AppWindow::xdotool(const std::string& args) const {
    const std::string command = "DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1";
    // Answers std::system's raw status; args reach the shell unquoted, so callers quote free text.
    return std::system(command.c_str());
}

void AppWindow::click(double x, double y) {
    // Real pointer events (XTEST) at the screen position of the window point; a
    // finger rests a moment before it lifts.
    xdotool("mousemove --sync " + std::to_string(x0_ + int(x)) + " " + std::to_string(int(y)));
    xdotool("mousedown 1 sleep 0.08 mouseup 1");
}

void AppWindow::drag(double x0, double y0, double x1, double y1) {
    auto at = [&](double x, double y) { return std::to_string(x0_ + int(x)) + " " + std::to_string(int(y)); };
    xdotool("mousemove --sync " + at(x0, y0));
    std::string moves = "mousedown 1";
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i)
        moves += " sleep 0.03 mousemove " + at(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps);
    xdotool(moves + " sleep 0.05 mouseup 1");
}

void AppWindow::type(const std::string& text) {
    // Keystrokes go to the focused window, so focus comes first.
    xdotool("windowfocus --sync " + std::to_string(window_));
    // "--" ends xdotool's options, so text starting with '-' is typed too.
    xdotool("type --delay 40 -- " + quoted(text));
}

void AppWindow::key(const std::string& combo) {
    xdotool("windowfocus --sync " + std::to_string(window_));
    xdotool("key --delay 40 " + combo);
}

namespace {

// One connection to each display for reading pictures, closed before its
// server goes: the next server may take the same display name.
std::mutex gDisplaysM;
// Guarded by gDisplaysM; a null entry is a failed open that the next displayFor retries.
std::map<std::string, Display*> gDisplays;

// A window read back while the app turns or replaces it can fail with BadMatch
// (its size changed since it was asked, or it is no longer viewable): XGetImage
// then gives nothing and the caller reads again. Any other error still ends the
// program, as Xlib's own handler does.
XErrorHandler gDefaultXErrorHandler = nullptr;
int onXError(Display* d, XErrorEvent* e) {
    if (e->request_code == X_GetImage && e->error_code == BadMatch) return 0;
    // Any other error is passed on to the handler Xlib had before.
    return gDefaultXErrorHandler ? gDefaultXErrorHandler(d, e) : 0;
}

Display* displayFor(const std::string& name) {
    std::lock_guard lock(gDisplaysM);
    static std::once_flag handler;
    // Xlib error handlers are process-wide, so this is installed once, before the first connection
    // opens.
    std::call_once(handler, [] { gDefaultXErrorHandler = XSetErrorHandler(onXError); });
    auto& d = gDisplays[name];
    if (!d) d = XOpenDisplay(name.c_str());
    return d;
}

}  // namespace

// Closes and forgets the shared connection for this display, so a later server on the same name
// gets a fresh one.
XServer::~XServer() {
    std::lock_guard lock(gDisplaysM);
    const auto it = gDisplays.find(display_);
    if (it == gDisplays.end()) return;
    if (it->second) XCloseDisplay(it->second);
    gDisplays.erase(it);
}

platform::media::Image AppWindow::shot() const {
    Display* d = displayFor(display_);
    if (!d || !window_) return {};
    // The window turns with the phone: read it at the shape it has now.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, Window(window_), &attributes)) return {};
    const int width = attributes.width, height = attributes.height;
    // Null when onXError swallowed a BadMatch; the caller then sees an empty image.
    XImage* image = XGetImage(d, Window(window_), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] = 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    // Row stride is width * 4 bytes.
    return platform::media::Image::fromPixels(width, height, pixels.data(), width * 4);
}

bool AppWindow::waitFor(const std::function<bool(const platform::media::Image&)>& test, double seconds) const {
    return waitUntil(
        [&] {
            const auto image = shot();
            // An empty shot counts as not yet, so polling continues.
            return !image.isNull() && test(image);
        },
        seconds);
}

// Shared by the object and its answering thread; text is set before the thread starts and only
// read after.
struct Clipboard::State {
    std::string text;
    std::atomic<bool> stop{false};
    std::atomic<bool> held{false};
    std::atomic<int> requests{0};
    std::thread thread;
};

// The stop flag is seen within one 20 ms poll; joining first keeps the thread's raw State pointer
// valid until state_ is released.
Clipboard::~Clipboard() {
    if (!state_) return;
    state_->stop = true;
    if (state_->thread.joinable()) state_->thread.join();
}

bool Clipboard::start(const XServer& x, const std::string& text, bool utf8) {
    Display* d = XOpenDisplay(x.display().c_str());
    if (!d) return false;
    state_ = std::make_shared<State>();
    state_->text = text;
    const ::Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    XSetSelectionOwner(d, clipboard, owner, CurrentTime);
    // Reading ownership back confirms the server accepted it.
    if (XGetSelectionOwner(d, clipboard) != owner) {
        XCloseDisplay(d);
        return false;
    }
    // The thread owns the connection from here and destroys the window and closes it when it ends.
    state_->thread = std::thread([d, owner, utf8, s = state_.get()] {
        const Atom targets = XInternAtom(d, "TARGETS", False);
        const Atom utf8String = XInternAtom(d, "UTF8_STRING", False);
        const std::vector<Atom> texts = utf8 ? std::vector<Atom>{utf8String, XA_STRING, XInternAtom(d, "TEXT", False)}
                                             : std::vector<Atom>{XA_STRING};
        std::vector<XSelectionRequestEvent> waiting;
        auto answer = [&](const XSelectionRequestEvent& q) {
            XSelectionEvent n{};
            n.type = SelectionNotify;
            n.display = d;
            n.requestor = q.requestor;
            n.selection = q.selection;
            n.target = q.target;
            n.time = q.time;
            n.property = None;  // refused unless a text or the targets were asked for
            // A requestor without a property gets the answer in a property named after the target.
            const Atom property = q.property != None ? q.property : q.target;
            if (q.target == targets) {
                std::vector<Atom> offered{targets};
                offered.insert(offered.end(), texts.begin(), texts.end());
                // TARGETS answers with itself plus each text type this clipboard serves.
                XChangeProperty(d, q.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered.data()), int(offered.size()));
                n.property = property;
            } else if (std::find(texts.begin(), texts.end(), q.target) != texts.end()) {
                // TEXT and UTF8_STRING requests are both answered with UTF8_STRING data.
                const Atom type = q.target == XA_STRING ? XA_STRING : utf8String;
                XChangeProperty(d, q.requestor, property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(s->text.data()), int(s->text.size()));
                n.property = property;
            }
            // A property of None in the notify tells the requestor it was refused.
            XSendEvent(d, q.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&n));
            XFlush(d);
        };
        while (!s->stop) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type != SelectionRequest || e.xselectionrequest.owner != owner) continue;
                // Only text requests are counted, so requests() excludes TARGETS.
                if (e.xselectionrequest.target != targets) ++s->requests;
                waiting.push_back(e.xselectionrequest);
            }
            // While held, requests queue; on release they are answered in arrival order.
            if (!s->held) {
                for (const auto& q : waiting) answer(q);
                waiting.clear();
            }
            // Waking on connection input or after 20 ms keeps the stop flag checked.
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        XDestroyWindow(d, owner);
        XCloseDisplay(d);
    });
    return true;
}

// hold and release dereference state_, so start must have got past opening the display.
void Clipboard::hold() { state_->held = true; }
void Clipboard::release() { state_->held = false; }
// 0 before start.
int Clipboard::requests() const { return state_ ? state_->requests.load() : 0; }

RedrawCounter::~RedrawCounter() {
    // Closing the connection also frees the damage object the server holds for it.
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool RedrawCounter::start(const XServer& x, unsigned long window) {
    Display* d = XOpenDisplay(x.display().c_str());
    if (!d) return false;
    display_ = d;
    int errorBase = 0;
    if (!XDamageQueryExtension(d, &eventBase_, &errorBase)) return false;
    damage_ = XDamageCreate(d, ::Window(window), XDamageReportRawRectangles);
    // XSync makes sure the damage object exists before take() drains.
    XSync(d, False);
    // Drops reports already queued so counting starts at zero.
    take();
    return damage_ != 0;
}

int RedrawCounter::take() {
    auto* d = static_cast<Display*>(display_);
    if (!d) return 0;
    // XSync brings in every event from drawing done so far; events other than damage reports are
    // discarded.
    XSync(d, False);
    int n = 0;
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        n += e.type == eventBase_ + XDamageNotify;
    }
    return n;
}

double cpuSeconds(pid_t pid) {
    // Fields 14 and 15 of /proc/<pid>/stat, after the command's closing parenthesis.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The last ')' is used because the command name itself may hold ')' or spaces.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // Skipping ") " makes the first token field 3; for "12 (a b) S 1 ..." it is "S".
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // Ticks over clock rate: utime 150 plus stime 50 at 100 ticks/s gives 2.0 s; -1 if no ')' was
    // read.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

bool waitUntil(const std::function<bool()>& test, double seconds) {
    const auto start = Clock::now();
    for (;;) {
        // The test runs before the deadline is checked, so it runs at least once even with 0
        // seconds.
        if (test()) return true;
        if (since(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Channels of 0xAARRGGBB pixels as shot() builds them.
int red(std::uint32_t p) { return int((p >> 16) & 0xFF); }
int green(std::uint32_t p) { return int((p >> 8) & 0xFF); }
int blue(std::uint32_t p) { return int(p & 0xFF); }
// 0xFF8040 gives 255 - 64 = 191.
int spread(std::uint32_t p) { return std::max({red(p), green(p), blue(p)}) - std::min({red(p), green(p), blue(p)}); }

int count(const platform::media::Image& image, int x, int y, int w, int h,
          const std::function<bool(std::uint32_t)>& test) {
    int n = 0;
    // The rectangle is clipped to the image: x = -5, w = 10 covers columns 0 to 4, and one lying
    // fully outside counts 0.
    for (int j = std::max(0, y); j < std::min(image.pixelHeight(), y + h); ++j)
        for (int i = std::max(0, x); i < std::min(image.pixelWidth(), x + w); ++i) n += test(image.pixel(i, j));
    return n;
}

int changed(const platform::media::Image& a, const platform::media::Image& b, int x, int y, int w, int h) {
    int n = 0;
    const int right = std::min({x + w, a.pixelWidth(), b.pixelWidth()});
    const int bottom = std::min({y + h, a.pixelHeight(), b.pixelHeight()});
    // Every second pixel in both directions is sampled, clipped to the smaller shot; a 10x10
    // region checks 25 pixels.
    for (int j = std::max(0, y); j < bottom; j += 2)
        for (int i = std::max(0, x); i < right; i += 2) {
            const std::uint32_t p = a.pixel(i, j), q = b.pixel(i, j);
            n += std::abs(red(p) - red(q)) > 24 || std::abs(green(p) - green(q)) > 24 ||
                 std::abs(blue(p) - blue(q)) > 24;
        }
    return n;
}

}  // namespace journey
