#pragma once
// A sheet of choices that slides up from the bottom of the window: an optional
// title, then the destructive button (index 0 when given, red), the other
// buttons in order, and the cancel button last, apart from the others. A tap
// tells the delegate clickedButtonAtIndex, then dismisses (willDismiss at once,
// didDismiss when the slide ends). A tap outside the sheet counts as cancel.
// The sheet keeps itself alive while it shows; the delegate is held weakly, so a
// subclass may be its own delegate.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

class ActionSheet;
class AlertOverlay;
class Button;
class Label;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, long index) {}
    virtual void willPresentActionSheet(ActionSheet&) {}
    virtual void didPresentActionSheet(ActionSheet&) {}
    virtual void willDismissWithButtonIndex(ActionSheet&, long index) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, long index) {}
};

class ActionSheet : public View {
public:
    static constexpr double kSlideDuration = 0.3;

    ActionSheet(std::optional<std::string> title, std::weak_ptr<ActionSheetDelegate> delegate = {},
                std::optional<std::string> cancelButtonTitle = std::nullopt,
                std::optional<std::string> destructiveButtonTitle = std::nullopt,
                std::vector<std::string> otherButtonTitles = {});
    ~ActionSheet() override;
    static std::shared_ptr<ActionSheet> create(std::optional<std::string> title,
                                               std::weak_ptr<ActionSheetDelegate> delegate = {},
                                               std::optional<std::string> cancelButtonTitle = std::nullopt,
                                               std::optional<std::string> destructiveButtonTitle = std::nullopt,
                                               std::vector<std::string> otherButtonTitles = {}) {
        return std::make_shared<ActionSheet>(std::move(title), std::move(delegate), std::move(cancelButtonTitle),
                                             std::move(destructiveButtonTitle), std::move(otherButtonTitles));
    }

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> t);
    std::weak_ptr<ActionSheetDelegate> delegate;
    std::function<void(ActionSheet&, long index)> onClickedButton;
    std::function<void(ActionSheet&, long index)> onDidDismiss;

    // Added before the cancel button, which stays last.
    long addButtonWithTitle(std::string title);
    long numberOfButtons() const { return long(buttonTitles_.size()); }
    std::string buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return cancelIndex_; }
    long destructiveButtonIndex() const { return destructiveIndex_; }
    long firstOtherButtonIndex() const;
    bool isVisible() const { return visible_; }

    // Shows over the window of the view (the key window when it has none).
    void showInView(const ViewRef& view);
    void dismissWithClickedButtonIndex(long index, bool animated);

    std::shared_ptr<Button> buttonAtIndex(long index) const;
    static std::shared_ptr<ActionSheet> visibleActionSheet();

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    const char* className() const override { return "ActionSheet"; }

private:
    void rebuild();
    void tapped(long index);

    std::optional<std::string> title_;
    std::vector<std::string> buttonTitles_;
    long cancelIndex_ = -1;
    long destructiveIndex_ = -1;
    bool visible_ = false;
    bool dismissing_ = false;
    std::shared_ptr<View> group_;
    std::shared_ptr<Label> titleLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::vector<ViewRef> separators_;
    std::weak_ptr<AlertOverlay> overlay_;
    std::shared_ptr<View> cancelGroup_;
};

}  // namespace platform::ui
