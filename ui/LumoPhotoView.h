#pragma once
// One page of the photo browser: shows one LumoPhoto fitted to the page, zooms by
// pinch and double tap, loads the picture from its address with a progress ring
// or a failure text, opens with an animation from the tapped thumbnail and closes
// on a single tap with an animation back to it.

#include <cstdint>
#include <memory>

#include "platform/media/Image.h"
#include "platform/ui/ScrollView.h"
#include "ui/LumoPhoto.h"

namespace platform::ui {
class ImageView;
class TapGestureRecognizer;
}  // namespace platform::ui

namespace ui {

class LumoPhotoLoadingView;
class LumoPhotoView;

class LumoPhotoViewDelegate {
public:
    virtual ~LumoPhotoViewDelegate() = default;
    // A load from the address finished with a picture.
    virtual void photoViewImageFinishLoad(LumoPhotoView&) {}
    // The closing animation starts.
    virtual void photoViewSingleTap(LumoPhotoView&) {}
    // The closing animation ended.
    virtual void photoViewDidEndZoom(LumoPhotoView&) {}
};

class LumoPhotoView : public platform::ui::ScrollView, public platform::ui::ScrollViewDelegate {
public:
    static constexpr double kOpenDuration = 0.3;
    static constexpr double kCloseDuration = 0.25;
    // A single tap closes this long after it, unless a double tap came meanwhile.
    static constexpr double kSingleTapDelay = 0.2;
    static constexpr double kCaptureDelay = 0.15;

    explicit LumoPhotoView(platform::Rect frame = {});
    ~LumoPhotoView() override;
    // A page that is its own scroll delegate (the zoomed view is its image view).
    static std::shared_ptr<LumoPhotoView> create(platform::Rect frame = {});

    const LumoPhotoRef& photo() const { return photo_; }
    // Keeps the photo and starts showing it; a page taken for another photo drops
    // whatever it was loading.
    void setPhoto(LumoPhotoRef photo);

    std::shared_ptr<LumoPhotoViewDelegate> photoViewDelegate() const { return photoViewDelegate_.lock(); }
    void setPhotoViewDelegate(std::weak_ptr<LumoPhotoViewDelegate> d) { photoViewDelegate_ = std::move(d); }

    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<LumoPhotoLoadingView>& loadingView() const { return loadingView_; }
    bool doubleTap() const { return doubleTap_; }

    void photoStartLoad();
    void photoDidFinishLoadWithImage(const platform::media::Image& image);
    // Fits the picture to the page (and plays the opening animation once).
    void adjustFrame();
    void hide();
    // The thumbnail's snapshot, stretched, for the end of the closing animation.
    void reset();

    void handleSingleTap();
    // The point in the image view's coordinates.
    void handleDoubleTap(platform::Point point);

    std::shared_ptr<platform::ui::View> viewForZoomingInScrollView(platform::ui::ScrollView&) override;
    const char* className() const override { return "LumoPhotoView"; }

private:
    void showImage();
    // Loads the address into the image view over the placeholder; `done` gets the
    // picture, or the null image when it could not be had.
    void load(const std::string& url, const platform::media::Image& placeholder,
              std::function<void(LumoPhotoView&, const platform::media::Image&)> done);
    void cancelLoad();
    // Where the picture opens from and closes to, in window coordinates.
    platform::Rect sourceFrame() const;
    std::weak_ptr<LumoPhotoView> weakSelf();

    LumoPhotoRef photo_;
    std::weak_ptr<LumoPhotoViewDelegate> photoViewDelegate_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<LumoPhotoLoadingView> loadingView_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> singleTap_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> doubleTapRecognizer_;
    bool doubleTap_ = false;
};

}  // namespace ui
