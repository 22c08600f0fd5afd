/*
 * Builds and fills the two tile cells of the broadcast screens. build() creates the broadcast
 * tile's view tree once and hides it, and awakeFromNib attaches a single long-press recognizer.
 * initCellForView1WithItem stores the record and then sets every text, colour, image and frame
 * from it, in this order: the texts, then the colours and cover height chosen by whether the
 * broadcast runs, then the rows under the cover and the owner's bar, all placed from the cover's
 * bottom edge. FindCollectionViewCell only builds its views; it lays them out from its bounds and
 * its side on each layout pass.
 */
#include "live/screens/LiveCollectionViewCell.h"

#include <algorithm>

#include "core/AppServer.h"
#include "core/DateUtils.h"
#include "core/NSDictionaryHelper.h"
#include "core/TextUtils.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "ui/CommonHelperViews.h"
#include "ui/HeadImage.h"
#include "ui/ViewCategories.h"

namespace live {

using platform::Value;
namespace pui = platform::ui;
using platform::media::Image;

namespace {

// The favourite count's width is measured with this 15-point font, while its label draws at 11
// points.
constexpr double kCountFontSize = 15;
const pui::Color kGreyPanel = pui::Color::fromWhite(224 / 255.0, 1);
const pui::Color kGreyText = pui::Color::fromWhite(104 / 255.0, 0.8);
const pui::Color kWhiteText = pui::Color::fromWhite(1, 0.8);
const pui::Color kBlackText = pui::Color::fromWhite(0, 0.8);

// Only the font is set here; each caller sets the colour, and frames are set during the fill or
// layout.
std::shared_ptr<pui::Label> label(double size) {
    auto l = pui::Label::create();
    l->setFont(pui::Font::systemFont(size));
    return l;
}

}  // namespace

std::string liveTileTitle(const Value& record) {
    // A record without Title shows kTitleDefault.
    std::string title = app::stringForKey(record, "Title", LiveCollectionViewCell::kTitleDefault);
    // A title that is a time of 2015 ("2015-06-01 08:30:00") loses its seconds.
    if (platform::text::utf16Length(title) == 19 && title.starts_with("2015")) title = app::cutCharacters(title, 16);
    return title;
}

// The view tree exists from construction, so a tile can be filled before any layout pass.
LiveCollectionViewCell::LiveCollectionViewCell(platform::Rect frame) : CollectionViewCell(frame) { build(); }

void LiveCollectionViewCell::registerInterfaceFile() {
    // The loader ignores its owner argument and returns one new 160×140 cell, which is hidden
    // until its first fill.
    pui::InterfaceFiles::registerNib(kNibName, [](pui::Responder*) {
        auto cell = std::make_shared<LiveCollectionViewCell>(platform::Rect{0, 0, 160, 140});
        return std::vector<pui::ViewRef>{cell};
    });
}

void LiveCollectionViewCell::build() {
    view1_ = pui::View::create();
    view1_->setClipsToBounds(true);
    contentView()->addSubview(view1_);
    ivSurface_ = pui::ImageView::create();
    ivSurface_->setContentMode(pui::ContentMode::ScaleAspectFill);
    ivSurface_->setClipsToBounds(true);
    view1_->addSubview(ivSurface_);
    // The owner and the favourites ride on the cover's lower edge.
    nameBar_ = pui::View::create();
    nameBar_->setBackgroundColor(pui::Color::fromWhite(0, 0.35));
    view1_->addSubview(nameBar_);
    // The bar is 24 points high, so this 18-point avatar at y 3 leaves 3 points above and below
    // it.
    ivHead_ = pui::ImageView::create(platform::Rect{4, 3, 18, 18});
    nameBar_->addSubview(ivHead_);
    lblNickName1_ = label(11);
    lblNickName1_->setTextColor(pui::Color::white());
    nameBar_->addSubview(lblNickName1_);
    // Only the size and y are fixed here; the fill sets the x from the width of the count.
    ivFavorite_ = pui::ImageView::create(platform::Rect{0, 5, 14, 14});
    ivFavorite_->setImage(Image::named("LiveTileFavorite.png"));
    nameBar_->addSubview(ivFavorite_);
    lblFavoriteCount_ = label(11);
    lblFavoriteCount_->setTextColor(pui::Color::white());
    nameBar_->addSubview(lblFavoriteCount_);

    lblTitle_ = label(14);
    view1_->addSubview(lblTitle_);
    // This 30-point width also places the time label when the broadcast runs.
    ivLive_ = pui::ImageView::create(platform::Rect{0, 0, 30, 20});
    ivLive_->setImage(Image::named("LiveTileRunning.png"));
    ivLive_->setContentMode(pui::ContentMode::Center);
    view1_->addSubview(ivLive_);
    lblTime_ = label(11);
    view1_->addSubview(lblTime_);
    ivPlayCount_ = pui::ImageView::create(platform::Rect{0, 0, 14, 14});
    ivPlayCount_->setImage(Image::named("LiveTilePlays.png"));
    view1_->addSubview(ivPlayCount_);
    lblPlayCount_ = label(11);
    view1_->addSubview(lblPlayCount_);
    // The tile stays hidden until initCellForView1WithItem, so a cell that has never been filled
    // shows nothing.
    view1_->setHidden(true);
    // A cell built in code gets its recognizer here; the guard in awakeFromNib stops a later nib
    // call from adding a second one.
    awakeFromNib();
}

void LiveCollectionViewCell::awakeFromNib() {
    // A second call returns at once, so the content view never holds two recognizers.
    if (pressGesture_) return;
    // The recognizer lives in the content view, which the cell owns.
    pressGesture_ = pui::LongPressGestureRecognizer::create(
        [this](pui::GestureRecognizer& g) { longPress(static_cast<pui::LongPressGestureRecognizer&>(g)); });
    pressGesture_->setMinimumPressDuration(kMinimumPressDuration);
    contentView()->addGestureRecognizer(pressGesture_);
}

void LiveCollectionViewCell::longPress(pui::LongPressGestureRecognizer& recognizer) {
    // A press reports several states, but only Began reaches the delegate, so each press calls it
    // once.
    if (recognizer.state() != pui::GestureRecognizerState::Began) return;
    // With no delegate alive the press is dropped; the record sent is the one from the last fill.
    if (auto d = delegate_.lock()) d->didLongPressGestureRecognizerCallback(item_);
}

void LiveCollectionViewCell::initCellForView1WithItem(const Value& r, bool bLeft) {
    // This is kept for the long press, which reports the record the tile shows now.
    item_ = r;
    // The tile: 6 points from the outer edge, 3 from the middle of the list.
    const platform::Size cell = bounds().size;
    // Worked numbers for a 160×140 cell: the left tile gets x 6, width 151 and height 134, and the
    // right tile gets x 3, so the gaps total 9 in width and 6 in height.
    view1_->setFrame({bLeft ? 6.0 : 3.0, 3, std::max(0.0, cell.width - 9), std::max(0.0, cell.height - 6)});
    const double w = view1_->bounds().size.width, h = view1_->bounds().size.height;

    lblTitle_->setText(liveTileTitle(r));
    const Value owner = app::dictionaryForKey(r, "User");
    lblNickName1_->setText(app::stringForKey(owner, "DisplayName", kNameDefault));
    lblPlayCount_->setText(std::to_string(app::intForKey(r, "PlayCount")));
    // The label is sized to its text so that it can be right-aligned below.
    lblPlayCount_->sizeToFit();
    // This string is kept so that its width can place the favourite icon.
    const std::string favorites = std::to_string(app::intForKey(r, "FavoriteCount"));
    lblFavoriteCount_->setText(favorites);

    const std::string cover = app::stringForKey(r, "CoverURL");
    // An empty CoverURL shows the placeholder; any other value loads the server base, "/" and the
    // path, with the placeholder as the fallback.
    if (cover.empty()) {
        ::ui::cancelImageLoad(*ivSurface_);
        ivSurface_->setImage(Image::named(kPlaceholder));
    } else {
        ::ui::getImageWithURL(*ivSurface_, Value(app::AppServerBase() + "/" + cover), kPlaceholder);
    }
    ::ui::setHeadWithURL(*ivHead_, owner.get("HeadURL"));
    ::ui::setCircle(*ivHead_);

    // A tile runs only when bLive and bStart are both true.
    const bool running = app::boolForKey(r, "bLive") && app::boolForKey(r, "bStart");
    ivLive_->setHidden(!running);
    double surfaceHeight;
    if (running) {
        view1_->setBackgroundColor(kRunningRed);
        lblTitle_->setTextColor(kWhiteText);
        lblTime_->setTextColor(kWhiteText);
        lblPlayCount_->setTextColor(kWhiteText);
        surfaceHeight = h - kTextHeightRunning;
        // Running tiles inset the cover by 1 point, leaving a red frame. For h 134 the cover ends
        // at 85 whether the tile runs (1 + 84) or not (0 + 85).
        ivSurface_->setFrame({1, 1, w - 2, surfaceHeight});
        lblTime_->setText("直播中");
    } else {
        view1_->setBackgroundColor(kGreyPanel);
        lblTitle_->setTextColor(kBlackText);
        lblTime_->setTextColor(kGreyText);
        lblPlayCount_->setTextColor(kGreyText);
        surfaceHeight = h - kTextHeight;
        ivSurface_->setFrame({0, 0, w, surfaceHeight});
        lblTime_->setText(app::DateUtils::dateDisplayWithDateTimeStringForList(r.get("BeginTime")));
    }
    const double bottom = ivSurface_->frame().maxY();
    // The title goes 4 points under the cover, for example at y 89.
    lblTitle_->setFrame({7, bottom + 4, w - 14, 18});
    // The status row starts 25 points under the cover: 110 for the example, ending at 130 of 134.
    const double row = bottom + 25;
    ivLive_->setFrame({0, row, ivLive_->bounds().size.width, 20});
    // When running, the time starts 7 points past the 30-point icon (x 37); otherwise it starts at
    // 7.
    lblTime_->setFrame({running ? ivLive_->bounds().size.width + 7 : 7.0, row, w / 2, 20});
    // The play count sits 4 points from the right edge, and its 14-point icon sits 2 points left
    // of it, moved down 3 to centre it in the 20-point row.
    lblPlayCount_->setFrame({w - lblPlayCount_->bounds().size.width - 4, row, lblPlayCount_->bounds().size.width, 20});
    ivPlayCount_->setFrame({lblPlayCount_->frame().minX() - 2 - ivPlayCount_->bounds().size.width, row + 3,
                            ivPlayCount_->bounds().size.width, ivPlayCount_->bounds().size.height});

    // The owner's bar along the cover's foot; the favourites at its right end,
    // placed by the width of their count.
    nameBar_->setFrame({ivSurface_->frame().minX(), bottom - 24, ivSurface_->frame().width(), 24});
    const double countWidth =
        ::ui::CommonHelperViews::getFontSize(pui::Font::systemFont(kCountFontSize), favorites, 1000, 21).width;
    // Example: with w 151 and a 20-point count width, the icon goes at 107, the count label at 123
    // (26 wide), and the name at 26 with width 77, which stops 4 points before the icon.
    const double favX = w - ivFavorite_->bounds().size.width - countWidth - 10;
    ivFavorite_->setFrame({favX, 5, ivFavorite_->bounds().size.width, ivFavorite_->bounds().size.height});
    lblFavoriteCount_->setFrame({favX + ivFavorite_->bounds().size.width + 2, 2, countWidth + 6, 20});
    lblNickName1_->setFrame({26, 2, std::max(0.0, favX - 30), 20});

    // The tile's frame is set again from the size it read earlier, and then the tile is shown.
    view1_->setFrame({bLeft ? 6.0 : 3.0, view1_->frame().minY(), w, h});
    view1_->setHidden(false);
}

// ---- Type cell -----------------------------------------------------------------

FindCollectionViewCell::FindCollectionViewCell(platform::Rect frame, bool right)
    : CollectionViewCell(frame), right_(right) {
    coverImageView_ = pui::ImageView::create();
    coverImageView_->setContentMode(pui::ContentMode::ScaleAspectFill);
    coverImageView_->setClipsToBounds(true);
    contentView()->addSubview(coverImageView_);
    liveStatusContainerView_ = pui::View::create();
    liveStatusContainerView_->setBackgroundColor(pui::Color::fromWhite(0, 0.45));
    contentView()->addSubview(liveStatusContainerView_);
    liveTypeNameLabel_ = label(15);
    liveTypeNameLabel_->setTextColor(pui::Color::white());
    liveStatusContainerView_->addSubview(liveTypeNameLabel_);
    liveCountContainerView_ = pui::View::create();
    liveCountContainerView_->setBackgroundColor(LiveCollectionViewCell::kRunningRed);
    contentView()->addSubview(liveCountContainerView_);
    liveCountLabel_ = label(12);
    liveCountLabel_->setTextColor(pui::Color::white());
    // The count is centred in a fixed 28×18 badge, so short numbers sit in the middle.
    liveCountLabel_->setTextAlignment(pui::TextAlignment::Center);
    liveCountContainerView_->addSubview(liveCountLabel_);
}

void FindCollectionViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const platform::Size s = bounds().size;
    // A gap of 3 points at the outer edge and 1.5 at the middle.
    const double left = right_ ? 1.5 : 3, right = right_ ? 3 : 1.5;
    const platform::Rect tile{left, 3, std::max(0.0, s.width - left - right), std::max(0.0, s.height - 3)};
    coverImageView_->setFrame(tile);
    // The name bar covers the bottom 26 points of the cover.
    liveStatusContainerView_->setFrame({tile.minX(), tile.maxY() - 26, tile.width(), 26});
    liveTypeNameLabel_->setFrame({8, 3, tile.width() - 16, 20});
    // The badge sits 6 points in from the tile's top-right corner; a radius of 9, half its height,
    // makes its ends round.
    liveCountContainerView_->setFrame({tile.maxX() - 34, tile.minY() + 6, 28, 18});
    liveCountContainerView_->setCornerRadius(9);
    liveCountLabel_->setFrame({0, 0, 28, 18});
}

}  // namespace live
