/*
 * Builds and places the two 66-point-high message list rows by hand, with no autolayout. Each
 * constructor makes its image marks and tail-truncating labels, adds them to the content view, and
 * lays them out once at once. Every later layout pass calls placeParts again. placeParts derives
 * each frame from the content width, from which marks are hidden, and, in the title row, from the
 * two stored spacings.
 */
#include "messages/screens/MessageListCells.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace messages {

namespace pui = platform::ui;
using platform::media::Image;

namespace {

// Every label gets a system font of the given size and truncates at the tail, so long text never
// wraps past its one-line frame.
std::shared_ptr<pui::Label> label(double size, pui::Color color) {
    auto l = pui::Label::create();
    l->setFont(pui::Font::systemFont(size));
    l->setTextColor(color);
    l->setLineBreakMode(pui::LineBreakMode::TruncateTail);
    return l;
}

// Aspect-fit keeps each named image's proportions inside whatever frame placeParts gives it.
std::shared_ptr<pui::ImageView> mark(const char* name) {
    auto v = pui::ImageView::create();
    v->setImage(Image::named(name));
    v->setContentMode(pui::ContentMode::ScaleAspectFit);
    return v;
}

}  // namespace

MessageTitleTableViewCell::MessageTitleTableViewCell()
    : pui::TableViewCell(pui::TableViewCellStyle::Default, kIdentifier) {
    headImageView_ = pui::ImageView::create();
    titleLabel_ = label(16, pui::Color::black());
    iconImageView_ = mark("图片.png");
    hotImageView_ = mark("热.png");
    redPointImageView_ = mark("红点.png");
    displayNameLabel_ = label(13, pui::Color::fromWhite(0.5));
    creationDateLabel_ = label(13, pui::Color::fromWhite(0.5));
    creationDateLabel_->setTextAlignment(pui::TextAlignment::Right);
    praiseImageView_ = mark("点赞(红色).png");
    favoriteImageView_ = mark("收藏(红色).png");
    // Shown only by a filler that asks for it.
    hotImageView_->setHidden(true);
    for (const pui::ViewRef& v :
         std::vector<pui::ViewRef>{headImageView_, titleLabel_, iconImageView_, hotImageView_, redPointImageView_,
                                   displayNameLabel_, creationDateLabel_, praiseImageView_, favoriteImageView_})
        contentView()->addSubview(v);
    // Laid out as made, so a filler that runs before the table lays the row out
    // (rounding the head by its width) sees the real frames.
    setFrame({0, 0, frame().width(), kHeight});
    pui::TableViewCell::layoutSubviews();
    placeParts();
}

// The new spacing only takes effect on the next layout pass, which setNeedsLayout requests.
void MessageTitleTableViewCell::setFavoriteImageViewLeading(double c) {
    favoriteLeading_ = c;
    setNeedsLayout();
}

void MessageTitleTableViewCell::setHotImageViewTrailingMargin(double c) {
    hotTrailing_ = c;
    setNeedsLayout();
}

void MessageTitleTableViewCell::layoutSubviews() {
    pui::TableViewCell::layoutSubviews();
    placeParts();
}

void MessageTitleTableViewCell::placeParts() {
    const double w = contentView()->bounds().size.width;
    headImageView_->setFrame({12, 11, 44, 44});
    // Right end of the top line: the red point, then the hot mark closing up on it.
    redPointImageView_->setFrame({w - 8 - 12, 14, 8, 8});
    // With width 320 and a spacing of 20, x = 320-8-20-16 = 276, which ends at 292, before the red
    // point at 300. With a spacing of 0, x = 296, which ends at 312 over the red point's slot.
    hotImageView_->setFrame({w - 8 - hotTrailing_ - 16, 10, 16, 16});
    // The icon is placed 22 left of the hot mark even while the hot mark is hidden, so the title
    // always leaves room for both.
    iconImageView_->setFrame({hotImageView_->frame().x() - 22, 10, 18, 16});
    // With width 320 and a spacing of 20, the icon sits at 254, so the title is 254-4-66 = 184
    // wide.
    titleLabel_->setFrame({66, 8, iconImageView_->frame().x() - 4 - 66, 22});
    creationDateLabel_->setFrame({w - 120 - 12, 36, 120, 18});
    praiseImageView_->setFrame({66, 38, 14, 14});
    // A leading of 28 gives x = 90, just right of the like mark (66 to 80). A leading of 4 gives x
    // = 66, the like mark's own place.
    favoriteImageView_->setFrame({66 + favoriteLeading_ - 4, 38, 14, 14});
    // Reads the hidden flags the filler set, so the filler must set them before the layout pass.
    const bool marks = !praiseImageView_->isHidden() || !favoriteImageView_->isHidden();
    const double nameX = marks ? favoriteImageView_->frame().maxX() + 6 : 66;
    displayNameLabel_->setFrame({nameX, 36, creationDateLabel_->frame().x() - nameX - 4, 18});
}

ClassTableViewCell::ClassTableViewCell() : pui::TableViewCell(pui::TableViewCellStyle::Default, kIdentifier) {
    headImageView_ = pui::ImageView::create();
    titleLabel_ = label(14, pui::Color::fromWhite(0.4));
    iconImageView_ = mark("图片.png");
    redPointImageView_ = mark("红点.png");
    messageCountLabel_ = label(13, pui::Color::fromWhite(0.5));
    messageCountLabel_->setTextAlignment(pui::TextAlignment::Right);
    userGroupNameLabel_ = label(16, pui::Color::black());
    creationDateLabel_ = label(13, pui::Color::fromWhite(0.5));
    creationDateLabel_->setTextAlignment(pui::TextAlignment::Right);
    for (const pui::ViewRef& v :
         std::vector<pui::ViewRef>{headImageView_, titleLabel_, iconImageView_, redPointImageView_, messageCountLabel_,
                                   userGroupNameLabel_, creationDateLabel_})
        contentView()->addSubview(v);
    // As in the title row, frames are real before any filler runs.
    setFrame({0, 0, frame().width(), kHeight});
    pui::TableViewCell::layoutSubviews();
    placeParts();
}

void ClassTableViewCell::layoutSubviews() {
    pui::TableViewCell::layoutSubviews();
    placeParts();
}

void ClassTableViewCell::placeParts() {
    const double w = contentView()->bounds().size.width;
    headImageView_->setFrame({12, 11, 44, 44});
    userGroupNameLabel_->setFrame({66, 8, w - 66 - 80, 22});
    messageCountLabel_->setFrame({w - 12 - 70, 8, 70, 22});
    redPointImageView_->setFrame({w - 20, 40, 8, 8});
    creationDateLabel_->setFrame({w - 24 - 100, 36, 100, 18});
    iconImageView_->setFrame({66, 38, 18, 14});
    // With the icon shown, the title starts at 88 (66 + 18 + 4); without it, the title takes the
    // icon's place at 66.
    const double tx = iconImageView_->isHidden() ? 66 : 88;
    titleLabel_->setFrame({tx, 36, creationDateLabel_->frame().x() - tx - 4, 18});
}

}  // namespace messages
