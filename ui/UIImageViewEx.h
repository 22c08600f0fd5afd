#pragma once
// An image view the user can drag, pinch and rotate inside a parent view; when a
// gesture ends the picture springs back: a drag glides home, a rotation turns
// upright, and a pinch snaps either to the parent's width (enlarged) or back to
// the normal size. A tap may toggle a small info text; a shadow shows while
// dragged. setScaleAndRotation(parent) sets it up; the flags then pick gestures.

#include <memory>
#include <string>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"

namespace platform::ui {
class PanGestureRecognizer;
class PinchGestureRecognizer;
class RotationGestureRecognizer;
class TapGestureRecognizer;
class TextView;
}  // namespace platform::ui

namespace ui {

class UIImageViewEx : public platform::ui::ImageView, public platform::ui::GestureRecognizerDelegate {
public:
    static constexpr double kSpringDuration = 0.35;
    static constexpr double kGlideDuration = 0.75;
    static constexpr double kInfoDelay = 0.15;
    enum ImageState { ImageStateNormal = 0, ImageStateEnlarged = 1 };

    explicit UIImageViewEx(platform::Rect frame = {});
    static std::shared_ptr<UIImageViewEx> create(platform::Rect frame = {}) {
        return std::make_shared<UIImageViewEx>(frame);
    }

    // Keeps the parent, enables every gesture, takes the home position and the
    // enlarged scale (parent width / own width) and attaches rotation, pan, pinch
    // and tap recognizers, in that order.
    void setScaleAndRotation(std::shared_ptr<platform::ui::View> parent);
    void reset();
    void setInfoText(const std::string& text);
    void setShadow(bool on);

    // Held weakly: the parent holds this view as its subview.
    std::shared_ptr<platform::ui::View> parentview() const { return parentview_.lock(); }
    void setParentview(std::weak_ptr<platform::ui::View> v) { parentview_ = std::move(v); }
    bool isPanEnable() const { return isPanEnable_; }
    void setIsPanEnable(bool e) { isPanEnable_ = e; }
    bool isPinchEnable() const { return isPinchEnable_; }
    void setIsPinchEnable(bool e) { isPinchEnable_ = e; }
    bool isRotateEnable() const { return isRotateEnable_; }
    void setIsRotateEnable(bool e) { isRotateEnable_ = e; }
    bool isTap() const { return isTap_; }
    void setIsTap(bool e) { isTap_ = e; }
    double imageSize() const { return imageSize_; }
    void setImageSize(double s) { imageSize_ = s; }
    double imageRotation() const { return imageRotation_; }
    void setImageRotation(double r) { imageRotation_ = r; }
    platform::Point imagePoint() const { return imagePoint_; }
    void setImagePoint(platform::Point p) { imagePoint_ = p; }
    double imageScale() const { return imageScale_; }
    int imageState() const { return imageState_; }
    const std::shared_ptr<platform::ui::TextView>& infoTextView() const { return infoTextView_; }

    void handlePan(platform::ui::PanGestureRecognizer& g);
    void handlePinch(platform::ui::PinchGestureRecognizer& g);
    void handleRotate(platform::ui::RotationGestureRecognizer& g);
    void handleTap(platform::ui::TapGestureRecognizer& g);

    // Pan, pinch and rotation work together.
    bool gestureRecognizerShouldRecognizeSimultaneously(platform::ui::GestureRecognizer&,
                                                        platform::ui::GestureRecognizer&) override {
        return true;
    }
    const char* className() const override { return "UIImageViewEx"; }

private:
    platform::Point homeCenter() const;

    std::weak_ptr<platform::ui::View> parentview_;
    bool isPanEnable_ = false;
    bool isPinchEnable_ = false;
    bool isRotateEnable_ = false;
    bool isTap_ = false;
    double imageSize_ = 1.0;
    double imageRotation_ = 0;
    platform::Point imagePoint_;
    double imageScale_ = 1.0;
    int imageState_ = ImageStateNormal;
    std::shared_ptr<platform::ui::TextView> infoTextView_;
};

}  // namespace ui
