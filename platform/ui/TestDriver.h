#pragma once
// Drives a window the way a user would and reads what it shows: find views by text,
// tag, type or accessibility label; tap, long-press, swipe and pan through the
// window's touch delivery with the clock advanced between steps; read frames in
// window coordinates, texts, colours and fonts; write a picture.
//
// Finding only considers views a user could see: in the window, not hidden, alpha
// of at least 0.01 along the chain. Other view kinds add what they show as text
// through addTextReader (a text field's text, a cell's labels...).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

class TestDriver {
public:
    explicit TestDriver(std::shared_ptr<Window> window);

    Window& window() const { return *window_; }
    const std::shared_ptr<Window>& windowRef() const { return window_; }

    // ---- Time: the manual clock when one is installed, else real waiting.
    // Runs ready main-queue work and lays out the window.
    void settle();
    // Advances the clock (running what falls due), then settles.
    void advance(double seconds);

    // ---- Finding (depth first, back to front in subview order).
    std::vector<ViewRef> allVisibleViews() const;
    ViewRef findByText(std::string_view text) const;
    std::vector<ViewRef> findAllByText(std::string_view text) const;
    // Views whose text contains the fragment.
    ViewRef findByTextContaining(std::string_view fragment) const;
    ViewRef findByTag(int tag) const;
    ViewRef findByAccessibilityLabel(std::string_view label) const;
    ViewRef findByAccessibilityIdentifier(std::string_view id) const;
    template <class T>
    std::vector<std::shared_ptr<T>> findAllOfType() const {
        std::vector<std::shared_ptr<T>> out;
        for (auto& v : allVisibleViews())
            if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(std::move(t));
        return out;
    }
    template <class T>
    std::shared_ptr<T> findOfType(std::size_t nth = 0) const {
        auto all = findAllOfType<T>();
        return nth < all.size() ? all[nth] : nullptr;
    }
    bool isVisible(const View& v) const;

    // ---- Reading.
    Rect frameInWindow(const View& v) const;
    // A label's text, a button's current title, or what a text reader answers.
    std::optional<std::string> textOf(const View& v) const;
    std::optional<Color> textColorOf(const View& v) const;
    std::optional<Font> fontOf(const View& v) const;
    using TextReader = std::function<std::optional<std::string>(const View&)>;
    static void addTextReader(TextReader reader);

    // ---- Touching (window coordinates). Each answers the view that was hit.
    ViewRef tap(Point p, int tapCount = 1);
    // At the centre of the view's visible frame; nullptr when it is not visible.
    ViewRef tap(const View& v);
    ViewRef tapText(std::string_view text);
    ViewRef longPress(Point p, double seconds = 1.0);
    // Moves from a to b in `steps` moves spread over `seconds`, then lifts.
    ViewRef swipe(Point a, Point b, double seconds = 0.15, int steps = 5);
    ViewRef pan(Point a, Point b, double seconds = 0.6, int steps = 12);

    // Raw touches for sequences of one's own (several at once for pinches).
    TouchRef touchDown(Point p, int tapCount = 1);
    void touchMove(const TouchRef& t, Point p);
    void touchesMove(const std::vector<std::pair<TouchRef, Point>>& moves);
    void touchUp(const TouchRef& t);
    void touchesDown(const TouchSet& touches);
    void touchesUp(const TouchSet& touches);
    void touchCancel(const TouchRef& t);

    // ---- Pictures.
    bool writePicture(const std::string& path) const;
    // An indented listing of the visible tree (class, frame, text), for failures.
    std::string dump() const;

private:
    void send(const TouchSet& touches, TouchPhase phase);
    static double now();

    std::shared_ptr<Window> window_;
};

}  // namespace platform::ui
