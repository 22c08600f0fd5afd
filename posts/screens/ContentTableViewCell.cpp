/*
 * Draws one post or reply row of a thread. The constructor builds all subviews once, with frames
 * derived from the screen width. InitWithFramContent fills them on each reuse from a precomputed
 * FramContent, which supplies text, floor, image views, bottom line and row height. A row marked
 * bSendingPost shows a spinner where the time goes and disables its three buttons; otherwise
 * ForumRights decides which buttons are enabled. Button taps go to the weak delegate_, and image
 * taps open a photo browser or play a video.
 */
#include "posts/screens/ContentTableViewCell.h"

#include "core/NSDictionaryHelper.h"
#include "platform/foundation/Format.h"
#include "platform/media/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "posts/ForumRights.h"
#include "ui/CommonHelperViews.h"
#include "ui/EmojiTextView.h"
#include "ui/HeadImage.h"
#include "ui/LumoPhoto.h"
#include "ui/MyImageView.h"

namespace posts {

namespace pui = platform::ui;
using platform::Value;

namespace {

const pui::Color kGrey = pui::Color::rgb255(150, 150, 150);
const pui::Color kAction = pui::Color::rgb255(52, 120, 200);
const pui::Color kOff = pui::Color::rgb255(210, 210, 210);

// Disabled buttons take the pale kOff title, so a button without the right looks greyed out.
std::shared_ptr<pui::Button> textButton(const char* title, platform::Rect frame) {
    auto b = pui::Button::create(frame);
    b->setTitle(std::string(title));
    b->setFont(pui::Font::systemFont(10));
    b->setTitleColor(kAction, pui::ControlState::Normal);
    b->setTitleColor(kOff, pui::ControlState::Disabled);
    return b;
}

}  // namespace

void ContentTableViewCell::registerInterfaceFile() {
    // The guard keeps a second call from registering the factory twice.
    if (pui::InterfaceFiles::hasNib(kNibName)) return;
    pui::InterfaceFiles::registerNib(
        kNibName, [](pui::Responder*) { return std::vector<pui::ViewRef>{std::make_shared<ContentTableViewCell>()}; });
}

ContentTableViewCell::ContentTableViewCell() : TableViewCell(pui::TableViewCellStyle::Default, kNibName) {
    // Widths hang on W. For example, with W = 375 the text view is 312 wide, the floor label
    // starts at 315 and the reply button at 337.
    const double W = FramContent::screenWidth();
    auto& content = *contentView();
    ivHead_ = pui::ImageView::create({10, 10, 36, 36});
    txtNickName_ = pui::Label::create({53, 5, 120, 21});
    txtNickName_->setFont(pui::Font::boldSystemFont(15));
    txtNickName_->setTextColor(pui::Color::rgb255(60, 90, 140));
    // The floor-owner tag starts at zero size; only floor 1 gives it a visible frame later.
    ivTag_ = pui::ImageView::create({53, 8, 0, 0});
    ivTag_->setImage(platform::media::Image::named("楼主.png"));
    emojiTV_ = ::ui::EmojiTextView::create({53, 26, W - 63, 30});
    emojiTV_->setUserInteractionEnabled(false);
    txtTime_ = pui::Label::create({53, 60, 130, 16});
    txtTime_->setFont(pui::Font::systemFont(11));
    txtTime_->setTextColor(kGrey);
    txtFloor_ = pui::Label::create({W - 60, 8, 30, 16});
    txtFloor_->setFont(pui::Font::systemFont(11));
    txtFloor_->setTextColor(kGrey);
    txtFloor_->setTextAlignment(pui::TextAlignment::Right);
    btnReply_ = textButton("回复", {W - 38, 60, 20, 20});
    btnDelete_ = textButton("删除", {W - 78, 62, 20, 20});
    btnEdit_ = textButton("编辑", {W - 118, 62, 20, 20});
    // The spinner holder occupies the same spot as the time label, so exactly one of the two is
    // shown for a row.
    statusView_ = pui::View::create({53, 60, 20, 16});
    aiVIew_ = pui::ActivityIndicatorView::create(pui::ActivityIndicatorStyle::Gray);
    aiVIew_->setFrame({0, 0, 16, 16});
    statusView_->addSubview(aiVIew_);
    statusView_->setHidden(true);
    for (const pui::ViewRef& v :
         std::initializer_list<pui::ViewRef>{ivHead_, txtNickName_, ivTag_, emojiTV_, txtTime_, txtFloor_, btnReply_,
                                             btnDelete_, btnEdit_, statusView_})
        content.addSubview(v);
    // The buttons live inside the cell: their actions cannot outlive it.
    btnEdit_->addTarget(this, pui::ControlEvent::TouchUpInside,
                        [this](pui::Control&, pui::ControlEvent) { actionEdit(); });
    btnDelete_->addTarget(this, pui::ControlEvent::TouchUpInside,
                          [this](pui::Control&, pui::ControlEvent) { actionDelete(); });
    btnReply_->addTarget(this, pui::ControlEvent::TouchUpInside,
                         [this](pui::Control&, pui::ControlEvent) { actionReply(); });
}

void ContentTableViewCell::InitWithFramContent(const std::shared_ptr<FramContent>& fc, const Value& session,
                                               const Value& catalogItem,
                                               const std::shared_ptr<pui::ViewController>& vc) {
    const double W = FramContent::screenWidth();
    // A sending row skips setPermissions entirely. All three buttons stay disabled whatever the
    // user's rights.
    if (app::boolForKey(fc->item, "bSendingPost")) {
        txtTime_->setHidden(true);
        statusView_->setHidden(false);
        aiVIew_->startAnimating();
        btnEdit_->setEnabled(false);
        btnDelete_->setEnabled(false);
        btnReply_->setEnabled(false);
    } else {
        txtTime_->setHidden(false);
        statusView_->setHidden(true);
        aiVIew_->stopAnimating();
        setPermissions(*fc, session, catalogItem);
    }
    fc_ = fc;
    // The view controller is held weakly; actionShowImage locks it when it plays a video.
    viewController_ = vc;

    txtNickName_->setText(fc->nickName);
    emojiTV_->setFrame({53, 26, W - 63, 30});
    emojiTV_->setAttributedString(fc->emojiTV->attributedText());
    txtFloor_->setText(platform::stringWithFormat("%d楼", {Value(fc->floor)}));
    txtTime_->setText(fc->time);
    // Server paths load from the server; the record never names a local file.
    ::ui::setHeadWithURL(*ivHead_, Value(fc->headPath));
    // Half the width makes the 36-point head a circle of radius 18.
    ivHead_->setCornerRadius(ivHead_->frame().width() / 2);
    ivHead_->setClipsToBounds(true);

    // A reused cell still carries the previous post's image views. They are removed here, and
    // temp_ keeps the new ones so the next reuse can remove them in turn.
    for (auto& old : temp_) old->removeFromSuperview();
    temp_ = fc->imageList;

    auto nf = txtNickName_->frame();
    // The name is measured in the same bold 15 font, up to 1000 points wide. On floor 1 a 60-point
    // name puts the 27×14 tag at x = 53 + 60 + 5 = 118.
    const auto size = ::ui::CommonHelperViews::getFontSize(pui::Font::boldSystemFont(15), fc->nickName, 1000, 21);
    txtNickName_->setFrame({nf.x(), nf.y(), size.width, nf.height()});
    auto tf = ivTag_->frame();
    if (fc->floor == 1)
        ivTag_->setFrame({nf.x() + size.width + 5, tf.y(), 27, 14});
    else
        ivTag_->setFrame({tf.x(), tf.y(), 0, 0});

    // This must follow temp_ being updated, since it adds the current post's image views to the
    // content view.
    showImageBtn();
    setButtomPos(fc->bottomCtlY);
    auto f = frame();
    // Row height comes from FramContent, so the table's height for the row and the cell's frame
    // agree only if both read framHeight.
    setFrame({f.x(), f.y(), f.width(), fc->framHeight});
}

// Lays the bottom line out from y. With W = 375, the time sits at y + 4, reply at x 337 and y + 3,
// delete at 297 and y + 5, and edit at 257 and y + 5; each button is placed 40 points left of the
// one before.
void ContentTableViewCell::setButtomPos(double y) {
    const double W = FramContent::screenWidth();
    auto t = txtTime_->frame();
    txtTime_->setFrame({t.x(), y + 4, t.width(), t.height()});
    auto s = statusView_->frame();
    statusView_->setFrame({t.x(), y + 4, s.width(), s.height()});
    auto fl = txtFloor_->frame();
    // The floor stays on the name's line, at the right.
    txtFloor_->setFrame({W - fl.width() - 30, fl.y(), fl.width(), fl.height()});
    auto r = btnReply_->frame();
    btnReply_->setFrame({W - r.width() - 18, y + 3, r.width(), r.height()});
    btnDelete_->setFrame({btnReply_->frame().x() - 40, btnReply_->frame().y() + 2, 20, 20});
    btnEdit_->setFrame({btnDelete_->frame().x() - 40, btnDelete_->frame().y(), 20, 20});
}

// Each image view gets a tap target that holds the cell weakly, then shows its thumbnail inside
// this cell.
void ContentTableViewCell::showImageBtn() {
    auto weak = weakSelf<ContentTableViewCell>();
    for (auto& view : fc_->imageList) {
        view->addTarget(this, [weak](::ui::MyImageView& sender) {
            if (auto self = weak.lock()) self->actionShowImage(sender);
        });
        view->showThumbImage();
        contentView()->addSubview(view);
    }
}

void ContentTableViewCell::setPermissions(const FramContent& fc, const Value& session, const Value& catalogItem) {
    // Rights follow from the session, the catalog's TypeID, the row's author and its floor.
    const auto rights =
        ForumRights::rowRights(session, app::integerForKey(catalogItem, "TypeID"), fc.authorID, fc.floor);
    btnDelete_->setEnabled(rights.canDelete);
    btnEdit_->setEnabled(rights.canEdit);
    btnReply_->setEnabled(rights.canReply);
}

void ContentTableViewCell::actionEdit() {
    // The delegate is weak; once it is gone, taps do nothing.
    if (auto d = delegate_.lock()) d->editPostCallback(fc_);
}

void ContentTableViewCell::actionDelete() {
    if (auto d = delegate_.lock()) d->deletePostCallback(fc_);
}

void ContentTableViewCell::actionReply() {
    if (auto d = delegate_.lock()) d->replyPostCallback(fc_);
}

void ContentTableViewCell::actionShowImage(::ui::MyImageView& sender) {
    // Any view that is not a Picture plays its video on the owning controller, which may already
    // be gone.
    if (sender.type() != ::ui::MyImageView::Picture) {
        sender.playVideo(viewController_.lock());
        return;
    }
    std::vector<::ui::LumoPhotoRef> photos;
    for (auto& view : fc_->imageList) {
        auto photo = ::ui::LumoPhoto::create();
        photo->setUrl(view->imagePath());
        photo->setSrcImageView(view);
        photos.push_back(photo);
    }
    auto browser = ::ui::LumoPhotoBrowser::create();
    browser->setDelegate(weakSelf<ContentTableViewCell>());
    browser->setType(0);
    // The browser lists every image of the post and opens at the tapped view's tag; a negative tag
    // opens the first photo.
    browser->setCurrentPhotoIndex(std::size_t(std::max(0, sender.tag())));
    browser->setPhotos(std::move(photos));
    browser->show();
}

}  // namespace posts
