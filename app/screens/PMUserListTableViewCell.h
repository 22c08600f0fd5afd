#pragma once
// A group (class) row of the contacts tree: an arrow, the group's name and its
// member count. Built by the nib "PMUserListTableViewCell".

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace app {

class PMUserListTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kNibName = "PMUserListTableViewCell";
    static constexpr const char* kExpandedArrow = "向下细灰.png";
    static constexpr const char* kCollapsedArrow = "向右细灰.png";

    PMUserListTableViewCell();
    // Builds the views the nib lays out.
    static std::shared_ptr<PMUserListTableViewCell> fromNib();

    // A group record: Name, Users, bExpend.
    void setParams(const platform::Value& group);

    std::shared_ptr<platform::ui::ImageView> ivImage() const { return ivImage_.lock(); }
    std::shared_ptr<platform::ui::Label> lblTitle() const { return lblTitle_.lock(); }
    std::shared_ptr<platform::ui::Label> lblCount() const { return lblCount_.lock(); }
    // The arrow's image name, as last set.
    const std::string& arrowImageName() const { return arrowName_; }

    const char* className() const override { return "PMUserListTableViewCell"; }

private:
    std::weak_ptr<platform::ui::ImageView> ivImage_;
    std::weak_ptr<platform::ui::Label> lblTitle_;
    std::weak_ptr<platform::ui::Label> lblCount_;
    std::string arrowName_;
};

}  // namespace app
