// The load-more table (footer place, loading switch, forwarded delegate messages,
// the pull that triggers loading), the segmented bar, the picture-and-text view
// and the switch row.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextLayout.h"
#include "tests/support/ScreenFixture.h"
#include "ui/DrawnButtons.h"
#include "ui/LoadMoreTableView.h"
#include "ui/MenuTableViewCell.h"
#include "ui/SegmentedNavigationBar.h"
#include "ui/StatusTableViewCell.h"
#include "ui/TBMImageView.h"
#include "ui/TableViewCellHelper.h"
#include "ui/ViewCategories.h"

using namespace platform::ui;
using ui::LoadMoreTableFooterView;
using ui::LoadMoreTableView;

namespace {

// The screen: rows of 50 points, counting what reaches it.
struct Screen : TableViewDataSource, TableViewDelegate, ui::LoadMoreTableViewDelegate {
    // Rows the data source reports; makeTable overwrites it before each reload.
    int rows = 6;
    int didScroll = 0;
    // Counts the pull delegate's own scroll message, kept apart from didScroll so the forwarding
    // test can tell which path a scroll took.
    int didScroll1 = 0;
    int willBeginDragging = 0;
    int didEndDragging = 0;
    // Times the table asked the screen to load more.
    int triggers = 0;
    // Row of the last selected cell, or -1 while nothing has been selected.
    int selected = -1;
    int numberOfRowsInSection(TableView&, int) override { return rows; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
        // Reuses or makes a cell with identifier "row" and labels it with the one-based row
        // number, which the tap test then finds by its text.
        auto cell = ui::getCellWithIdentifier(t, "row");
        cell->textLabel()->setText("帖子 " + std::to_string(ip.row + 1));
        return cell;
    }
    // Fixed 50-point rows make the content height rows times 50, which the footer and inset
    // numbers below are based on.
    std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) override { return 50; }
    void scrollViewDidScroll(ScrollView&) override { ++didScroll; }
    void scrollViewWillBeginDragging(ScrollView&) override { ++willBeginDragging; }
    void scrollViewDidEndDragging(ScrollView&, bool) override { ++didEndDragging; }
    void didSelectRowAtIndexPath(TableView&, IndexPath ip) override { selected = ip.row; }
    void loadMoreTableViewDidTriggerLoadMore(LoadMoreTableView&) override { ++triggers; }
    void scrollViewDidScroll1(ScrollView&) override { ++didScroll1; }
};

class LoadMoreTest : public ScreenFixture {
protected:
    // Builds a 320 by 500 table wired to the one Screen as data source, delegate and pull
    // delegate, puts it on screen, then reloads and lays out so the footer frame is final before a
    // test reads it.
    std::shared_ptr<LoadMoreTableView> makeTable(int rows) {
        screenDelegate->rows = rows;
        auto t = LoadMoreTableView::create({0, 0, 320, 500});
        // Data source and delegate are passed as weak pointers, so the fixture's shared_ptr member
        // is what keeps the Screen alive while the table uses it.
        t->setDataSource(std::weak_ptr<TableViewDataSource>(screenDelegate));
        t->setDelegate(std::weak_ptr<TableViewDelegate>(screenDelegate));
        t->setPullDelegate(screenDelegate);
        add(t);
        t->reloadData();
        t->layoutIfNeeded();
        return t;
    }
    // One Screen per test, shared by every table that test makes.
    std::shared_ptr<Screen> screenDelegate = std::make_shared<Screen>();
};

