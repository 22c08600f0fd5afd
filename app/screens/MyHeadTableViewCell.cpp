/*
 * Builds the user info head row in code and fills it from a record. The two setters differ only in
 * which key supplies the name, and both then call setUserWithItem for the school line and the
 * avatar.
 */
#include "app/screens/MyHeadTableViewCell.h"

#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Format.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "ui/HeadImage.h"
#include "ui/ViewCategories.h"

namespace app {

namespace pui = platform::ui;

// The avatar takes no touches, so taps fall through to the cell. Both labels widen with the cell.
MyHeadTableViewCell::MyHeadTableViewCell() : TableViewCell(pui::TableViewCellStyle::Default, kNibName) {
    setFrame({0, 0, 320, kHeight});
    const auto& content = contentView();
    btnHead_ = pui::Button::create({15, 10, 60, 60});
    btnHead_->setUserInteractionEnabled(false);
    content->addSubview(btnHead_);
    lblNickname_ = pui::Label::create({90, 16, 215, 22});
    lblNickname_->setFont(pui::Font::boldSystemFont(17));
    lblNickname_->setAutoresizingMask(pui::AutoresizingFlexibleWidth);
    content->addSubview(lblNickname_);
    lblSchoolName_ = pui::Label::create({90, 44, 215, 20});
    lblSchoolName_->setFont(pui::Font::systemFont(14));
    lblSchoolName_->setTextColor(pui::Color::darkGray());
    lblSchoolName_->setAutoresizingMask(pui::AutoresizingFlexibleWidth);
    content->addSubview(lblSchoolName_);
}

void MyHeadTableViewCell::registerNib() {
    // Returns early if the nib is already registered, so repeated calls keep the first builder.
    if (pui::InterfaceFiles::hasNib(kNibName)) return;
    // Each load of the nib yields a fresh cell; the responder argument is ignored.
    pui::InterfaceFiles::registerNib(kNibName, [](pui::Responder*) -> std::vector<pui::ViewRef> {
        return {std::make_shared<MyHeadTableViewCell>()};
    });
}

void MyHeadTableViewCell::setUserParams(const platform::Value& record) {
    lblNickname_->setText(stringForKey(record, "UserName"));
    setUserWithItem(record);
}

void MyHeadTableViewCell::setHeadParams(const platform::Value& record) {
    lblNickname_->setText(stringForKey(record, "NickName"));
    setUserWithItem(record);
}

// The school comes from the session values, not from the record. A record with ClassName "Class 3"
// and a school "North School" gives "North School · Class 3", and an empty ClassName leaves just
// the school. The label is set first and then read back to build the joined text, so this order
// matters. The avatar is then loaded from HeadURL and made round.
void MyHeadTableViewCell::setUserWithItem(const platform::Value& record) {
    lblSchoolName_->setText(stringForKey(SharedManager::manager().values(), "SchoolName"));
    const std::string className = stringForKey(record, "ClassName");
    if (!className.empty())
        lblSchoolName_->setText(platform::stringWithFormat("%@ · %@", {lblSchoolName_->text(), className}));
    ::ui::setHeadWithURL(*btnHead_, platform::Value(stringForKey(record, "HeadURL")));
    ::ui::setCircle(*btnHead_);
}

}  // namespace app
