/*
 * Shows one photo as a zoomable page that is its own scroll delegate and zooms its image view.
 * setPhoto drops any running load. On a first show with a placeholder but no picture, the
 * placeholder animates out of the thumbnail's frame while the load runs, and photoStartLoad then
 * shows the picture or the ring; in other cases photoStartLoad runs at once. Loaded pictures are
 * stored on the photo and fitted by adjustFrame. A single tap leads to hide, which animates back
 * to the thumbnail and tells the delegate as it starts and as it ends.
 */
#include "ui/LumoPhotoView.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "ui/HeadImage.h"
#include "ui/LumoPhotoLoadingView.h"
#include "ui/LumoWebCache.h"

namespace ui {

using platform::Point;
using platform::Rect;
using platform::Size;
using platform::media::Image;
using platform::ui::ImageView;
using platform::ui::TapGestureRecognizer;

LumoPhotoView::LumoPhotoView(Rect frame) : ScrollView(frame) {
    setClipsToBounds(true);
    imageView_ = ImageView::create();
    imageView_->setContentMode(platform::ContentMode::ScaleAspectFit);
    addSubview(imageView_);
    loadingView_ = LumoPhotoLoadingView::create();

    setBackgroundColor(platform::ui::Color::clear());
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setDecelerationRate(kDecelerationRateFast);
    setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth | platform::ui::AutoresizingFlexibleHeight);

    // The single tap does not wait for the double tap to fail: the flag a double
    // tap sets within kSingleTapDelay keeps the first tap from closing.
    singleTap_ = TapGestureRecognizer::create([this](platform::ui::GestureRecognizer&) { handleSingleTap(); });
    singleTap_->setDelaysTouchesBegan(true);
    singleTap_->setNumberOfTapsRequired(1);
    doubleTapRecognizer_ = TapGestureRecognizer::create(
        [this](platform::ui::GestureRecognizer& g) { handleDoubleTap(g.locationInView(imageView_.get())); });
    doubleTapRecognizer_->setNumberOfTapsRequired(2);
    addGestureRecognizer(singleTap_);
    addGestureRecognizer(doubleTapRecognizer_);
}

LumoPhotoView::~LumoPhotoView() { cancelLoad(); }

std::shared_ptr<LumoPhotoView> LumoPhotoView::create(Rect frame) {
    auto v = std::make_shared<LumoPhotoView>(frame);
    // Pages need shared ownership, as made here, for weakSelf's shared_from_this.
    v->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(v));
    return v;
}

std::weak_ptr<LumoPhotoView> LumoPhotoView::weakSelf() {
    return std::static_pointer_cast<LumoPhotoView>(shared_from_this());
}

std::shared_ptr<platform::ui::View> LumoPhotoView::viewForZoomingInScrollView(ScrollView&) { return imageView_; }

void LumoPhotoView::setPhoto(LumoPhotoRef photo) {
    // Cancelling first keeps an image still loading for the previous photo from landing in a
    // reused page.
    cancelLoad();
    loadingView_->removeFromSuperview();
    photo_ = std::move(photo);
    imageView_->setContentMode(platform::ContentMode::ScaleAspectFit);
    doubleTap_ = false;
    if (photo_) showImage();
}

void LumoPhotoView::showImage() {
    auto src = photo_->srcImageView();
    if (photo_->firstShow() && photo_->image().isNull() && !photo_->placeholder().isNull()) {
        // The picture seems to leave the thumbnail and grow from it while it loads.
        imageView_->setImage(photo_->placeholder());
        if (src) src->setImage({});
        // A picture is stored on the photo before adjustFrame runs; only a null result goes
        // through photoDidFinishLoadWithImage, which shows the failure text.
        load(photo_->url(), photo_->placeholder(), [](LumoPhotoView& self, const Image& image) {
            if (image.isNull()) {
                self.photoDidFinishLoadWithImage(image);
                return;
            }
            self.photo_->setImage(image);
            self.adjustFrame();
        });
    } else {
        // Without a placeholder there is nothing to grow yet: the ring shows, and
        // the opening animation plays once the picture is there.
        photoStartLoad();
    }
    // With the placeholder in place this starts the opening animation; adjustFrame does nothing
    // while the image view is empty.
    adjustFrame();
}

void LumoPhotoView::photoStartLoad() {
    if (!photo_) return;
    if (!photo_->image().isNull()) {
        setScrollEnabled(true);
        imageView_->setImage(photo_->image());
        return;
    }
    // Scrolling stays off until a load succeeds; a failure leaves it off.
    setScrollEnabled(false);
    loadingView_->showLoading();
    addSubview(loadingView_);
    auto src = photo_->srcImageView();
    load(photo_->url(), src ? src->image() : Image(),
         [](LumoPhotoView& self, const Image& image) { self.photoDidFinishLoadWithImage(image); });
}

void LumoPhotoView::photoDidFinishLoadWithImage(const Image& image) {
    if (!photo_) return;
    if (!image.isNull()) {
        setScrollEnabled(true);
        photo_->setImage(image);
        imageView_->setImage(image);
        loadingView_->removeFromSuperview();
        if (auto d = photoViewDelegate()) d->photoViewImageFinishLoad(*this);
    } else {
        addSubview(loadingView_);
        loadingView_->showFailure();
    }
    adjustFrame();
}

