/*
 * Makes an image view respond to pan, pinch, rotation and tap recognizers created in
 * setScaleAndRotation, and gates each handler by its own flag. The handlers apply each gesture
 * step to the center or transform as it arrives and keep running totals in imageSize_ and
 * imageRotation_. When a gesture ends they animate back to the home center derived from
 * imagePoint_, undoing rotation and settling the scale. imageState_ records whether the last
 * settled pinch left the view enlarged, which decides how the next pinch settles.
 */
#include "ui/UIImageViewEx.h"

#include "platform/ui/Animation.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/RotationGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextView.h"

namespace ui {

using platform::Point;
using platform::Rect;
using platform::ui::AnimationCurve;
using platform::ui::AnimationOptions;
using platform::ui::Color;
using platform::ui::GestureRecognizerState;

namespace {
AnimationOptions easeOut() {
    AnimationOptions o;
    o.curve = AnimationCurve::EaseOut;
    return o;
}
}  // namespace

UIImageViewEx::UIImageViewEx(Rect frame) : ImageView(frame) {}

void UIImageViewEx::setScaleAndRotation(std::shared_ptr<platform::ui::View> parent) {
    parentview_ = parent;
    if (parent) parent->setUserInteractionEnabled(true);
    isPanEnable_ = isPinchEnable_ = isRotateEnable_ = isTap_ = true;
    imageSize_ = 1.0;
    imageRotation_ = 0;
    // A view of no width has no enlarged scale to snap to; it stays at 1.
    const double ownWidth = frame().width();
    // E.g. a 160-wide view in a 320-wide parent gets imageScale_ 2.
    imageScale_ = parent && ownWidth > 0 ? parent->frame().width() / ownWidth : 1.0;
    // The frame origin at setup is the home position every gesture returns to.
    imagePoint_ = frame().origin;
    setUserInteractionEnabled(true);

    // shared_from_this needs the view to be owned by a shared_ptr, as create makes it; the cast
    // gives the delegate pointer for the recognizers.
    auto self = std::dynamic_pointer_cast<UIImageViewEx>(shared_from_this());
    std::weak_ptr<platform::ui::GestureRecognizerDelegate> delegate = self;
    auto rotate = platform::ui::RotationGestureRecognizer::create([this](platform::ui::GestureRecognizer& g) {
        handleRotate(static_cast<platform::ui::RotationGestureRecognizer&>(g));
    });
    auto pan = platform::ui::PanGestureRecognizer::create(
        [this](platform::ui::GestureRecognizer& g) { handlePan(static_cast<platform::ui::PanGestureRecognizer&>(g)); });
    auto pinch = platform::ui::PinchGestureRecognizer::create([this](platform::ui::GestureRecognizer& g) {
        handlePinch(static_cast<platform::ui::PinchGestureRecognizer&>(g));
    });
    auto tap = platform::ui::TapGestureRecognizer::create(
        [this](platform::ui::GestureRecognizer& g) { handleTap(static_cast<platform::ui::TapGestureRecognizer&>(g)); });
    for (const std::shared_ptr<platform::ui::GestureRecognizer>& g :
         {std::static_pointer_cast<platform::ui::GestureRecognizer>(rotate),
          std::static_pointer_cast<platform::ui::GestureRecognizer>(pan),
          std::static_pointer_cast<platform::ui::GestureRecognizer>(pinch),
          std::static_pointer_cast<platform::ui::GestureRecognizer>(tap)}) {
        g->setEnabled(true);
        g->setDelegate(delegate);
        addGestureRecognizer(g);
    }
}

Point UIImageViewEx::homeCenter() const {
    const Rect f = frame();
    // Half the current frame size is added to the stored home origin.
    return {imagePoint_.x + f.width() * 0.5, imagePoint_.y + f.height() * 0.5};
}

void UIImageViewEx::reset() {
    imageSize_ = 1.0;
    imageRotation_ = 0;
    // imageState_ is left as it is.
    imagePoint_ = {0, 0};
    // Upright first, so the frame set next is the size the view takes.
    setTransform(platform::AffineTransform::identity());
    // Without a live parent the view only loses its transform and totals.
    if (auto parent = parentview()) {
        setFrame(parent->bounds());
        setCenter(parent->center());
    }
}

void UIImageViewEx::setInfoText(const std::string& text) {
    if (infoTextView_) infoTextView_->removeFromSuperview();
    // Starts zero wide and hidden; handleTap grows it to 120 points wide.
    infoTextView_ = platform::ui::TextView::create({0, 0, 0, 30});
    infoTextView_->setText(text);
    infoTextView_->setHidden(true);
    infoTextView_->setBackgroundColor(Color::blueColor());
    infoTextView_->setTextColor(Color::white());
    addSubview(infoTextView_);
}

void UIImageViewEx::setShadow(bool on) {
    if (on) {
        setShadowColor(Color::black());
        setShadowOffset({3, 3});
        setShadowRadius(3);
        setShadowOpacity(0.5);
    } else {
        // Off means zero offset and zero radius with a white colour.
        setShadowOffset({0, 0});
        setShadowRadius(0);
        setShadowOpacity(1.0);
        setShadowColor(Color::white());
    }
}

void UIImageViewEx::handlePan(platform::ui::PanGestureRecognizer& g) {
    if (!isPanEnable_) return;
    setShadow(true);
    if (auto v = g.view()) {
        const Point t = g.translationInView(parentview().get());
        // The translation is measured in the parent's coordinates and added to the recognizer's
        // view center.
        v->setCenter(v->center() + t);
    }
    // Zeroing the translation makes each callback report only the movement since the previous one.
    g.setTranslation({0, 0}, parentview().get());
    if (g.state() == GestureRecognizerState::Ended) {
        platform::ui::animate(kGlideDuration, 0, easeOut(), [this] { setCenter(homeCenter()); });
        // The shadow is turned off right away while the glide home runs.
        setShadow(false);
    }
}

void UIImageViewEx::handlePinch(platform::ui::PinchGestureRecognizer& g) {
    if (!isPinchEnable_) return;
    const double scale = g.scale();
    // g.scale is relative because setScale(1) ends every call; imageSize_ multiplies the steps
    // into the gesture's total factor.
    imageSize_ *= scale;
    setTransform(transform().scaled(scale, scale));
    if (g.state() == GestureRecognizerState::Ended) {
        platform::ui::animate(kSpringDuration, [this] {
            double k;
            // Example with imageScale_ 2: a normal view pinched to a total of 1.5 gets k = 2/1.5,
            // ending at scale 2 and enlarged. An enlarged view at 2 pinched to 0.8 gets k =
            // 1/(2*0.8) = 0.625, ending at 1 and normal.
            if (imageSize_ >= 1 && imageState_ == ImageStateNormal) {
                k = imageScale_ / imageSize_;
                imageState_ = ImageStateEnlarged;
            } else if (imageSize_ < 1 && imageState_ == ImageStateEnlarged) {
                k = 1 / (imageScale_ * imageSize_);
                imageState_ = ImageStateNormal;
            } else {
                // Any other end undoes this gesture's scale and keeps the state.
                k = 1 / imageSize_;
            }
            setTransform(transform().scaled(k, k));
            platform::ui::animate(kSpringDuration, 0, easeOut(), [this] { setCenter(homeCenter()); });
            imageSize_ = 1.0;
        });
    }
    g.setScale(1);
}

void UIImageViewEx::handleRotate(platform::ui::RotationGestureRecognizer& g) {
    if (!isRotateEnable_) return;
    const double r = g.rotation();
    // Each callback reports the step since the last setRotation(0), and imageRotation_ holds the
    // total.
    imageRotation_ += r;
    setTransform(transform().rotated(r));
    g.setRotation(0);
    if (g.state() == GestureRecognizerState::Ended) {
        // Captured by value because imageRotation_ is zeroed right after animate is called.
        const double back = -imageRotation_;
        platform::ui::animate(kSpringDuration, [this, back] {
            setTransform(transform().rotated(back));
            setCenter(homeCenter());
        });
        imageRotation_ = 0;
    }
}

void UIImageViewEx::handleTap(platform::ui::TapGestureRecognizer&) {
    // Does nothing until setInfoText has made a text view.
    if (!isTap_ || !infoTextView_) return;
    AnimationOptions options;  // the cross-dissolve option the timing came with
    if (infoTextView_->isHidden()) {
        infoTextView_->setHidden(false);
        platform::ui::animate(kSpringDuration, kInfoDelay, options, [this] {
            infoTextView_->setFrame({0, 0, 120, 30});
        });
    } else {
        // The copy keeps the animation and its completion on this text view even if setInfoText
        // replaces infoTextView_ in the meantime.
        auto info = infoTextView_;
        platform::ui::animate(
            kSpringDuration, kInfoDelay, options,
            [info] {
                info->setFrame({0, 0, 0, 30});
            },
            [info](bool) { info->setHidden(true); });
    }
}

}  // namespace ui
