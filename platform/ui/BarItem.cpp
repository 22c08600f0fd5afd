/*
 * Stores what bar items share; each setter calls changed() so the bar that owns the item hears of
 * it. tintedImage makes the one-colour copies that bars show for template images, caching them
 * across restyles.
 */
#include "platform/ui/BarItem.h"

#include <vector>

#include "platform/ui/Canvas.h"

namespace platform::ui {

// setTitle and setEnabled skip the notification when the value is unchanged; the other setters
// always send it.
void BarItem::setTitle(std::string t) {
    if (t == title_) return;
    title_ = std::move(t);
    changed();
}

void BarItem::setImage(media::Image i) {
    image_ = std::move(i);
    changed();
}

void BarItem::setImageRenderingMode(ImageRenderingMode m) {
    renderingMode_ = m;
    changed();
}

void BarItem::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    changed();
}

void BarItem::setImageInsets(EdgeInsets e) {
    imageInsets_ = e;
    changed();
}

void BarItem::setTitleTextAttributes(TextAttributes attributes, ControlState state) {
    titleAttributes_[unsigned(state)] = std::move(attributes);
    changed();
}

// Exact lookup by state, with no fallback to the normal state.
std::optional<TextAttributes> BarItem::titleTextAttributesForState(ControlState state) const {
    auto it = titleAttributes_.find(unsigned(state));
    if (it == titleAttributes_.end()) return std::nullopt;
    return it->second;
}

media::Image tintedImage(const media::Image& image, const Color& color) {
    // A null image or one with a non-positive size comes back unchanged.
    if (image.isNull()) return image;
    Size s = image.size();
    if (s.width <= 0 || s.height <= 0) return image;
    // Bars restyle their items on every layout: keep the last few pictures.
    struct Entry {
        media::Image source;
        Color color;
        media::Image tinted;
    };
    // Searched linearly for an equal source and colour; a hit does not reorder entries, so the one
    // dropped at 48 is the oldest inserted.
    static std::vector<Entry> cache;
    for (auto& e : cache)
        if (e.source == image && e.color == color) return e.tinted;
    Canvas canvas(s, image.scale() > 0 ? image.scale() : 1.0);
    canvas.drawImageTinted(image, {0, 0, s.width, s.height}, color);
    media::Image out = canvas.makeImage();
    if (cache.size() >= 48) cache.erase(cache.begin());
    cache.push_back({image, color, out});
    return out;
}

}  // namespace platform::ui
