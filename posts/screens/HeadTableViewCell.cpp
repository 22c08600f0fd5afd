/*
 * Builds the head row's views in code and lays them out from values measured beforehand. height
 * stores the title, the catalog text, the count and their measured sizes in one static Layout, and
 * initCell and setSelected read them back. height must therefore run before initCell for the post
 * shown. A later height call changes what any head cell shows on its next initCell or setSelected.
 */
#include "posts/screens/HeadTableViewCell.h"

#include "platform/foundation/Format.h"
#include "platform/media/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "posts/screens/FramContent.h"
#include "ui/CommonHelperViews.h"

namespace posts {

namespace pui = platform::ui;

namespace {

struct Layout {
    std::string title, from, count;
    platform::Size titleSize;
    double fromY = 0, height = 0;
};
// A function-local static, created on first use and shared by every HeadTableViewCell.
Layout& shared() {
    static Layout layout;
    return layout;
}

const pui::Color kGrey = pui::Color::rgb255(150, 150, 150);

}  // namespace

void HeadTableViewCell::registerInterfaceFile() {
    // Registers only once, so a second call leaves the first registration in place.
    if (pui::InterfaceFiles::hasNib(kNibName)) return;
    pui::InterfaceFiles::registerNib(
        kNibName, [](pui::Responder*) { return std::vector<pui::ViewRef>{std::make_shared<HeadTableViewCell>()}; });
}

HeadTableViewCell::HeadTableViewCell() : TableViewCell(pui::TableViewCellStyle::Default, kNibName) {
    // Initial frames are placeholders; initCell and setSelected move and size these views from the
    // Layout.
    txtTitle_ = pui::Label::create({20, 10, 280, 21});
    txtTitle_->setFont(pui::Font::systemFont(17));
    txtTitle_->setTextColor(pui::Color::fromWhite(0.1));
    btnFrom_ = pui::Button::create({20, 40, 100, 20});
    btnFrom_->setFont(pui::Font::systemFont(12));
    btnFrom_->setTitleColor(pui::Color::rgb255(52, 120, 200));
    replyView_ = pui::View::create({255, 40, 65, 20});
    ivReply_ = pui::ImageView::create({0, 3, 14, 14});
    ivReply_->setImage(platform::media::Image::named("回复数.png"));
    txtReplyCount_ = pui::Label::create({18, 0, 44, 20});
    txtReplyCount_->setFont(pui::Font::systemFont(12));
    txtReplyCount_->setTextColor(kGrey);
    replyView_->addSubview(ivReply_);
    replyView_->addSubview(txtReplyCount_);
    contentView()->addSubview(txtTitle_);
    contentView()->addSubview(btnFrom_);
    contentView()->addSubview(replyView_);
}

double HeadTableViewCell::height(const std::string& title, const std::string& catalogName, long long replyCount) {
    auto& l = shared();
    const double W = FramContent::screenWidth();
    l.title = title;
    l.from = platform::stringWithFormat("来自：%@", {catalogName});
    l.count = std::to_string(replyCount);
    // The title is measured at size 17 in the screen width minus 20 on each side. The catalog
    // button and the counter sit 20 below it, and the row is 30 taller again. For example, a
    // 42-high title gives fromY 62 and a height of 92.
    l.titleSize = ::ui::CommonHelperViews::getFontSize(pui::Font::systemFont(17), title, W - 40, 0);
    l.fromY = l.titleSize.height + 20;
    l.height = l.fromY + 30;
    return l.height;
}

void HeadTableViewCell::initCell() {
    const auto& l = shared();
    const double W = FramContent::screenWidth();
    txtTitle_->setNumberOfLines(0);
    txtTitle_->setText(l.title);
    auto t = txtTitle_->frame();
    // The title keeps its x and y and takes the measured size, so multi-line titles wrap within
    // the width used by height.
    txtTitle_->setFrame({t.x(), t.y(), l.titleSize.width, l.titleSize.height});
    txtReplyCount_->setText(l.count);
    // The reply counter is pinned to the right edge, level with the catalog button.
    replyView_->setFrame({W - 65, l.fromY, 65, replyView_->frame().height()});
    btnFrom_->setTitle(l.from);
    auto f = frame();
    setFrame({f.x(), f.y(), f.width(), l.height});
    // Calling setSelected here applies the button's width and y, which only that override
    // computes.
    setSelected(false, false);
}

void HeadTableViewCell::setSelected(bool selected, bool animated) {
    TableViewCell::setSelected(selected, animated);
    const auto& l = shared();
    // Skips the resizing while btnFrom_ is not set.
    if (!btnFrom_) return;
    // The button fits its title at size 12 on a single 20-high line up to 1000 wide, plus 10 of
    // padding.
    const auto size = ::ui::CommonHelperViews::getFontSize(pui::Font::systemFont(12), l.from, 1000, 20);
    btnFrom_->setFrame({btnFrom_->frame().x(), l.fromY, size.width + 10, 20});
}

}  // namespace posts