TEST_F(LoadMoreTest, FooterSitsUnderTheContentOrAtTheBottomEdge) {
    // Content height is rows times 50. The footer sits at the content's end when that lies past
    // the 500-point frame (16 rows give 800), and at the frame's bottom edge otherwise, so 6 rows
    // and 0 rows both give 500.
    const struct {
        int rows;
        double y;
    } cases[] = {{6, 500}, {16, 800}, {0, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        auto t = makeTable(c.rows);
        EXPECT_DOUBLE_EQ(t->loadMoreView()->frame().origin.y, c.y);
        EXPECT_DOUBLE_EQ(t->loadMoreView()->frame().size.width, 320);
        // Removes each table before the next case, so only one is on screen at a time.
        t->removeFromSuperview();
    }
}

TEST_F(LoadMoreTest, FooterShowsItsDefaultsAndTheCallersLook) {
    auto t = makeTable(6);
    auto& footer = *t->loadMoreView();
    // With no colours set by the caller, the footer uses its class defaults.
    EXPECT_EQ(footer.backgroundColor(), LoadMoreTableFooterView::kDefaultBackground);
    EXPECT_EQ(footer.statusLabel()->textColor(), LoadMoreTableFooterView::kDefaultText);
    EXPECT_EQ(footer.statusLabel()->text(), "上拉加载更多...");
    EXPECT_FALSE(footer.arrowView()->image().isNull());  // "blueArrow.png"
    t->setPullBackgroundColor(Color::white());
    t->setPullTextColor(Color::black());
    EXPECT_EQ(footer.backgroundColor(), Color::white());
    EXPECT_EQ(footer.statusLabel()->textColor(), Color::black());
    // Passing nullopt goes back to the default colour instead of keeping the last one set.
    t->setPullBackgroundColor(std::nullopt);
    EXPECT_EQ(footer.backgroundColor(), LoadMoreTableFooterView::kDefaultBackground);
}

TEST_F(LoadMoreTest, LoadingStartsOnceAndStopsOnlyWhenRunning) {
    auto t = makeTable(6);  // 300 points of content in 500
    // A custom bottom inset shows whether starting or stopping loading changed it.
    t->setContentInset({0, 0, 7, 0});
    // Stopping when not loading leaves the inset of 7 as it is.
    t->setPullTableIsLoadingMore(false);  // not loading: nothing happens
    EXPECT_EQ(t->contentInset().bottom, 7);
    EXPECT_EQ(t->loadMoreView()->state(), LoadMoreTableFooterView::State::Normal);

    t->setPullTableIsLoadingMore(true);
    EXPECT_EQ(t->loadMoreView()->state(), LoadMoreTableFooterView::State::Loading);
    EXPECT_EQ(t->loadMoreView()->statusLabel()->text(), "加载中...");
    // Loading sets the bottom inset to 60 for the footer plus the gap under short content, 500 - 6
    // × 50 = 200; the caller's 7 is replaced, not added to.
    EXPECT_EQ(t->contentInset().bottom, 60 + 200);  // plus the gap under short content
    t->setContentInset({0, 0, 9, 0});
    // A second start while loading is ignored, so the inset of 9 set in between survives.
    t->setPullTableIsLoadingMore(true);  // already loading: not started again
    EXPECT_EQ(t->contentInset().bottom, 9);

    t->setPullTableIsLoadingMore(false);
    EXPECT_FALSE(t->pullTableIsLoadingMore());
    EXPECT_EQ(t->loadMoreView()->state(), LoadMoreTableFooterView::State::Normal);
    // Stopping sets the bottom inset to 0, not back to the 9 or 7 the caller set.
    EXPECT_EQ(t->contentInset().bottom, 0);
    EXPECT_EQ(t->loadMoreView()->statusLabel()->text(), "上拉加载更多...");
}

TEST_F(LoadMoreTest, TheScreenHearsScrollingOnlyThroughThePullDelegate) {
    auto t = makeTable(16);
    // Scroll messages may already have arrived during setup, so only the increase is checked.
    const int before1 = screenDelegate->didScroll1;
    t->setContentOffset({0, 120});
    // Scrolling reaches the screen as the pull delegate's scrollViewDidScroll1, never as the plain
    // delegate's scrollViewDidScroll.
    EXPECT_EQ(screenDelegate->didScroll, 0);
    EXPECT_GT(screenDelegate->didScroll1, before1);
    // Data-source and cell messages reach the screen unchanged.
    EXPECT_EQ(t->rectForRowAtIndexPath(IndexPath::forRow(3, 0)).origin.y, 150);
    // The fourth row's label selects index 3, because labels count from 1.
    driver->tapText("帖子 4");
    EXPECT_EQ(screenDelegate->selected, 3);
    // receiver() is the object the table forwards messages to, here the screen itself.
    EXPECT_EQ(t->receiver(), screenDelegate);
}

TEST_F(LoadMoreTest, PullingFarEnoughPastTheEndTriggersLoading) {
    // With 800 points of content in a 500-point frame, the end of the content is at offset 800 -
    // 500 = 300.
    auto t = makeTable(16);  // 800 points: the end is at offset 300
    t->setContentOffset({0, 300});
    // A 20-point pull past the end is too short to trigger loading, though the drag start and end
    // messages still reach the screen.
    driver->pan({160, 400}, {160, 380});  // a short pull
    driver->advance(1);
    EXPECT_EQ(screenDelegate->triggers, 0);
    EXPECT_GE(screenDelegate->willBeginDragging, 1);
    EXPECT_GE(screenDelegate->didEndDragging, 1);

    t->setContentOffset({0, 300});
    // A 350-point pull passes the threshold: the screen is told once and the bottom inset is 60
    // with no extra gap, since this content fills the frame.
    driver->pan({160, 450}, {160, 100});
    EXPECT_EQ(screenDelegate->triggers, 1);
    EXPECT_TRUE(t->pullTableIsLoadingMore());
    EXPECT_EQ(t->loadMoreView()->statusLabel()->text(), "加载中...");
    EXPECT_EQ(t->contentInset().bottom, 60);

    // While loading another pull does not trigger again.
    driver->advance(1);
    driver->pan({160, 450}, {160, 100});
    // Still one trigger, so the long pull made during loading was ignored.
    EXPECT_EQ(screenDelegate->triggers, 1);
    // Stops loading and lets the closing animation run before the fixture tears down.
    t->setPullTableIsLoadingMore(false);
    driver->advance(1);
}

// ---- Segmented bar ---------------------------------------------------------------

using SmallViewsTest = ScreenFixture;

TEST_F(SmallViewsTest, SegmentedBarPlacesItsPartsAndSelectsTheTappedSegment) {
    // A 320 by 44 bar placed 20 points down.
    auto bar = add(ui::SegmentedNavigationBar::create({0, 20, 320, 44}));
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->barStyle(), BarStyle::Black);
    EXPECT_FALSE(bar->isTranslucent());
    // Two 60-point segments meet at the middle, 160 - 60 = 100 and 160, each 7 from the top and 29
    // high.
    EXPECT_EQ(bar->button0()->frame(), (Rect{100, 7, 60, 29}));
    EXPECT_EQ(bar->button1()->frame(), (Rect{160, 7, 60, 29}));
    // Only the outer corners are rounded, the left ones on the first segment and the right ones on
    // the second.
    EXPECT_EQ(bar->button0()->roundingCorners(), RectCornerTopLeft | RectCornerBottomLeft);
    EXPECT_EQ(bar->button1()->roundingCorners(), RectCornerTopRight | RectCornerBottomRight);
    EXPECT_EQ(bar->headerImageView()->frame(), (Rect{10, 6, 32, 32}));
    // A radius of half the 32-point side makes the header image round.
    EXPECT_EQ(bar->headerImageView()->cornerRadius(), 16);
    EXPECT_EQ(bar->headerImageView()->borderColor(), Color::rgb255(106, 200, 234));
    EXPECT_TRUE(bar->button0()->isSelected());
    EXPECT_FALSE(bar->button1()->isSelected());

    driver->tapText("通话");
    EXPECT_TRUE(bar->button1()->isSelected());
    EXPECT_FALSE(bar->button0()->isSelected());
    // Tapping the segment that is already selected leaves it selected instead of toggling it.
    driver->tapText("通话");
    EXPECT_TRUE(bar->button1()->isSelected());
    driver->tapText("消息");
    EXPECT_TRUE(bar->button0()->isSelected());
    EXPECT_FALSE(bar->button1()->isSelected());

    // setCustomHidden hides both segments and the header image together, and false shows them
    // again.
    bar->setCustomHidden(true);
    EXPECT_TRUE(bar->button0()->isHidden());
    EXPECT_TRUE(bar->button1()->isHidden());
    EXPECT_TRUE(bar->headerImageView()->isHidden());
    bar->setCustomHidden(false);
    EXPECT_FALSE(bar->headerImageView()->isHidden());
}

