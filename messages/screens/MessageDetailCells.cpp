/*
 * Builds the two detail-row cells in code and lays them out by hand against the main screen width.
 * Each cell stores the record it is given, then runs a layout pass: layout for the head cell,
 * resize then setupImageView for the body cell. That pass uses the same arithmetic as the static
 * height functions, so the table can ask for a row's height before any cell exists. Button and
 * picture taps are bound to member actions that pass the stored record to a weakly held delegate,
 * and do nothing once it is gone. Media views are rebuilt on every setMessage because cells are
 * reused.
 */
#include "messages/screens/MessageDetailCells.h"

#include <cmath>

#include "core/AppServer.h"
#include "core/DateUtils.h"
#include "core/NSDictionaryHelper.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "ui/CommonHelperViews.h"
#include "ui/EmojiTextView.h"
#include "ui/HeadImage.h"
#include "ui/LumoPhoto.h"
#include "ui/UIImageViewThurmb.h"
#include "ui/ViewCategories.h"

namespace messages {

using platform::Value;
using platform::media::Image;
namespace pui = platform::ui;

namespace {

// Every width here comes from the main screen, not the cell's own bounds, so a height computed
// without a cell matches that cell's later layout.
double screenWidth() { return pui::Screen::main().bounds().size.width; }

const pui::Color kDarkGrey = pui::Color::fromWhite(1.0 / 3);

// Counter text beside the head cell's icons; layout later sizes it to its text and forces a height
// of 24.
std::shared_ptr<pui::Label> createCountLabel() {
    auto l = pui::Label::create();
    l->setNumberOfLines(1);
    l->setTextAlignment(pui::TextAlignment::Left);
    l->setTextColor(kDarkGrey);
    l->setFont(pui::Font::systemFont(13));
    return l;
}

// One line, cut at the tail, for the author name, the floor and the date; the alignment decides
// which edge of its frame the text hugs.
std::shared_ptr<pui::Label> createSmallLabel(pui::TextAlignment alignment) {
    auto l = pui::Label::create();
    l->setNumberOfLines(1);
    l->setLineBreakMode(pui::LineBreakMode::TruncateTail);
    l->setTextColor(kDarkGrey);
    l->setFont(pui::Font::systemFont(14));
    l->setTextAlignment(alignment);
    return l;
}

// Buttons start 24 by 24 and keep that size, because layout moves them by origin only. The
// optional second image shows while the button is selected, which setItem drives from the liked
// and favourite flags.
std::shared_ptr<pui::Button> iconButton(const char* normal, const char* selected = nullptr) {
    auto b = pui::Button::create({0, 0, 24, 24});
    b->setImage(Image::named(normal));
    if (selected) b->setImage(Image::named(selected), pui::ControlState::Selected);
    return b;
}

// The video's width field, at most W - 104.
double videoWidth(const std::string& videoInfo) {
    // Reads the text between the first and second ';', or up to the end when there is no second
    // one. For "a;320;180" on a 375-point screen the field is "320", parsed to 320 and capped to
    // 271. With no ';' at all the width stays 0.
    const auto first = videoInfo.find(';');
    const auto second = first == std::string::npos ? std::string::npos : videoInfo.find(';', first + 1);
    double w = 0;
    if (first != std::string::npos) {
        const std::string field =
            videoInfo.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        w = std::strtod(field.c_str(), nullptr);
        // A field that does not parse gives 0 from strtod. Infinities, NaN and negatives are also
        // forced to 0, so the 16:9 height derived from this width stays finite.
        if (!std::isfinite(w) || w < 0) w = 0;
    }
    return std::min(w, screenWidth() - 104);
}

// The picture records the cell may read: ImageCount of them, never more than
// the list holds.
std::size_t shownPictures(const Value& message) {
    const auto count = app::integerForKey(message, "ImageCount");
    const Value images = app::arrayForKey(message, "Images");
    // A count of 0 or below shows nothing. Otherwise the smaller value wins: an ImageCount of 5
    // with three records in Images gives 3, so callers reading images.at(k) for k below the result
    // stay inside the list.
    if (count <= 0) return 0;
    return std::min<std::size_t>(std::size_t(count), images.count());
}

}  // namespace

// ---- Head cell.

MessageDetailHeadCell::MessageDetailHeadCell(std::string reuseIdentifier)
    : pui::TableViewCell(pui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    // Rows do not highlight when tapped; only the buttons react.
    setSelectionStyle(pui::TableViewCellSelectionStyle::None);
    contentView()->setBackgroundColor(pui::Color::white());
    titleLabel_ = pui::Label::create();
    titleLabel_->setFont(pui::Font::systemFont(17));
    titleLabel_->setTextColor(pui::Color::black());
    // Unlimited lines so a long title wraps; its height comes from cellHeightForItem, not from the
    // label itself.
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setLineBreakMode(pui::LineBreakMode::TruncateTail);
    contentView()->addSubview(titleLabel_);
    controlView_ = pui::View::create();
    contentView()->addSubview(controlView_);

    shareButton_ = iconButton("分享(黑色).png");
    praiseButton_ = iconButton("点赞(黑色).png", "点赞(红色).png");
    favoriteButton_ = iconButton("收藏(黑色).png", "收藏(红色).png");
    reportButton_ = iconButton("向右.png");
    // The view-count icon is 33 wide instead of 24; layout keeps each icon's own width.
    viewCountImageView_ = pui::ImageView::create({0, 0, 33, 24});
    viewCountImageView_->setImage(Image::named("浏览(灰色).png"));
    reviewCountImageView_ = pui::ImageView::create({0, 0, 24, 24});
    reviewCountImageView_->setImage(Image::named("回复(灰色).png"));
    shareCountLabel_ = createCountLabel();
    praiseCountLabel_ = createCountLabel();
    favoriteCountLabel_ = createCountLabel();
    viewCountLabel_ = createCountLabel();
    reviewCountLabel_ = createCountLabel();
    // All icons and counters live in controlView_, so layout lines them up at y 0 and moves the
    // whole row under the title.
    for (const pui::ViewRef& v : std::vector<pui::ViewRef>{
             shareButton_, shareCountLabel_, praiseButton_, praiseCountLabel_, favoriteButton_, favoriteCountLabel_,
             viewCountImageView_, viewCountLabel_, reviewCountImageView_, reviewCountLabel_, reportButton_})
        controlView_->addSubview(v);

    // Each button's TouchUpInside calls the given member action on this cell, and that action
    // passes item_ to the delegate.
    auto bind = [this](const std::shared_ptr<pui::Button>& b, void (MessageDetailHeadCell::*action)()) {
        b->addTarget(this, pui::ControlEvent::TouchUpInside,
                     [this, action](pui::Control&, pui::ControlEvent) { (this->*action)(); });
    };
    bind(shareButton_, &MessageDetailHeadCell::actionShare);
    bind(praiseButton_, &MessageDetailHeadCell::actionPraise);
    bind(favoriteButton_, &MessageDetailHeadCell::actionFavorite);
    bind(reportButton_, &MessageDetailHeadCell::actionReport);
}

std::vector<std::shared_ptr<pui::Label>> MessageDetailHeadCell::countLabels() const {
    return {shareCountLabel_, praiseCountLabel_, favoriteCountLabel_, viewCountLabel_, reviewCountLabel_};
}

void MessageDetailHeadCell::setItem(const Value& item, bool isDetails) {
    item_ = item;
    titleLabel_->setText(app::stringForKey(item, "Title"));
    // Keys are in the same order as countLabels(): share, praise, favourite, views, reviews.
    const char* keys[] = {"PublicShareCount", "PraiseCount", "FavoriteCount", "ViewCount", "ReviewCount"};
    const auto labels = countLabels();
    for (std::size_t i = 0; i < labels.size(); ++i)
        labels[i]->setText(isDetails ? std::to_string(app::integerForKey(item, keys[i])) : "0");
    praiseButton_->setSelected(app::boolForKey(item, "IsPraise"));
    favoriteButton_->setSelected(app::boolForKey(item, "IsFavorite"));
    // Laid out again here because the title height, and so every frame below it, depends on the
    // new item.
    layout();
}

double MessageDetailHeadCell::cellHeightForItem(const Value& item) {
    // Measures the title in the same 17-point font and W - 26 width that the label gets in layout.
    const auto size = ::ui::CommonHelperViews::getFontSize(pui::Font::systemFont(17), app::stringForKey(item, "Title"),
                                                           screenWidth() - 26, 100);
    // The 44 covers 8 above the title, 4 extra title height, a 4 gap, the 24-high control row and
    // 4 below it. A title measured at 41.3 gives 42 + 44 = 86: title frame 8..54, control row
    // 58..82.
    return std::ceil(size.height) + 44;
}

void MessageDetailHeadCell::layout() {
    const double W = screenWidth();
    // The row height is recomputed from item_, so the title frame matches the height the table was
    // given.
    const double h = cellHeightForItem(item_);
    titleLabel_->setFrame({18, 8, W - 26, h - 40});
    controlView_->setFrame({18, titleLabel_->frame().maxY() + 4, W - 26, 24});
    double x = 0;
    // Puts a view gapBefore points after the running x at y 0, keeps its size, and moves x to its
    // right edge.
    auto place = [&](const pui::ViewRef& v, double gapBefore) {
        auto f = v->frame();
        f.origin = {x + gapBefore, 0};
        v->setFrame(f);
        x = f.maxX();
    };
    // A counter takes the width of its text but never less than 16, is always 24 high, and sits 2
    // points after its icon. With the share button at 0..24, a counter fitted to 9 points is
    // widened to 16 and placed at 26..42.
    auto placeLabel = [&](const std::shared_ptr<pui::Label>& l) {
        l->sizeToFit();
        auto f = l->frame();
        f.size.width = std::max(16.0, f.width());
        f.size.height = 24;
        l->setFrame(f);
        place(l, 2);
    };
    place(shareButton_, 0);
    placeLabel(shareCountLabel_);
    // Each later icon starts 6 points after the previous counter.
    place(praiseButton_, 6);
    placeLabel(praiseCountLabel_);
    place(favoriteButton_, 6);
    placeLabel(favoriteCountLabel_);
    place(viewCountImageView_, 6);
    placeLabel(viewCountLabel_);
    place(reviewCountImageView_, 6);
    placeLabel(reviewCountLabel_);
    // Not part of the running row: it is pinned to the right end of controlView_, whatever the
    // counters' widths.
    reportButton_->setFrame({controlView_->frame().width() - 24, 0, 24, 24});
}

void MessageDetailHeadCell::actionShare() {
    // A tap after the delegate has gone does nothing.
    if (auto d = delegate_.lock()) d->shareMessage(*this, item_);
}
void MessageDetailHeadCell::actionPraise() {
    if (auto d = delegate_.lock()) d->praiseMessage(*this, item_);
}
void MessageDetailHeadCell::actionFavorite() {
    if (auto d = delegate_.lock()) d->favoriteMessage(*this, item_);
}
void MessageDetailHeadCell::actionReport() {
    if (auto d = delegate_.lock()) d->reportMessage(*this, item_);
}

// ---- Body cell.

MessageDetailCell::MessageDetailCell(std::string reuseIdentifier)
    : pui::TableViewCell(pui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setSelectionStyle(pui::TableViewCellSelectionStyle::None);
    const auto content = contentView();
    content->setBackgroundColor(pui::Color::white());
    headImageView_ = pui::ImageView::create();
    // The name and the floor share one 20-high strip to the right of the avatar, and the footer
    // strip holds the date and the three buttons. Their frames are set later, in resize.
    headerView_ = pui::View::create();
    titleLabel_ = createSmallLabel(pui::TextAlignment::Left);
    floorLabel_ = createSmallLabel(pui::TextAlignment::Right);
    headerView_->addSubview(titleLabel_);
    headerView_->addSubview(floorLabel_);
    contentTextView_ = ::ui::EmojiTextView::create();
    footerView_ = pui::View::create();
    creationDateLabel_ = createSmallLabel(pui::TextAlignment::Left);
    editButton_ = pui::Button::create();
    editButton_->setImage(Image::named("编辑.png"));
    deleteButton_ = pui::Button::create();
    deleteButton_->setImage(Image::named("删除.png"));
    reviewButton_ = pui::Button::create();
    reviewButton_->setImage(Image::named("回复.png"));
    for (const pui::ViewRef& v :
         std::vector<pui::ViewRef>{creationDateLabel_, editButton_, deleteButton_, reviewButton_})
        footerView_->addSubview(v);
    for (const pui::ViewRef& v : std::vector<pui::ViewRef>{headImageView_, headerView_, contentTextView_, footerView_})
        content->addSubview(v);

    // Same wiring as the head cell: each TouchUpInside runs the member action, which sends
    // message_ to the delegate.
    auto bind = [this](const std::shared_ptr<pui::Button>& b, void (MessageDetailCell::*action)()) {
        b->addTarget(this, pui::ControlEvent::TouchUpInside,
                     [this, action](pui::Control&, pui::ControlEvent) { (this->*action)(); });
    };
    bind(editButton_, &MessageDetailCell::actionEdit);
    bind(deleteButton_, &MessageDetailCell::actionDelete);
    bind(reviewButton_, &MessageDetailCell::actionReview);
}

void MessageDetailCell::setMessage(const Value& message, std::uint64_t index) {
    message_ = message;
    // The index is shown as given, followed by the floor suffix.
    floorLabel_->setText(std::to_string(index) + "楼");
    const Value user = app::dictionaryForKey(message, "User");
    ::ui::setHeadWithURL(*headImageView_, user.get("HeadURL"));
    titleLabel_->setText(app::stringForKey(user, "DisplayName"));
    creationDateLabel_->setText(
        app::DateUtils::dateDisplayWithDateTimeStringForList(message.get("CreationDate"), true));
    contentTextView_->setContent(app::stringForKey(message, "Content"), pui::Color::black(), 16, 28);
    // resize must run before setupImageView, because the media are placed below contentTextView_'s
    // frame, and resize sets that frame from the new text.
    resize();
    setupImageView(message);
}

double MessageDetailCell::mediaHeight(const Value& message) {
    const double W = screenWidth();
    const std::string videoInfo = app::stringForKey(message, "VideoInfo");
    // A video takes its capped width at 16:9, plus 8. A width of 271 gives round(152.44) + 8 =
    // 160.
    if (!videoInfo.empty()) return std::round(videoWidth(videoInfo) * 9 / 16) + 8;
    const auto count = app::integerForKey(message, "ImageCount");
    // Grid tile side: the screen width less 100, floored, then divided by three. At 375 points s
    // is 275 / 3, about 91.67.
    const double s = std::floor(W - 100) / 3;
    // A single picture keeps its thumbnail height unless the thumbnail is wider than W - 104; then
    // the height is scaled down. A 400 by 300 thumbnail on a 375 screen gives round(300 / 400 *
    // 271) = 203, plus 8 = 211. An empty Images list gives 0.
    if (count == 1) {
        const Value images = app::arrayForKey(message, "Images");
        if (images.count() == 0) return 0;
        const Value first = images.at(0);
        const double tw = app::doubleForKey(first, "ThumbWidth");
        double th = app::doubleForKey(first, "ThumbHeight");
        if (tw > W - 104) th = std::round(th / tw * (W - 104));
        return th + 8;
    }
    // Two to nine pictures take one, two or three rows of s + 8 depending on the count. Any other
    // count, 0 or above 9 included, takes no media space.
    if (count >= 2 && count <= 3) return s + 8;
    if (count >= 4 && count <= 6) return 2 * (s + 8);
    if (count >= 7 && count <= 9) return 3 * (s + 8);
    return 0;
}

double MessageDetailCell::cellHeightForMessage(const Value& message) {
    const double W = screenWidth();
    // A throwaway text view, as wide as resize makes contentTextView_ (W - 84), is filled with the
    // same font and line settings; its resulting frame height is taken as the text height.
    auto text = ::ui::EmojiTextView::create({0, 0, W - 84, 0});
    text->setContent(app::stringForKey(message, "Content"), pui::Color::black(), 16, 28);
    // The first 36 is the header strip with its gaps above the text; 8 is the gap before the
    // media; mediaHeight adds its own trailing 8; the second 36 is the footer; the last term is
    // one device pixel (0.5 at scale 2).
    return text->frame().height() + 36 + 8 + mediaHeight(message) + 36 + 1 / pui::Screen::main().scale();
}

void MessageDetailCell::hideEditButton(bool hidden) { editButton_->setHidden(hidden); }
void MessageDetailCell::hideDeleteButton(bool hidden) { deleteButton_->setHidden(hidden); }

void MessageDetailCell::resize() {
    const double W = screenWidth();
    // Uses the same height the table was given, so the footer lands at the bottom of the row.
    const double h = cellHeightForMessage(message_);
    headImageView_->setFrame({16, 8, 40, 40});
    ::ui::setCircle(*headImageView_);
    headerView_->setFrame({64, 8, W - 64, 20});
    titleLabel_->sizeToFit();
    auto name = titleLabel_->frame();
    // The name is capped at W - 144, which leaves 80 points of the strip for the floor label on
    // the right.
    name.size.width = std::min(name.width(), W - 64 - 80);
    name.origin = {0, (20 - name.height()) / 2};
    titleLabel_->setFrame(name);
    floorLabel_->sizeToFit();
    auto floor = floorLabel_->frame();
    // Right-aligned, with 16 points left free at the strip's right edge; centred in its height
    // like the name.
    floor.origin = {headerView_->frame().width() - 16 - floor.width(), (20 - floor.height()) / 2};
    floorLabel_->setFrame(floor);
    // Height 0 here; setContent on the next line gives the view its height, which setupImageView
    // then reads.
    contentTextView_->setFrame({64, headerView_->frame().maxY() + 8, W - 84, 0});
    contentTextView_->setContent(app::stringForKey(message_, "Content"), pui::Color::black(), 16, 28);
    // The footer is pinned to the last 36 points of the row height, not placed below the media.
    footerView_->setFrame({64, h - 36, W - 64, 36});
    creationDateLabel_->sizeToFit();
    auto date = creationDateLabel_->frame();
    date.origin = {0, (36 - date.height()) / 2};
    creationDateLabel_->setFrame(date);
    const double fw = footerView_->frame().width();
    // The buttons run right to left from the review button. On a 375 screen the footer is 311
    // wide, so review sits at 230, delete at 182 and edit at 144.
    reviewButton_->setFrame({fw - 65 - 16, 0, 65, 36});
    deleteButton_->setFrame({reviewButton_->frame().x() - 12 - 36, 0, 36, 36});
    editButton_->setFrame({deleteButton_->frame().x() - 2 - 36, 0, 36, 36});
}

void MessageDetailCell::setupImageView(const Value& message) {
    // Views of the previous record are removed first; a reused cell would otherwise keep showing
    // them.
    for (const auto& v : imageViews_) v->removeFromSuperview();
    imageViews_.clear();
    const double W = screenWidth();
    const double x = contentTextView_->frame().x();
    // Media start 8 below the text, matching the 8 in cellHeightForMessage.
    const double y = contentTextView_->frame().maxY() + 8;
    const std::string base = app::AppServerBase();
    // Every media view is tracked in imageViews_, added to the content view, and wired so a tap
    // reaches actionShowImageBrowser.
    auto add = [this](const std::shared_ptr<::ui::UIImageViewThurmb>& v) {
        imageViews_.push_back(v);
        contentView()->addSubview(v);
        v->addTarget(this, [this](::ui::UIImageViewThurmb& sender) { actionShowImageBrowser(sender); });
    };
    const std::string videoInfo = app::stringForKey(message, "VideoInfo");
    // A video takes precedence over pictures: one cover of type 1, at the capped width and 16:9
    // height, and no pictures at all.
    if (!videoInfo.empty()) {
        const double w = videoWidth(videoInfo);
        auto v = ::ui::UIImageViewThurmb::create({x, y, w, std::round(w * 9 / 16)}, 1);
        v->setContentMode(pui::ContentMode::ScaleAspectFill);
        v->setVideoInfo(videoInfo, true);
        add(v);
        return;
    }
    const Value images = app::arrayForKey(message, "Images");
    const std::size_t n = shownPictures(message);
    const auto count = app::integerForKey(message, "ImageCount");
    auto fill = [&](const std::shared_ptr<::ui::UIImageViewThurmb>& v, const Value& image) {
        v->setImageURL(base + app::stringForKey(image, "ThumbURL"));
        v->setRawWidth(app::doubleForKey(image, "ImageWidth"));
        v->setRawHeight(app::doubleForKey(image, "ImageHeight"));
        v->setRawURL(base + app::stringForKey(image, "URL"));
    };
    // This case needs both an ImageCount of 1 and a record to read. Its height is mediaHeight less
    // 8, so the frame fills exactly the space the row reserved.
    if (count == 1 && n == 1) {
        const Value image = images.at(0);
        const double tw = app::doubleForKey(image, "ThumbWidth");
        const double th = mediaHeight(message) - 8;
        const double w = tw <= W - 104 ? tw : W - 104;
        auto v = ::ui::UIImageViewThurmb::create({x, y, w, th}, 0);
        v->setImageWidth(w);
        v->setImageHeight(th);
        fill(v, image);
        add(v);
        return;
    }
    // Counts outside 2..9 show no grid. Within that range the loop runs over shownPictures, so
    // fewer records than ImageCount give fewer tiles.
    if (count < 2 || count > 9) return;
    // Tiles are s square, 6 apart, three to a row. Index 4 lands in column 1, row 1, at (x + s +
    // 6, y + s + 6).
    const double s = std::floor(W - 96) / 3;
    for (std::size_t k = 0; k < n; ++k) {
        const double col = double(k % 3), row = double(k / 3);
        auto v = ::ui::UIImageViewThurmb::create({x + col * (s + 6), y + row * (s + 6), s, s}, 0);
        v->setImageWidth(s);
        v->setImageHeight(s);
        // The tag is the tile's index, and the browser uses it as its starting photo.
        v->setTag(long(k));
        fill(v, images.at(k));
        add(v);
    }
}

void MessageDetailCell::actionShowImageBrowser(::ui::UIImageViewThurmb& sender) {
    // A non-zero type marks the video cover, which plays in place instead of opening the browser.
    if (sender.type() != 0) {
        sender.playVideo();
        return;
    }
    std::vector<::ui::LumoPhotoRef> photos;
    // One photo per media view, in the order the views were added, each linked to its view as the
    // source image.
    for (const auto& v : imageViews_) {
        auto photo = ::ui::LumoPhoto::create();
        photo->setUrl(v->rawURL());
        photo->setSrcImageView(v);
        photos.push_back(photo);
    }
    auto browser = ::ui::LumoPhotoBrowser::create();
    // A negative tag is clamped to 0.
    browser->setCurrentPhotoIndex(std::size_t(std::max<long>(0, sender.tag())));
    browser->setPhotos(std::move(photos));
    browser->show();
}

void MessageDetailCell::actionEdit() {
    if (auto d = delegate_.lock()) d->editMessage(*this, message_);
}
void MessageDetailCell::actionDelete() {
    if (auto d = delegate_.lock()) d->deleteMessage(*this, message_);
}
void MessageDetailCell::actionReview() {
    if (auto d = delegate_.lock()) d->reviewMessage(*this, message_);
}

}  // namespace messages
