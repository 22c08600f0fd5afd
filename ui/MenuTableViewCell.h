#pragma once
// An icon-and-title menu row (the drop-down menus of the broadcast and class
// message screens). The interface file "MenuTableViewCell" lays it out: a 24-point
// icon at the left and the title beside it.

#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace ui {

class MenuTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kNibName = "MenuTableViewCell";

    explicit MenuTableViewCell(std::string reuseIdentifier = kNibName);

    std::shared_ptr<platform::ui::ImageView> icon() const { return icon_.lock(); }
    std::shared_ptr<platform::ui::Label> title() const { return title_.lock(); }

    void awakeFromNib() override {}
    // The icon 24 points square at the left, the title beside it.
    void layoutSubviews() override;
    const char* className() const override { return "MenuTableViewCell"; }

    // Registers the interface file (idempotent).
    static void registerInterfaceFile();

private:
    std::weak_ptr<platform::ui::ImageView> icon_;
    std::weak_ptr<platform::ui::Label> title_;
};

}  // namespace ui
