/*
 * Builds and fills one forum row. The constructor lays out every subview once, at positions worked
 * out from the screen width. initWithItem then sets the texts and images, plus the few frames that
 * depend on the record: the hot mark, the title and the media marker. registerInterfaceFile must
 * run before a table asks for kNibName.
 */
#include "posts/screens/PostTableViewCell.h"

#include "core/NSDictionaryHelper.h"
#include "platform/media/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "posts/ForumRecords.h"
#include "posts/screens/FramContent.h"
#include "ui/HeadImage.h"

namespace posts {

namespace pui = platform::ui;
using platform::Value;
using platform::media::Image;

namespace {
const pui::Color kGrey = pui::Color::rgb255(150, 150, 150);
}

void PostTableViewCell::registerInterfaceFile() {
    // Registering twice is skipped, so every table that shows these rows may call this.
    if (pui::InterfaceFiles::hasNib(kNibName)) return;
    pui::InterfaceFiles::registerNib(
        kNibName, [](pui::Responder*) { return std::vector<pui::ViewRef>{std::make_shared<PostTableViewCell>()}; });
}

PostTableViewCell::PostTableViewCell() : TableViewCell(pui::TableViewCellStyle::Default, kNibName) {
    // The screen width is used because the cell is built before any table gives it a size.
    const double W = FramContent::screenWidth();
    ivHead_ = pui::ImageView::create({12, 14, 42, 42});
    ivTitle_ = pui::ImageView::create({68, 14, 0, 0});
    ivTitle_->setImage(Image::named("热帖.png"));
    // W - 83 leaves a 15-point right margin, since 68 + (W - 83) = W - 15.
    txtTitle_ = pui::Label::create({68, 14, W - 83, 22});
    txtTitle_->setFont(pui::Font::systemFont(16));
    txtTitle_->setTextColor(pui::Color::fromWhite(0.12));
    txtNickName_ = pui::Label::create({68, 40, 110, 16});
    txtNickName_->setFont(pui::Font::systemFont(12));
    txtNickName_->setTextColor(kGrey);
    // The reply count 65 points from the right edge, the time just left of it,
    // the status view where the time stands.
    replyView_ = pui::View::create({W - 65, 40, 55, 16});
    ivReply_ = pui::ImageView::create({0, 1, 14, 14});
    ivReply_->setImage(Image::named("回复数.png"));
    txtReplyCount_ = pui::Label::create({18, 0, 37, 16});
    txtReplyCount_->setFont(pui::Font::systemFont(12));
    txtReplyCount_->setTextColor(kGrey);
    replyView_->addSubview(ivReply_);
    replyView_->addSubview(txtReplyCount_);
    // The time ends at W - 69, four points left of the reply view, and is right-aligned against
    // the count.
    txtTime_ = pui::Label::create({W - 65 - 90, 40, 86, 16});
    txtTime_->setFont(pui::Font::systemFont(12));
    txtTime_->setTextColor(kGrey);
    txtTime_->setTextAlignment(pui::TextAlignment::Right);
    // The status view takes the time's frame, so the spinner shows where the time would stand when
    // the two swap visibility.
    statusView_ = pui::View::create(txtTime_->frame());
    aiView_ = pui::ActivityIndicatorView::create(pui::ActivityIndicatorStyle::Gray);
    aiView_->setFrame({txtTime_->frame().width() - 16, 0, 16, 16});
    statusView_->addSubview(aiView_);
    ivImage_ = pui::ImageView::create(platform::Rect{});
    for (const pui::ViewRef& v : std::initializer_list<pui::ViewRef>{ivHead_, ivTitle_, txtTitle_, txtNickName_,
                                                                     replyView_, txtTime_, statusView_, ivImage_})
        contentView()->addSubview(v);
}

void PostTableViewCell::initWithItem(const Value& item, const Value& session) {
    const double W = FramContent::screenWidth();
    // Rows still being sent show the status view in place of the time; the else branch stops the
    // spinner in a reused cell.
    const bool sending = app::boolForKey(item, "bSendingPost");
    txtTime_->setHidden(sending);
    statusView_->setHidden(!sending);
    if (sending)
        aiView_->startAnimating();
    else
        aiView_->stopAnimating();

    txtTitle_->setText(app::stringForKey(item, "PostTitle"));
    const auto replies = app::intForKey(item, "ReplyCounts");
    txtReplyCount_->setText(std::to_string(replies));
    const double titleHeight = txtTitle_->frame().height();
    // 51 or more replies shows the 22-point hot mark and moves the title 25 points right. Both
    // layouts end at the same edge, for example 93 + (W - 108) = W - 15.
    if (replies >= 51) {
        ivTitle_->setFrame({68, 14, 22, 22});
        txtTitle_->setFrame({93, 14, W - 108, titleHeight});
    } else {
        ivTitle_->setFrame({68, 14, 0, 0});
        txtTitle_->setFrame({68, 14, W - 83, titleHeight});
    }

    const auto t = txtTime_->frame();
    // A video marker wins over a picture marker; either one sits 26 points left of the time's x.
    if (!app::stringForKey(item, "VideoInfo").empty()) {
        ivImage_->setImage(Image::named("小视频.png"));
        ivImage_->setFrame({t.x() - 26, t.y() + 1.5, 18, 18});
    } else if (app::boolForKey(item, "ExistImage")) {
        ivImage_->setImage(Image::named("小图片.png"));
        ivImage_->setFrame({t.x() - 26, t.y() + 1.5, 18, 18});
    } else {
        // An empty frame hides a marker left over from a reused cell.
        ivImage_->setFrame({});
    }

    // For the user's own posts, the session's head and nick name replace the record's.
    const bool own = ForumSession::isOwn(session, item.get("OwnerAccountID"));
    const std::string head = own ? ForumSession::headPath(session) : app::stringForKey(item, "HeadPath");
    txtNickName_->setText(own ? ForumSession::nickName(session) : app::stringForKey(item, "NickName"));
    // Server paths load from the server; the record never names a local file.
    ::ui::setHeadWithURL(*ivHead_, Value(head));
    // Half of the 42-point width gives a radius of 21, so with clipping the head shows as a
    // circle.
    ivHead_->setCornerRadius(ivHead_->frame().width() / 2);
    ivHead_->setClipsToBounds(true);

    txtTime_->setText(forumRowTime(app::stringForKey(item, "CreateTime")));
}

}  // namespace posts
