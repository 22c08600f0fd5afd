#pragma once
// A row with an icon, a title and an on/off switch; a flip of the switch is
// reported with the switch, whose tag tells the rows apart. The interface file
// "StatusTableViewCell" puts the switch at the right edge.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace platform::ui {
class Label;
class Switch;
}  // namespace platform::ui

namespace ui {

class StatusTableViewCellDelegate {
public:
    virtual ~StatusTableViewCellDelegate() = default;
    virtual void didValueChangedCallback(platform::ui::Switch& /*sender*/) {}
};

class StatusTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kNibName = "StatusTableViewCell";

    explicit StatusTableViewCell(std::string reuseIdentifier = kNibName);

    std::shared_ptr<platform::ui::Label> lblTitle() const { return lblTitle_.lock(); }
    std::shared_ptr<platform::ui::Switch> switchStatus() const { return switchStatus_.lock(); }
    std::shared_ptr<StatusTableViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<StatusTableViewCellDelegate> d) { delegate_ = std::move(d); }

    // The text label in the system font of 16.
    void awakeFromNib() override;
    // The switch 15 points from the right edge, centred vertically.
    void layoutSubviews() override;
    void setTitle(const std::string& title, const std::string& imageName, bool status, std::int64_t tag);
    // The switch's value-changed action.
    void actionValueChanged(platform::ui::Switch& sender);

    const char* className() const override { return "StatusTableViewCell"; }

    static void registerInterfaceFile();

private:
    std::weak_ptr<platform::ui::Label> lblTitle_;
    std::weak_ptr<platform::ui::Switch> switchStatus_;
    std::weak_ptr<StatusTableViewCellDelegate> delegate_;
};

}  // namespace ui
