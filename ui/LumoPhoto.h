#pragma once
// One picture of the photo browser: given as a loaded image or as an address to
// load, with the thumbnail it opens from and closes to. The caller's own object
// rides along in callbackParam; in select mode `selected` is the result.

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/Image.h"

namespace platform::ui {
class ImageView;
}

namespace ui {

class LumoPhoto {
public:
    static std::shared_ptr<LumoPhoto> create() { return std::make_shared<LumoPhoto>(); }

    // Where to load the picture while `image` is null (an http(s) address).
    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const platform::media::Image& image() const { return image_; }
    void setImage(platform::media::Image image) { image_ = std::move(image); }

    // Keeps the thumbnail, takes its current image as placeholder and, when it
    // clips to its bounds, a snapshot of what it shows as capture.
    const std::shared_ptr<platform::ui::ImageView>& srcImageView() const { return srcImageView_; }
    void setSrcImageView(std::shared_ptr<platform::ui::ImageView> view);
    const platform::media::Image& placeholder() const { return placeholder_; }
    const platform::media::Image& capture() const { return capture_; }
    // The thumbnail's layer drawn into an opaque picture of its bounds at the
    // screen's scale.
    static platform::media::Image capture(platform::ui::ImageView& view);

    const std::any& callbackParam() const { return callbackParam_; }
    void setCallbackParam(std::any p) { callbackParam_ = std::move(p); }

    bool selected() const { return selected_; }
    void setSelected(bool s) { selected_ = s; }
    bool firstShow() const { return firstShow_; }
    void setFirstShow(bool f) { firstShow_ = f; }
    bool save() const { return save_; }
    void setSave(bool s) { save_ = s; }
    std::int32_t index() const { return index_; }
    void setIndex(std::int32_t i) { index_ = i; }

private:
    std::string url_;
    platform::media::Image image_;
    std::shared_ptr<platform::ui::ImageView> srcImageView_;
    platform::media::Image placeholder_;
    platform::media::Image capture_;
    std::any callbackParam_;
    bool selected_ = false;
    bool firstShow_ = false;
    bool save_ = false;
    std::int32_t index_ = 0;
};

using LumoPhotoRef = std::shared_ptr<LumoPhoto>;

}  // namespace ui
