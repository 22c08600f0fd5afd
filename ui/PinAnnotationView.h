#pragma once
// A pin for a map annotation, drawn as a coloured head on a needle, with the
// callout bubble (title and subtitle over the pin) shown while the pin is
// selected and canShowCallout is on. There is no map here: a screen places the pin
// itself; the pin's tip is at the bottom centre of its 32 x 39 frame. The callout
// is a CalloutView subview lying above the pin's bounds, so touches on it reach
// it only through a pin that looks for them (MyMKAnnotationView).

#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace platform::ui {
class Label;
}

namespace ui {

class MapAnnotation;

class CalloutView : public platform::ui::View {
public:
    static constexpr double kHeight = 48;
    // A bubble wide enough for the texts (at least 80, at most 280 points).
    CalloutView(const std::string& title, const std::string& subtitle);
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::Label>& subtitleLabel() const { return subtitleLabel_; }
    const char* className() const override { return "CalloutView"; }

private:
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> subtitleLabel_;
};

enum class PinAnnotationColor { Red, Green, Purple };

class PinAnnotationView : public platform::ui::View {
public:
    static constexpr double kWidth = 32;
    static constexpr double kHeight = 39;

    PinAnnotationView(std::shared_ptr<MapAnnotation> annotation, std::string reuseIdentifier);
    ~PinAnnotationView() override;

    const std::shared_ptr<MapAnnotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<MapAnnotation> a) { annotation_ = std::move(a); }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    PinAnnotationColor pinColor() const { return pinColor_; }
    void setPinColor(PinAnnotationColor c);
    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool c) { canShowCallout_ = c; }
    bool isSelected() const { return selected_; }
    // Shows the callout (when allowed) centred above the pin, or removes it.
    void setSelected(bool selected);
    // The callout shown now, if any.
    std::shared_ptr<CalloutView> calloutView() const;

    void drawRect(platform::ui::Canvas& canvas, const platform::Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "PinAnnotationView"; }

private:
    std::shared_ptr<MapAnnotation> annotation_;
    std::string reuseIdentifier_;
    PinAnnotationColor pinColor_ = PinAnnotationColor::Red;
    bool canShowCallout_ = false;
    bool selected_ = false;
};

}  // namespace ui