TEST_F(SmallViewsTest, APlainControllerBarIsNoSegmentedBar) {
    auto nav = std::make_shared<NavigationController>();
    // A controller whose bar is not a segmented bar gives null from this lookup.
    EXPECT_EQ(ui::segmentedNavigationBar(*nav), nullptr);
}

// ---- Picture and text ------------------------------------------------------------

TEST_F(SmallViewsTest, PictureAndTextFollowTheLabelsAlignment) {
    const Font font = Font::systemFont(15);
    const std::string text = "示例文本";
    // Width the text needs on one line within 175 by 40. The expected positions are built from it,
    // so the cases hold whatever the font measures.
    const double f = measureText(text, font, {175, 40}, 1).width;
    // Room for the label is 200 - 20 - 5 = 175. Left puts the picture at 0 and the label at 25
    // with that full width. Centred puts the picture at (200 - f - 20) / 2, right at 200 - f - 20,
    // each with the label 25 further right and f wide.
    const struct {
        TextAlignment alignment;
        std::string text;
        double pictureX;
        double labelX;
        double labelWidth;
    } cases[] = {
        {TextAlignment::Left, text, 0, 25, 175},
        {TextAlignment::Center, text, (200 - f - 20) / 2, (200 - f - 20) / 2 + 25, f},
        {TextAlignment::Right, text, 200 - f - 20, 200 - f - 20 + 25, f},
        // Too wide for the room: laid out from the left.
        {TextAlignment::Center, std::string(60, 'W'), 0, 25, 175},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(int(c.alignment)));
        auto v = ui::TBMImageView::create({0, 0, 200, 40});
        v->setSpace(5);
        v->imageView()->setFrame({0, 0, 20, 20});
        v->label()->setFont(font);
        v->label()->setText(c.text);
        v->label()->setTextAlignment(c.alignment);
        v->layoutIfNeeded();
        // The 20 by 20 picture is centred vertically at (40 - 20) / 2 = 10, and the label always
        // fills the full 40 height.
        EXPECT_EQ(v->imageView()->frame(), (Rect{c.pictureX, 10, 20, 20}));
        EXPECT_DOUBLE_EQ(v->label()->frame().origin.x, c.labelX);
        EXPECT_DOUBLE_EQ(v->label()->frame().size.width, c.labelWidth);
        EXPECT_DOUBLE_EQ(v->label()->frame().size.height, 40);
    }
    // Four full-width characters of 15 points fit in 60.
    if (f == 60) {
        // When the four characters measure exactly 60, the centred case is checked with fixed
        // numbers: (200 - 60 - 20) / 2 = 60 and 60 + 25 = 85.
        auto v = ui::TBMImageView::create({0, 0, 200, 40});
        v->setSpace(5);
        v->imageView()->setFrame({0, 0, 20, 20});
        v->label()->setFont(font);
        v->label()->setText(text);
        v->label()->setTextAlignment(TextAlignment::Center);
        v->layoutIfNeeded();
        EXPECT_EQ(v->imageView()->frame().origin, (Point{60, 10}));
        EXPECT_DOUBLE_EQ(v->label()->frame().origin.x, 85);
    }
}

