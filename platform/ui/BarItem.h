#pragma once
// What bar button items and tab bar items share: a title, an image and how it is
// coloured, enabled, tag, and title text attributes per control state. Items are
// not views: the bar that shows an item makes and updates its view, and hears of
// changes through changeHandler.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/media/Image.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"

namespace platform::ui {

// Template images are drawn in the bar's tint (their alpha as a mask); original
// ones in their own colours. Automatic means template in bars.
enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

class BarItem {
public:
    virtual ~BarItem() = default;

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const media::Image& image() const { return image_; }
    void setImage(media::Image i);
    ImageRenderingMode imageRenderingMode() const { return renderingMode_; }
    void setImageRenderingMode(ImageRenderingMode m);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    EdgeInsets imageInsets() const { return imageInsets_; }
    void setImageInsets(EdgeInsets e);
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string s) { accessibilityLabel_ = std::move(s); }

    void setTitleTextAttributes(TextAttributes attributes, ControlState state = ControlState::Normal);
    // What was set for exactly that state.
    std::optional<TextAttributes> titleTextAttributesForState(ControlState state) const;

    // Set by the bar that shows the item.
    std::function<void()> changeHandler;

protected:
    void changed() {
        if (changeHandler) changeHandler();
    }

private:
    std::string title_;
    media::Image image_;
    ImageRenderingMode renderingMode_ = ImageRenderingMode::Automatic;
    bool enabled_ = true;
    int tag_ = 0;
    EdgeInsets imageInsets_;
    std::string accessibilityLabel_;
    std::map<unsigned, TextAttributes> titleAttributes_;
};

// The image drawn in one colour where it is opaque (a template image).
media::Image tintedImage(const media::Image& image, const Color& color);

}  // namespace platform::ui