void LumoPhotoView::load(const std::string& url, const Image& placeholder,
                         std::function<void(LumoPhotoView&, const Image&)> done) {
    // For an address that cannot be loaded, done runs synchronously with the null image, so the
    // failure text shows before load returns.
    if (!isLoadableImageAddress(url)) {
        cancelLoad();
        imageView_->setImage(placeholder);
        done(*this, Image());
        return;
    }
    // The callback is bound through the page's weak reference; the error, cache type and address
    // are dropped, so done sees only the image.
    loadImage(*imageView_, url, placeholder, WebImageRetryFailed | WebImageLowPriority,
              platform::bindWeak(weakSelf(), [done](LumoPhotoView& self, const Image& image, const platform::Error&,
                                                    WebImageCacheType, const std::string&) { done(self, image); }));
}

void LumoPhotoView::cancelLoad() { cancelImageLoad(*imageView_); }

Rect LumoPhotoView::sourceFrame() const {
    if (photo_) {
        if (auto src = photo_->srcImageView()) return src->convertRect(src->bounds(), nullptr);
    }
    // Without a thumbnail, the result is a zero-size rect at the superview's centre: for 320×568
    // bounds it is {160, 284, 0, 0}, so the picture grows from a point and shrinks to one.
    const Rect b = superviewPtr() ? superviewPtr()->bounds() : bounds();
    return {b.width() / 2, b.height() / 2, 0, 0};
}

void LumoPhotoView::adjustFrame() {
    const Image& image = imageView_->image();
    if (image.isNull()) return;
    const Size size = image.size();
    const double W = bounds().width(), H = bounds().height();
    // A picture (or page) of no size has nothing to fit and must not divide by zero.
    if (!(size.width > 0 && size.height > 0 && W > 0 && H > 0)) return;

    const double screenScale = platform::ui::Screen::main().scale();
    // minScale fits the width but never enlarges: a 1280-wide picture on a 320-wide page gives
    // 0.25, and a 200-wide one gives 1. maxScale is 1 on a 2× screen, and each fit resets the zoom
    // to minScale.
    const double minScale = std::min(W / size.width, 1.0);
    const double maxScale = screenScale > 0 ? 2.0 / screenScale : 2.0;
    setMaximumZoomScale(maxScale);
    setMinimumZoomScale(minScale);
    setZoomScale(minScale);

    Rect fitted;
    // A landscape page fits the height and centres horizontally; otherwise the width is fitted and
    // centred vertically. For a 320×568 page and a 1000×500 picture, h = 160 and y = 204, giving
    // {0, 204, 320, 160}; a 500×2000 picture gives h = 1280, so y is 0.
    if (W > H) {
        const double w = H * size.width / size.height;
        fitted = {w < W ? std::floor(float((W - w) * 0.5)) : 0.0, 0, w, H};
    } else {
        const double h = W * size.height / size.width;
        fitted = {0, h < H ? std::floor(float((H - h) * 0.5)) : 0.0, W, h};
    }
    setContentSize({0, fitted.height()});

    // The flag is cleared before animating, so the fit that follows the load plays no second
    // opening.
    if (photo_ && photo_->firstShow()) {
        photo_->setFirstShow(false);
        imageView_->setFrame(sourceFrame());
        auto weak = weakSelf();
        auto photo = photo_;
        // The completion puts the placeholder back on the thumbnail, and starts the load only if
        // the page still lives and holds this photo, since a reused page may show another by then.
        platform::ui::animate(
            kOpenDuration, [this, fitted] { imageView_->setFrame(fitted); },
            [weak, photo](bool) {
                if (auto src = photo->srcImageView()) src->setImage(photo->placeholder());
                auto self = weak.lock();
                if (self && self->photo_ == photo) self->photoStartLoad();
            });
    } else {
        imageView_->setFrame(fitted);
    }
}

void LumoPhotoView::handleDoubleTap(Point point) {
    doubleTap_ = true;
    // A 1×1 rect at the tap point zooms in as far as the maximum allows around it; at the maximum,
    // a double tap zooms back out to fit.
    if (zoomScale() != maximumZoomScale())
        zoomToRect({point.x, point.y, 1, 1}, true);
    else
        setZoomScale(minimumZoomScale(), true);
}

void LumoPhotoView::handleSingleTap() {
    doubleTap_ = false;
    platform::dispatch::after(kSingleTapDelay, platform::bindWeak(weakSelf(), &LumoPhotoView::hide));
}

void LumoPhotoView::hide() {
    if (doubleTap_ || !photo_) return;
    loadingView_->removeFromSuperview();
    setContentOffset({0, 0});
    auto photo = photo_;
    auto src = photo->srcImageView();
    if (src) src->setImage({});
    auto weak = weakSelf();
    // For a clipping thumbnail, reset swaps in its snapshot, stretched, kCaptureDelay into the
    // closing animation.
    if (src && src->clipsToBounds()) {
        platform::dispatch::after(kCaptureDelay, platform::bindWeak(weak, &LumoPhotoView::reset));
    }
    const Rect target = sourceFrame();
    platform::ui::animate(
        kCloseDuration,
        [this, target] {
            if (auto d = photoViewDelegate()) d->photoViewSingleTap(*this);
            imageView_->setFrame(target);
        },
        [weak, photo](bool) {
            // The thumbnail gets its placeholder back even if the page has gone; the delegate
            // hears of the end only while the page lives.
            if (auto source = photo->srcImageView()) source->setImage(photo->placeholder());
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->photoViewDelegate()) d->photoViewDidEndZoom(*self);
        });
}

void LumoPhotoView::reset() {
    if (!photo_) return;
    imageView_->setImage(photo_->capture());
    imageView_->setContentMode(platform::ContentMode::ScaleToFill);
}

}  // namespace ui