// ---- Rows --------------------------------------------------------------------------

struct SwitchListener : ui::StatusTableViewCellDelegate {
    // Counts callbacks and keeps the tag and state of the switch from the latest one.
    int calls = 0;
    int lastTag = -1;
    bool lastOn = false;
    void didValueChangedCallback(Switch& s) override {
        ++calls;
        lastTag = s.tag();
        lastOn = s.isOn();
    }
};

TEST_F(SmallViewsTest, StatusRowShowsItsValuesAndReportsTheFlippedSwitch) {
    // Both interface files are registered before cells are loaded by nib name below.
    ui::StatusTableViewCell::registerInterfaceFile();
    ui::MenuTableViewCell::registerInterfaceFile();
    auto table = add(TableView::create({0, 0, 320, 300}));
    auto cell =
        std::dynamic_pointer_cast<ui::StatusTableViewCell>(ui::getCellWithNibName(*table, "StatusTableViewCell"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->font(), Font::systemFont(16));  // from awakeFromNib
    // setTitle takes the title, an image name, the starting switch state and a tag that goes onto
    // the switch, which is how the listener tells rows apart.
    cell->setTitle("允许评论", "new.png", true, 3);
    EXPECT_EQ(cell->lblTitle()->text(), "允许评论");
    EXPECT_FALSE(cell->imageView()->image().isNull());
    auto flip = cell->switchStatus();
    ASSERT_TRUE(flip);
    EXPECT_TRUE(flip->isOn());
    EXPECT_EQ(flip->tag(), 3);

    auto listener = std::make_shared<SwitchListener>();
    cell->setDelegate(listener);
    cell->setFrame({0, 0, 320, 44});
    table->addSubview(cell);
    // The cell gets a frame and a place in the table, and the screen settles, before the tap
    // reaches the switch.
    driver->settle();
    driver->tap(*cell->switchStatus());
    EXPECT_EQ(listener->calls, 1);
    EXPECT_EQ(listener->lastTag, 3);
    // One tap turns the switch from on to off, and the listener sees the new state.
    EXPECT_FALSE(listener->lastOn);

    auto menu = std::dynamic_pointer_cast<ui::MenuTableViewCell>(ui::getCellWithNibName(*table, "MenuTableViewCell"));
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->icon(), nullptr);
    EXPECT_NE(menu->title(), nullptr);
}

TEST_F(SmallViewsTest, CellHelperSetsSeparatorInsetAndMargins) {
    auto cell = TableViewCell::create();
    // One call sets both the separator inset and the layout margins to the same insets.
    ui::setSeparatorInsetWithUIEdgeInsets(*cell, {0, 15, 0, 0});
    EXPECT_EQ(cell->separatorInset(), (EdgeInsets{0, 15, 0, 0}));
    EXPECT_EQ(cell->layoutMargins(), (EdgeInsets{0, 15, 0, 0}));
}

}  // namespace
