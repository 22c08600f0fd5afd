/*
 * Declares a spinner view whose style sets its default colour and square side. Starting and
 * stopping switch the animating flag and, by the hiding rule (on by default), the view's
 * visibility. Drawing is done in drawRect from the clock.
 */
#pragma once
// The spinning wheel of twelve spokes. Stopped, it hides itself unless told not to.

#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

// WhiteLarge is drawn larger; White and Gray differ only in their default colour.
enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    static std::shared_ptr<ActivityIndicatorView> create(ActivityIndicatorStyle style = ActivityIndicatorStyle::White) {
        return std::make_shared<ActivityIndicatorView>(style);
    }

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle s);
    Color color() const { return color_; }
    void setColor(Color c);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    Size sizeThatFits(Size) const override;
    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "ActivityIndicatorView"; }

private:
    ActivityIndicatorStyle style_;
    Color color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace platform::ui
