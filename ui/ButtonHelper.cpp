/*
 * Keeps touch margins in a static table keyed by button address, since the margins are stored
 * outside the button. A button owned by a shared_ptr is stored with a weak owner, so a lookup can
 * tell it from a new button at a reused address. HelperButton erases its entry when destroyed and
 * grows its hit area by enlargedRect.
 */
#include "ui/ButtonHelper.h"

#include <unordered_map>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

using platform::Rect;
using platform::ui::Button;

namespace {

// Margins by button. An entry holds the button weakly: a new button at a dead
// one's address never inherits its margins.
struct Stored {
    std::weak_ptr<platform::ui::Responder> owner;
    bool shared;  // made with create(): the weak owner proves identity
    EnlargeEdges edges;
};
std::unordered_map<const Button*, Stored>& table() {
    static std::unordered_map<const Button*, Stored> t;
    return t;
}

void store(Button& button, EnlargeEdges edges) {
    auto& t = table();
    // Drop entries of buttons that are gone, so the table stays small.
    if (t.size() > 64)
        for (auto it = t.begin(); it != t.end();)
            it = it->second.shared && it->second.owner.expired() ? t.erase(it) : std::next(it);
    std::weak_ptr<platform::ui::Responder> owner = button.weak_from_this();
    // A button not owned by a shared_ptr has an expired weak_from_this, so its entry is unshared
    // and lookups trust the address alone.
    const bool shared = !owner.expired();
    t[&button] = {std::move(owner), shared, edges};
}

}  // namespace

void setEnlargeEdgeWithTop(Button& button, double top, double right, double bottom, double left) {
    // All four sides are stored, even when 0; enlargedRect skips sides at or below 0.
    store(button, {float(top), float(right), float(bottom), float(left)});
}

void setEnlargeEdge(Button& button, double size) { setEnlargeEdgeWithTop(button, size, size, size, size); }

EnlargeEdges enlargeEdges(const Button& button) {
    auto& t = table();
    auto it = t.find(&button);
    if (it == t.end()) return {};
    if (!it->second.shared) return it->second.edges;
    auto owner = it->second.owner.lock();
    // An expired owner, or an owner that is another object, marks the entry stale: it is dropped
    // and no margins are returned.
    if (!owner || owner.get() != static_cast<const platform::ui::Responder*>(&button)) {
        t.erase(it);
        return {};
    }
    return it->second.edges;
}

Rect enlargedRect(const Button& button) {
    const EnlargeEdges e = enlargeEdges(button);
    Rect r = button.bounds();
    // For example, bounds (0,0,40,40) with every margin 10 become (-10,-10,60,60).
    if (e.top && *e.top > 0) {
        r.origin.y -= *e.top;
        r.size.height += *e.top;
    }
    if (e.bottom && *e.bottom > 0) r.size.height += *e.bottom;
    if (e.left && *e.left > 0) {
        r.origin.x -= *e.left;
        r.size.width += *e.left;
    }
    if (e.right && *e.right > 0) r.size.width += *e.right;
    return r;
}

void centerImageAndTitle(Button& button, float gap) {
    // Lays out first so the image and title frames measured below are current.
    button.layoutIfNeeded();
    const auto imageSize = button.imageView()->frame().size;
    const auto titleSize = button.titleLabel()->frame().size;
    const double iw = imageSize.width, ih = imageSize.height;
    const double tw = titleSize.width, th = titleSize.height;
    const double total = gap + ih + th;
    button.setImageEdgeInsets({-(total - ih), 0, 0, -tw});
    button.setTitleEdgeInsets({0, -iw, -(total - th), 0});
}

void centerImageAndTitle(Button& button) { centerImageAndTitle(button, 0); }

HelperButton::~HelperButton() { table().erase(this); }

std::shared_ptr<platform::ui::View> HelperButton::hitTest(platform::Point p, const platform::ui::Event* event) {
    // The enlarged area widens where a touch may land, never whether one may.
    if (!canReceiveTouches()) return nullptr;
    const Rect r = enlargedRect(*this);
    // With no margin above 0 the rect equals the bounds, and the base hit test decides.
    if (r == bounds()) return Button::hitTest(p, event);
    return r.contains(p) ? self<View>() : nullptr;
}

}  // namespace ui
