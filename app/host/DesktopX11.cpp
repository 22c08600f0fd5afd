/*
 * Reaches beneath SDL to X11 for a window's connection descriptor, its position on the root
 * window, and the clipboard's text. Clipboard reads go through a second, lazily opened connection
 * with its own window, so SDL's event queue is never drained. UTF8_STRING is asked for first, then
 * STRING, both under one shared deadline. The result is nullopt when the window is not on X11, and
 * an empty string when nothing usable came back.
 */
#include "app/host/DesktopX11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <chrono>
#include <climits>

namespace host::x11 {

// -1 for a null window or a non-X11 subsystem; callers can then poll instead of watching a
// descriptor.
int eventDescriptor(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        return ConnectionNumber(info.info.x11.display);
    return -1;
}

std::optional<std::pair<int, int>> windowOrigin(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return std::nullopt;
    Display* d = info.info.x11.display;
    int x = 0, y = 0;
    ::Window child = 0;
    // The translated (0,0) of the window's own space is its top-left corner on the root; the child
    // result is not used.
    if (!XTranslateCoordinates(d, info.info.x11.window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return std::nullopt;
    return std::make_pair(x, y);
}

namespace {

// A connection and an unseen window of its own for the clipboard's answers, so
// that waiting for them takes no event from SDL's connection.
struct Requestor {
    Display* display = nullptr;
    ::Window window = 0;
    Atom clipboard = 0, utf8 = 0, property = 0;
};

// A single requestor is kept for the process; a failed open is not retried, so every later call
// answers null.
Requestor* requestorFor(Display* sdlDisplay) {
    static Requestor r;
    static bool tried = false;
    if (!tried) {
        tried = true;
        r.display = XOpenDisplay(DisplayString(sdlDisplay));
        if (r.display) {
            r.window = XCreateSimpleWindow(r.display, DefaultRootWindow(r.display), -10, -10, 1, 1, 0, 0, 0);
            r.clipboard = XInternAtom(r.display, "CLIPBOARD", False);
            r.utf8 = XInternAtom(r.display, "UTF8_STRING", False);
            // The property on the requestor's window where the owner is asked to place its answer.
            r.property = XInternAtom(r.display, "SF_PASTE", False);
        }
    }
    return r.display ? &r : nullptr;
}

// Bytes at or above 0x80 become two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
std::string latin1ToUtf8(const unsigned char* s, unsigned long n) {
    std::string out;
    for (unsigned long i = 0; i < n; ++i) {
        if (s[i] < 0x80) {
            out += char(s[i]);
        } else {
            out += char(0xC0 | (s[i] >> 6));
            out += char(0x80 | (s[i] & 0x3F));
        }
    }
    return out;
}

// Unanswered means the deadline passed, and the caller then stops trying other targets.
enum class Answer { Text, Refused, Unanswered };

// Asks the owner for the selection as `target` and waits for its answer.
Answer ask(Requestor& r, Atom target, std::chrono::steady_clock::time_point deadline, std::string& text) {
    // Answers to an earlier request that was given up on are dropped first.
    while (XPending(r.display)) {
        XEvent stale;
        XNextEvent(r.display, &stale);
    }
    // The property is cleared before asking so that an old value cannot be read as the answer.
    XDeleteProperty(r.display, r.window, r.property);
    XConvertSelection(r.display, r.clipboard, target, r.property, r.window, CurrentTime);
    XFlush(r.display);
    for (;;) {
        while (XPending(r.display)) {
            XEvent e;
            XNextEvent(r.display, &e);
            // Events for other requests or targets are skipped while waiting.
            if (e.type != SelectionNotify || e.xselection.requestor != r.window || e.xselection.target != target)
                continue;
            if (e.xselection.property == None) return Answer::Refused;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // Reading with delete set removes the property afterwards; INT_MAX/4 is the length in
            // 32-bit units.
            if (XGetWindowProperty(r.display, r.window, r.property, 0, INT_MAX / 4, True, AnyPropertyType, &type,
                                   &format, &count, &after, &data) != Success)
                return Answer::Refused;
            Answer answer = Answer::Refused;
            // A text too large for one answer (INCR) is not taken: pastes are typed-size.
            if (data && format == 8 && type == r.utf8) {
                text.assign(reinterpret_cast<const char*>(data), count);
                answer = Answer::Text;
            } else if (data && format == 8 && type == XA_STRING) {
                text = latin1ToUtf8(data, count);
                answer = Answer::Text;
            }
            if (data) XFree(data);
            return answer;
        }
        // The wait sleeps on the connection for the remaining milliseconds, then the loop checks
        // for pending events again.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Answer::Unanswered;
        pollfd p{ConnectionNumber(r.display), POLLIN, 0};
        ::poll(&p, 1, int(left.count()));
    }
}

}  // namespace

std::optional<std::string> clipboardText(SDL_Window* window, double seconds) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return std::nullopt;
    Requestor* r = requestorFor(info.info.x11.display);
    if (!r) return std::nullopt;
    std::string text;
    // With no owner the clipboard is empty, which is an answer rather than a failure, so no
    // request is made.
    if (XGetSelectionOwner(r->display, r->clipboard) == None) return text;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    // A refusal of UTF8_STRING falls through to STRING.
    for (Atom target : {r->utf8, Atom(XA_STRING)}) {
        const Answer answer = ask(*r, target, deadline, text);
        if (answer == Answer::Text) return text;
        if (answer == Answer::Unanswered) break;
    }
    // Both targets were refused, or the deadline passed.
    return std::string();
}

}  // namespace host::x11
