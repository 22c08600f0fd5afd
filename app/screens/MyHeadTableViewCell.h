#pragma once
// The head row of the user info page: the round avatar, the name and the school
// (with the class when the record has one). Built by the nib "MyHeadTableViewCell".

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

namespace app {

class MyHeadTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kNibName = "MyHeadTableViewCell";
    static constexpr double kHeight = 80;

    MyHeadTableViewCell();

    // Registers the nib once.
    static void registerNib();

    const std::shared_ptr<platform::ui::Label>& lblNickname() const { return lblNickname_; }
    const std::shared_ptr<platform::ui::Label>& lblSchoolName() const { return lblSchoolName_; }
    const std::shared_ptr<platform::ui::Button>& btnHead() const { return btnHead_; }

    // The name from the record's UserName.
    void setUserParams(const platform::Value& record);
    // The name from the record's NickName.
    void setHeadParams(const platform::Value& record);
    // School (and class), avatar.
    void setUserWithItem(const platform::Value& record);

    const char* className() const override { return "MyHeadTableViewCell"; }

private:
    std::shared_ptr<platform::ui::Label> lblNickname_;
    std::shared_ptr<platform::ui::Label> lblSchoolName_;
    std::shared_ptr<platform::ui::Button> btnHead_;
};

}  // namespace app
