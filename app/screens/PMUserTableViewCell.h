#pragma once
// A member row of the contacts tree: avatar, "RosterName(DisplayName)" and the
// role. Built by the nib "PMUserTableViewCell".

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

namespace app {

class SharedManager;

class PMUserTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kNibName = "PMUserTableViewCell";

    PMUserTableViewCell();
    static std::shared_ptr<PMUserTableViewCell> fromNib();

    // A user record; the session manager and view type are not used.
    void setParams(const platform::Value& user, SharedManager* sm, int viewType);
    // 1 "教师", 3 "管理员", anything else "家长".
    static std::string getRosterTypeName(std::uint64_t rosterTypeID);
    // The address the avatar loads from: a server path joined to the app server,
    // a full address as it is, "" for none.
    static std::string headAddress(const std::string& headURL);

    std::shared_ptr<platform::ui::Label> lblTitle() const { return lblTitle_.lock(); }
    std::shared_ptr<platform::ui::Button> btnHead() const { return btnHead_.lock(); }
    std::shared_ptr<platform::ui::Label> roleLabel() const { return roleLabel_.lock(); }
    const std::string& headAddressShown() const { return headShown_; }

    const char* className() const override { return "PMUserTableViewCell"; }

private:
    std::weak_ptr<platform::ui::Label> lblTitle_;
    std::weak_ptr<platform::ui::Button> btnHead_;
    std::weak_ptr<platform::ui::Label> roleLabel_;
    std::string headShown_;
};

}  // namespace app
