/*
 * Checks the view, table, navigation and controller helpers in the ui namespace, here called cat:
 * hex colour parsing, frame shortcuts, cell factories and cell reuse, the navigation bar's
 * hairline, delayed presentation, and rotation that follows the top screen. The table and
 * presentation tests share TableHelpersTest, which puts a full-screen table in the ScreenFixture
 * window. The driver's settle and advance run queued work, so results can be read right after.
 * DressedCells serves its cells through getCellWithIdentifier and keeps a pointer to each one, so
 * a test can tell reused cells from new ones.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ScreenFixture.h"
#include "ui/CommonHelperViews.h"
#include "ui/ViewCategories.h"

namespace {

using namespace platform::ui;
namespace cat = ::ui;

// ---- Hexadecimal colour texts.

struct HexCase {
    // The text passed to colorWithHexString.
    const char* text;
    bool red;  // the failure colour
    // The expected channels on the 0 to 255 scale; they are not read when red is true.
    double r, g, b;
};

TEST(ColorWithHexString, ParsesTheAcceptedFormsAndAnswersRedForTheRest) {
    // Accepted texts have whitespace trimmed at both ends and an optional 0x or 0X prefix followed
    // by an optional #, and exactly six characters must remain. For example "FF8000" gives 255,
    // 128, 0, while "1G2H3I" splits into "1G", "2H" and "3I", which scan as 1, 2 and 3.
    const HexCase cases[] = {
        {"#FF8000", false, 255, 128, 0},
        {" 0xff8000 ", false, 255, 128, 0},
        {"ff8000", false, 255, 128, 0},
        {"\n\t0XFF8000\r\n", false, 255, 128, 0},
        {"0x#ff8000", false, 255, 128, 0},  // "0x" goes first, then "#"
        {"#000000", false, 0, 0, 0},
        {"1G2H3I", false, 1, 2, 3},    // a pair scans up to its first non-digit
        {"GG80ZZ", false, 0, 128, 0},  // a pair that does not scan is 0
        {"#FFF", true, 0, 0, 0},
        {"FF80001", true, 0, 0, 0},
        {"#FF800", true, 0, 0, 0},
        {"#0xFF8000", true, 0, 0, 0},  // "#" first: "0X" is then no prefix
        {"", true, 0, 0, 0},
        {"   12345   ", true, 0, 0, 0},
        {"#红橙黄绿青", true, 0, 0, 0},  // six characters, five after "#"
    };
    for (const auto& c : cases) {
        // Tags each failure with the text that caused it.
        SCOPED_TRACE(c.text);
        const Color got = cat::colorWithHexString(c.text);
        if (c.red) {
            // A rejected text gives the whole failure colour, so no channel checks are needed.
            EXPECT_EQ(got, Color::redColor());
            continue;
        }
        // Single-precision division, as the platform builds the colour.
        EXPECT_EQ(got.red, static_cast<double>(static_cast<float>(c.r) / 255.0f));
        EXPECT_EQ(got.green, static_cast<double>(static_cast<float>(c.g) / 255.0f));
        EXPECT_EQ(got.blue, static_cast<double>(static_cast<float>(c.b) / 255.0f));
        EXPECT_EQ(got.alpha, 1.0);
    }
    // The alpha given is not used: every colour is opaque.
    EXPECT_EQ(cat::colorWithHexString("#FF8000", 0.25).alpha, 1.0);
    // Different spellings of the same value give equal colours.
    EXPECT_EQ(cat::colorWithHexString("#FF8000"), cat::colorWithHexString(" 0xff8000 "));
}

// ---- Frame shortcuts.

TEST(ViewFrameHelpers, EdgesCentresAndRoundness) {
    // The frame starts at x 10, y 20, 40 wide and 30 high.
    auto v = View::create({10, 20, 40, 30});
    // setFrameRight moves the origin so that the right edge lands at 100: x = 100 - 40 = 60.
    // setFrameBottom works the same way: y = 100 - 30 = 70. The size is kept.
    cat::setFrameRight(*v, 100);
    cat::setFrameBottom(*v, 100);
    EXPECT_EQ(v->frame(), (Rect{60, 70, 40, 30}));
    EXPECT_DOUBLE_EQ(cat::frameRight(*v), 100);
    EXPECT_DOUBLE_EQ(cat::frameBottom(*v), 100);

    // Width and y change on their own; the other frame values are kept.
    cat::setWidth(*v, 50);
    cat::setY(*v, 5);
    EXPECT_EQ(v->frame(), (Rect{60, 5, 50, 30}));
    // These are centres in the view's own space (50 / 2 = 25, 30 / 2 = 15), unlike centerX and
    // centerY, which use the origin.
    EXPECT_DOUBLE_EQ(cat::fCenterX(*v), 25);
    EXPECT_DOUBLE_EQ(cat::fCenterY(*v), 15);
    cat::setFCenterX(*v, 10);  // centre x = origin x + 10, centre y kept
    // The centre x is 60 + 10 = 70, the centre y is 5 + 15 = 20, and the origin x becomes 70 - 50
    // / 2 = 45.
    EXPECT_DOUBLE_EQ(cat::centerX(*v), 70);
    EXPECT_DOUBLE_EQ(cat::centerY(*v), 20);
    EXPECT_DOUBLE_EQ(cat::x(*v), 45);
    // A centre y of 100 with height 30 gives y = 100 - 15 = 85.
    cat::setCenterY(*v, 100);
    EXPECT_EQ(v->frame(), (Rect{45, 85, 50, 30}));
    // setFrameSize keeps the origin.
    cat::setFrameSize(*v, {60, 60});
    EXPECT_EQ(cat::frameOrigin(*v), (Point{45, 85}));

    // setCircle uses half the width, 60 / 2 = 30, as the corner radius and turns on clipping.
    cat::setCircle(*v);
    EXPECT_TRUE(v->clipsToBounds());
    EXPECT_DOUBLE_EQ(v->cornerRadius(), 30);
}

// ---- Tables.

class DressedCells : public TableViewDataSource {
public:
    // The same count is returned for every section.
    int rows = 3;
    // Identity only: the pointers are compared against the visible cells and never owned here.
    std::vector<TableViewCell*> served;
    int numberOfRowsInSection(TableView&, int) override { return rows; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath) override {
        // Dresses a cell with a black background, white centred 13-point text and a disclosure
        // indicator; the reuse test below shows that only new cells get this dressing.
        auto cell = cat::getCellWithIdentifier(t, "Cell", Color::black(), Color::white(), Font::systemFont(13),
                                               TextAlignment::Center, TableViewCellAccessoryType::DisclosureIndicator);
        served.push_back(cell.get());
        return cell;
    }
};

class TableHelpersTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        table = TableView::create({0, 0, 320, 568});
        window->addSubview(table);
    }
    // Drops the test's table reference before the base fixture tears the screen down.
    void TearDown() override {
        table.reset();
        ScreenFixture::TearDown();
    }
    std::shared_ptr<TableView> table;
};

TEST_F(TableHelpersTest, ExtraLinesHiddenAndScrollingFollowsTheFlag) {
    // With false, a clear footer view is set and scrolling is turned off; true turns scrolling
    // back on.
    cat::setExtraCellLineHidden(*table, false);
    ASSERT_TRUE(table->tableFooterView());
    EXPECT_EQ(table->tableFooterView()->backgroundColor(), Color::clear());
    EXPECT_FALSE(table->isScrollEnabled());
    cat::setExtraCellLineHidden(*table, true);
    EXPECT_TRUE(table->isScrollEnabled());

    // One call sets both the separator inset and the layout margins to the same insets.
    cat::setSeparatorInsetWithUIEdgeInsets(*table, {0, 10, 0, 0});
    EXPECT_EQ(table->separatorInset(), (EdgeInsets{0, 10, 0, 0}));
    EXPECT_EQ(table->layoutMargins(), (EdgeInsets{0, 10, 0, 0}));
    auto cell = TableViewCell::create();
    cat::CommonHelperViews::setSeparatorInset(*cell, {0, 0, 0, 0});
    EXPECT_EQ(cell->separatorInset(), (EdgeInsets{0, 0, 0, 0}));
}

TEST_F(TableHelpersTest, OnlyNewCellsAreDressedAndReusedOnesComeBackAsTheyWere) {
    auto source = std::make_shared<DressedCells>();
    table->setDataSource(source);
    table->reloadData();
    // Settling lets the table lay out and ask for its visible cells.
    driver->settle();
    // The source has three rows, so at least three cells were served.
    ASSERT_GE(source->served.size(), 3u);
    auto first = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reuseIdentifier(), "Cell");
    EXPECT_EQ(first->selectionStyle(), TableViewCellSelectionStyle::None);
    EXPECT_EQ(first->backgroundColor(), Color::black());
    EXPECT_EQ(first->textLabel()->textColor(), Color::white());
    EXPECT_EQ(first->textLabel()->textAlignment(), TextAlignment::Center);
    EXPECT_EQ(first->accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);

    // A screen recolours its cells; reuse must not undo that.
    std::set<TableViewCell*> before;
    for (auto& c : table->visibleCells()) {
        c->setBackgroundColor(Color::blueColor());
        before.insert(c.get());
    }
    // Clearing first means served holds only the cells from the second pass.
    source->served.clear();
    table->reloadData();
    driver->settle();
    ASSERT_FALSE(source->served.empty());
    for (auto* c : source->served) {
        // Every cell served again must be one that was visible before and must still be blue, so
        // the helper handed back reused cells without dressing them again.
        EXPECT_TRUE(before.count(c)) << "a new cell where one could be reused";
        EXPECT_EQ(c->backgroundColor(), Color::blueColor());
    }
}

TEST_F(TableHelpersTest, CellFactoriesByIdentifierAndByNib) {
    // With only an identifier, the cell still gets selection style None.
    auto plain = cat::getCellWithIdentifier(*table, "Plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->reuseIdentifier(), "Plain");
    EXPECT_EQ(plain->selectionStyle(), TableViewCellSelectionStyle::None);

    // The loader builds a subtitle cell; getCellWithNibName registers the name with the table and
    // turns selection off.
    InterfaceFiles::registerNib("NoticeCell", [](Responder*) -> std::vector<ViewRef> {
        auto cell = TableViewCell::create(TableViewCellStyle::Subtitle, "NoticeCell");
        cell->textLabel()->setText("通知");
        return {cell};
    });
    auto fromNib = cat::getCellWithNibName(*table, "NoticeCell");
    ASSERT_TRUE(fromNib);
    EXPECT_EQ(fromNib->textLabel()->text(), "通知");
    EXPECT_EQ(fromNib->selectionStyle(), TableViewCellSelectionStyle::None);
    EXPECT_TRUE(table->hasRegistration("NoticeCell"));
    // A nib that does not exist gives no cell rather than a crash.
    EXPECT_EQ(cat::getCellWithNibName(*table, "MissingCell"), nullptr);
}

// ---- The bar's hairline.

TEST(NavigationBarHairline, FoundDepthFirstAndHiddenOnlyWhenPresent) {
    // thick is 2 high and is not a hairline. thin sits inside box, which comes before later, so it
    // is found first; the search goes depth first in subview order.
    auto root = View::create({0, 0, 320, 44});
    auto thick = ImageView::create(Rect{0, 0, 320, 2});
    auto box = View::create({0, 0, 320, 44});
    auto thin = ImageView::create(Rect{0, 43.5, 320, 0.5});
    auto later = ImageView::create(Rect{0, 0, 320, 1});
    root->addSubview(thick);
    root->addSubview(box);
    box->addSubview(thin);
    root->addSubview(later);
    EXPECT_EQ(cat::findHairlineImageViewUnder(root), thin);
    // The starting view is checked too, and a 2-high image view does not count.
    EXPECT_EQ(cat::findHairlineImageViewUnder(thick), nullptr);

    auto bar = std::make_shared<NavigationBar>(Rect{0, 20, 320, 44});
    // Layout gives the bar its hairlineView, which the search must find.
    bar->layoutIfNeeded();
    auto hairline = cat::findHairlineImageViewUnder(bar);
    ASSERT_EQ(hairline, bar->hairlineView());
    // Hiding and showing touch only the view the search found.
    cat::hideBottomHairline(*bar);
    EXPECT_TRUE(hairline->isHidden());
    cat::showBottomHairline(*bar);
    EXPECT_FALSE(hairline->isHidden());

    // Without a thin image view, hiding does nothing.
    auto bare = std::make_shared<NavigationBar>(Rect{0, 20, 320, 44});
    bare->layoutIfNeeded();
    // Once removed from the bar, the hairline is no longer reached, so hiding leaves it as it was.
    bare->hairlineView()->removeFromSuperview();
    EXPECT_EQ(cat::findHairlineImageViewUnder(bare), nullptr);
    cat::hideBottomHairline(*bare);
    EXPECT_FALSE(bare->hairlineView()->isHidden());
}

// ---- Controllers.

TEST_F(TableHelpersTest, PresentationWaitsForTheMainQueueFromVersionEight) {
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    // Settling attaches the root to the window before anything is presented.
    driver->settle();

    auto later = std::make_shared<ViewController>();
    // With 8, the presentation is queued on the main queue and happens only when settle runs it;
    // with 7 it happens during the call.
    cat::showViewController(*root, later, 8);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    driver->settle();
    EXPECT_EQ(root->presentedViewController(), later);
    // Dismiss and advance so the next presentation starts with nothing presented.
    root->dismissViewControllerAnimated(false);
    driver->advance(1);

    auto now = std::make_shared<ViewController>();
    cat::showViewController(*root, now, 7);
    EXPECT_EQ(root->presentedViewController(), now);
    root->dismissViewControllerAnimated(false);
    driver->advance(1);
}

TEST(NavigationRotation, TheTopScreenDecidesForTheWholeStack) {
    struct PortraitOnly : ViewController {
        // A top screen that refuses rotation and allows portrait only.
        bool shouldAutorotate() const override { return false; }
        unsigned supportedInterfaceOrientations() const override { return InterfaceOrientationMaskPortrait; }
    };
    // Switches navigation controllers to ask their top controller. The switch is global, so it is
    // turned off again before the test ends.
    cat::applyNavigationRotationFollowsTop();
    auto nav = NavigationController::create(std::make_shared<ViewController>());
    nav->pushViewController(std::make_shared<PortraitOnly>(), false);
    EXPECT_FALSE(nav->shouldAutorotate());
    EXPECT_EQ(nav->supportedInterfaceOrientations(), unsigned(InterfaceOrientationMaskPortrait));
    // With no top controller, the answers are no rotation and an empty mask.
    auto empty = NavigationController::create();
    EXPECT_FALSE(empty->shouldAutorotate());
    EXPECT_EQ(empty->supportedInterfaceOrientations(), 0u);
    NavigationController::setOrientationFollowsTopViewController(false);
    // Drains the main queue so nothing queued by this test runs during a later one.
    platform::dispatch::drainMain();
}

}  // namespace
