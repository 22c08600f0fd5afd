#pragma once
// A centred alert over everything: a title, a message and buttons by title. With
// a cancel title the cancel button is index 0 and the others follow in order.
// Two buttons sit side by side (cancel on the left), more stack up with cancel
// at the bottom. A tap tells the delegate clickedButtonAtIndex, then dismisses
// (willDismiss at once, didDismiss when the fade ends on the clock).
// The alert keeps itself alive while it shows; the delegate is held weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

class AlertOverlay;
class AlertView;
class Button;
class Label;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, long index) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void willDismissWithButtonIndex(AlertView&, long index) {}
    virtual void didDismissWithButtonIndex(AlertView&, long index) {}
};

class AlertView : public View {
public:
    static constexpr double kWidth = 270;

    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate = {},
              std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});
    ~AlertView() override;
    static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                             std::weak_ptr<AlertViewDelegate> delegate = {},
                                             std::optional<std::string> cancelButtonTitle = std::nullopt,
                                             std::vector<std::string> otherButtonTitles = {}) {
        return std::make_shared<AlertView>(std::move(title), std::move(message), std::move(delegate),
                                           std::move(cancelButtonTitle), std::move(otherButtonTitles));
    }

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const std::string& message() const { return message_; }
    void setMessage(std::string m);
    std::weak_ptr<AlertViewDelegate> delegate;
    // Listeners beside the delegate.
    std::function<void(AlertView&, long index)> onClickedButton;
    std::function<void(AlertView&, long index)> onDidDismiss;

    long addButtonWithTitle(std::string title);
    long numberOfButtons() const { return long(buttonTitles_.size()); }
    std::string buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return cancelIndex_; }
    long firstOtherButtonIndex() const;
    bool isVisible() const { return visible_; }

    void show();
    // As if the button were tapped, without telling clickedButtonAtIndex.
    void dismissWithClickedButtonIndex(long index, bool animated);

    // The buttons as shown, by index.
    std::shared_ptr<Button> buttonAtIndex(long index) const;
    // The alert that shows on top now (nullptr when none).
    static std::shared_ptr<AlertView> visibleAlert();

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "AlertView"; }

private:
    void rebuild();
    void tapped(long index);

    std::string title_;
    std::string message_;
    std::vector<std::string> buttonTitles_;
    long cancelIndex_ = -1;
    bool visible_ = false;
    bool dismissing_ = false;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::weak_ptr<AlertOverlay> overlay_;
};

}  // namespace platform::ui
