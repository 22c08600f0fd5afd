/*
 * A table cell for one private conversation: a round head button, nickname, last-message and time
 * labels, and an unread mark. The constructor builds and styles the subviews once, setParams fills
 * them from a chat::Message, and layoutSubviews places them according to the content width.
 */
#include "messages/screens/PrivateMsgTableViewCell.h"

#include "chat/Message.h"
#include "core/DateUtils.h"
#include "platform/media/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/HeadImage.h"
#include "ui/ViewCategories.h"

namespace messages {

namespace pui = platform::ui;

PrivateMsgTableViewCell::PrivateMsgTableViewCell() : pui::TableViewCell(pui::TableViewCellStyle::Default, kIdentifier) {
    setSelectionStyle(pui::TableViewCellSelectionStyle::None);
    btnHead_ = pui::Button::create({12, 10, 48, 48});
    lblNickname_ = pui::Label::create();
    lblNickname_->setFont(pui::Font::systemFont(16));
    lblMsg_ = pui::Label::create();
    lblMsg_->setFont(pui::Font::systemFont(14));
    lblMsg_->setTextColor(pui::Color::fromWhite(0.5));
    lblMsg_->setLineBreakMode(pui::LineBreakMode::TruncateTail);
    lblTime_ = pui::Label::create();
    lblTime_->setFont(pui::Font::systemFont(12));
    lblTime_->setTextColor(pui::Color::fromWhite(0.5));
    lblTime_->setTextAlignment(pui::TextAlignment::Right);
    // The unread mark sits on the head's top right corner.
    updateIV_ = pui::ImageView::create({12 + 48 - 9, 9, 8, 8});
    updateIV_->setImage(platform::media::Image::named("new.png"));
    // Without the image, the mark is drawn as a red dot.
    if (!updateIV_->image()) updateIV_->setBackgroundColor(pui::Color::rgb255(230, 40, 40));
    updateIV_->setCornerRadius(4);
    updateIV_->setHidden(true);
    for (const pui::ViewRef& v : std::vector<pui::ViewRef>{btnHead_, lblNickname_, lblMsg_, lblTime_, updateIV_})
        contentView()->addSubview(v);
}

void PrivateMsgTableViewCell::setParams(const chat::Message& message) {
    // The mark follows bUpdate; MessagesView then sets its visibility again from the read records.
    updateIV_->setHidden(!message.bUpdate());
    lblNickname_->setText(message.name());
    // Type 0 shows the content and 1 and 2 show placeholders; any other type, 3 or beyond, shows
    // the video placeholder.
    switch (message.type()) {
        case 0:
            lblMsg_->setText(message.content());
            break;
        case 1:
            lblMsg_->setText("[图片]");
            break;
        case 2:
            lblMsg_->setText("[语音]");
            break;
        default:
            lblMsg_->setText("[视频]");
            break;
    }
    lblTime_->setText(app::DateUtils::dateDisplayWithDateTimeStringForList(platform::Value(message.timeString())));
    ::ui::setHeadWithURL(*btnHead_, platform::Value(message.headURL()));
    ::ui::setCircle(*btnHead_);
}

void PrivateMsgTableViewCell::layoutSubviews() {
    pui::TableViewCell::layoutSubviews();
    const double w = contentView()->bounds().size.width;
    btnHead_->setFrame({12, 10, 48, 48});
    updateIV_->setFrame({btnHead_->frame().maxX() - 9, 9, 8, 8});
    // The time label is 110 wide at the right edge with a margin of 12, and the nickname runs from
    // 72 to 4 before it; for example, a width of 320 puts the time at 198 and gives the nickname
    // 122 and the message 236.
    lblTime_->setFrame({w - 12 - 110, 12, 110, 18});
    lblNickname_->setFrame({72, 12, lblTime_->frame().x() - 72 - 4, 20});
    lblMsg_->setFrame({72, 38, w - 72 - 12, 18});
}

}  // namespace messages
