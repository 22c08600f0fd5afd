#pragma once
// The progress overlay every screen shows its waits and short messages with: a
// panel centred over its host view holding a spinner, a custom view (an icon) or
// nothing, above an optional text. Showing and hiding fade alpha; hiding after a
// delay runs on the clock. A screen keeps one overlay in its view and reuses it;
// the class operations make one per message that removes itself when hidden.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace platform::dispatch {
class Timer;
}
namespace platform::ui {
class ActivityIndicatorView;
class Label;
}  // namespace platform::ui

namespace ui {

enum class ProgressHudMode {
    Indeterminate = 0,
    Determinate = 1,
    DeterminateHorizontalBar = 2,
    AnnularDeterminate = 3,
    CustomView = 4,
    Text = 5,
};

class ProgressHud;

class ProgressHudDelegate {
public:
    virtual ~ProgressHudDelegate() = default;
    // The overlay finished hiding (after its fade when animated).
    virtual void hudWasHidden(ProgressHud& hud) {}
};

class ProgressHud : public platform::ui::View {
public:
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kMargin = 20;  // panel padding around its content
    static constexpr double kPadding = 4;  // between indicator and text
    static constexpr double kCornerRadius = 10;
    static constexpr double kLabelFontSize = 16;
    // The bundle folder holding "error.png" and "success.png".
    static constexpr const char* kResourceBundle = "ProgressHud.bundle";

    // Sized to the host's bounds; not added to it, not shown.
    explicit ProgressHud(platform::Rect frame);
    ~ProgressHud() override;
    static std::shared_ptr<ProgressHud> create(const std::shared_ptr<platform::ui::View>& host);

    // ---- The component.
    ProgressHudMode mode() const { return mode_; }
    void setMode(ProgressHudMode m);
    const std::string& labelText() const { return labelText_; }
    void setLabelText(std::string t);
    const std::shared_ptr<platform::ui::View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<platform::ui::View> v);
    // The panel's colour; nil keeps the default translucent black.
    std::optional<platform::ui::Color> color() const { return color_; }
    void setColor(std::optional<platform::ui::Color> c);
    static platform::ui::Color defaultColor() { return platform::ui::Color::fromWhite(0, 0.8); }
    bool dimBackground() const { return dimBackground_; }
    void setDimBackground(bool d);
    bool removeFromSuperViewOnHide() const { return removeFromSuperViewOnHide_; }
    void setRemoveFromSuperViewOnHide(bool r) { removeFromSuperViewOnHide_ = r; }
    void setDelegate(std::weak_ptr<ProgressHudDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ProgressHudDelegate> delegate() const { return delegate_.lock(); }

    // Showing cancels a pending delayed hide, so a new message is never cut short
    // by the timer of the one it replaced.
    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    // Shown (or fading in) and no hide has started.
    bool isShowing() const { return showing_; }
    bool hasPendingHide() const;

    // The panel and its parts, for layout checks.
    platform::Rect panelFrame() const { return panel_; }
    const std::shared_ptr<platform::ui::Label>& label() const { return label_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& indicator() const { return indicator_; }

    // ---- Creation (class operations).
    // Added to the host, not shown; with needColor the panel is white level 59/255
    // at alpha 0.5.
    static std::shared_ptr<ProgressHud> initWithView(const std::shared_ptr<platform::ui::View>& host,
                                                     std::weak_ptr<ProgressHudDelegate> delegate, bool needColor);
    // A new overlay on the view (the key window when null) with the bundle icon,
    // shown animated and hidden animated after 0.7 s, then removed.
    static std::shared_ptr<ProgressHud> show(const std::string& text, const std::string& icon,
                                             std::shared_ptr<platform::ui::View> view);
    static std::shared_ptr<ProgressHud> showError(const std::string& text, std::shared_ptr<platform::ui::View> view);
    static std::shared_ptr<ProgressHud> showSuccess(const std::string& text, std::shared_ptr<platform::ui::View> view);
    // A new dimmed overlay with the text, shown animated; the caller hides it.
    static std::shared_ptr<ProgressHud> showMessag(const std::string& text, std::shared_ptr<platform::ui::View> view);

    // ---- Messages on this overlay.
    void showIndeterminate();
    void showIndeterminate(bool animated);
    void showIndeterminateWithMsg(const std::string& msg);
    void showIndeterminateWithMsg(const std::string& msg, bool animated);
    void showMsg(const std::string& msg);
    void showMsg(const std::string& msg, bool animated);
    void showMsgThenHide(const std::string& msg);
    void showMsgThenHide1(const std::string& msg);
    void showMsgThenHide1(const std::string& msg, bool animated);
    void showMsgThenHide2(const std::string& msg);
    void showMsgThenHide2(const std::string& msg, bool animated);
    void showMsgThenHide(const std::string& msg, double delay);
    void showMsgThenHide(const std::string& msg, double delay, bool animated);

    void hideMsg();
    void hideMsg(bool animated);
    void hideMsgDelay1();
    void hideMsgDelay1(bool animated);
    void hideMsgDelay2();
    void hideMsgDelay2(bool animated);
    void hideMsgDelay(double delay);
    void hideMsgDelay(double delay, bool animated);

    void layoutSubviews() override;
    void drawRect(platform::ui::Canvas& canvas, const platform::Rect& rect) override;
    bool drawsContent() const override { return true; }
    std::shared_ptr<platform::ui::View> hitTest(platform::Point p, const platform::ui::Event* event) override;
    const char* className() const override { return "ProgressHud"; }

private:
    void updateIndicator();
    void finishHide();
    void cancelPendingHide();

    ProgressHudMode mode_ = ProgressHudMode::Indeterminate;
    std::string labelText_;
    std::shared_ptr<platform::ui::View> customView_;
    std::shared_ptr<platform::ui::View> indicatorView_;  // what stands above the text now
    std::shared_ptr<platform::ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<platform::ui::Label> label_;
    std::optional<platform::ui::Color> color_;
    bool dimBackground_ = false;
    bool removeFromSuperViewOnHide_ = false;
    bool showing_ = false;
    unsigned generation_ = 0;  // bumps on every show/hide so stale fades do nothing
    std::weak_ptr<ProgressHudDelegate> delegate_;
    std::unique_ptr<platform::dispatch::Timer> hideTimer_;
    platform::Rect panel_;
};

}  // namespace ui
