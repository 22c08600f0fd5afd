#pragma once
// The desktop window's dealings with the X window system, kept apart from the
// window's code: Xlib's macros (None, Status, Window...) would reach the
// platform's names. Without an X display (another SDL video driver) each answers
// that it has nothing.

#include <optional>
#include <string>
#include <utility>

struct SDL_Window;

namespace host::x11 {

// The descriptor of the X connection the window's events arrive on, or -1.
int eventDescriptor(SDL_Window* window);

// The clipboard's text, asked of the program that holds it: as UTF-8, else as
// Latin-1 text (converted), waiting up to `seconds` for its answer. Empty when
// nobody holds a text or nobody answers; nothing when the window is not on X.
//
// SDL's own reader is not used there: it asks for UTF-8 only (an owner that
// offers plain text gets an empty paste), gives up after one second, and then
// takes the clipboard itself with an empty text, so that every later paste is
// empty too until another program copies something.
std::optional<std::string> clipboardText(SDL_Window* window, double seconds);

// Where the window's top left corner is on the screen, as the X server has it.
// SDL's own idea can be stale (a move to 0,0 by another program is not
// reported to it), and SDL moves the window there when it resizes it.
std::optional<std::pair<int, int>> windowOrigin(SDL_Window* window);

}  // namespace host::x11
