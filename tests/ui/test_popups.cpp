// The page chooser and the status list: geometry, rows, the reports, and how each
// closes (at once after a choice for pages, an ease-in fade for the status list).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "tests/support/ScreenFixture.h"
#include "tests/ui/PopupTestSupport.h"
#include "ui/DrawnButtons.h"
#include "ui/PagesView.h"
#include "ui/StatusView.h"

using platform::Value;
using namespace platform::ui;
using popup_test::animationOf;

namespace {

// Records each reported page in order, so a test can compare the whole sequence.
struct PageListener : ui::PagesViewDelegate {
    std::vector<std::int64_t> pages;
    void didSelPageIndexCallback(std::int64_t page) override { pages.push_back(page); }
};

// Each test gets a full-screen page chooser added to the window with the listener as its delegate.
class PagesViewTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        view = add(ui::PagesView::initWithFrame({0, 0, 320, 568}));
        view->setDelegate(listener);
    }
    std::shared_ptr<PageListener> listener = std::make_shared<PageListener>();
    std::shared_ptr<ui::PagesView> view;
};

// The 192-point panel sits at 568 - 192 = 376; the bar is inset 10 points a side, 300 wide; the
// divider at x = 150 halves it, the arrows tagged 0 and 1 span 2 to 150 and 150 to 298, and the
// list starts at 6 + 36 + 6 = 48 and fills the remaining 144 points.
TEST_F(PagesViewTest, PanelBarAndListSitAtTheBottom) {
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->pageCount(), 0);
    EXPECT_EQ(view->backgroundColor(), Color::fromWhite(0, 50.0 / 255));
    EXPECT_EQ(view->contentView()->frame(), (Rect{0, 376, 320, 192}));
    EXPECT_EQ(view->contentView()->backgroundColor(), Color::rgb255(239, 239, 244));
    EXPECT_EQ(view->bar()->frame(), (Rect{10, 6, 300, 36}));
    EXPECT_EQ(view->bar()->fillColorNormal, Color::white());
    EXPECT_EQ(view->bar()->strokeColorNormal, Color::fromWhite(221.0 / 255));
    const auto& parts = view->bar()->subviews();
    std::vector<std::shared_ptr<Button>> arrows;
    std::shared_ptr<View> divider;
    for (const auto& p : parts) {
        if (auto b = std::dynamic_pointer_cast<Button>(p))
            arrows.push_back(b);
        else if (p->frame().size.width == 1)
            divider = p;
    }
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->frame(), (Rect{150, 3, 1, 30}));
    ASSERT_EQ(arrows.size(), 2u);
    EXPECT_EQ(arrows[0]->frame(), (Rect{2, 2, 148, 32}));
    EXPECT_EQ(arrows[0]->tag(), 0);
    EXPECT_EQ(arrows[1]->frame(), (Rect{150, 2, 148, 32}));
    EXPECT_EQ(arrows[1]->tag(), 1);
    EXPECT_EQ(view->tableView()->frame(), (Rect{0, 48, 320, 144}));
}

TEST_F(PagesViewTest, ShowingListsThePagesWithTheCurrentOneHighlighted) {
    // Shows five pages with page 3 current; rows are zero-based, so row 2 gets the full highlight
    // and the others the faint one, each titled from row + 1.
    view->setHidden(false, 5, 3);
    auto& table = *view->tableView();
    ASSERT_EQ(view->numberOfRowsInSection(table, 0), 5);
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        auto cell = view->cellForRowAtIndexPath(table, IndexPath::forRow(row, 0));
        EXPECT_EQ(cell->textLabel()->text(), "第" + std::to_string(row + 1) + "页");
        EXPECT_EQ(cell->backgroundColor(), ui::PagesView::highlightColor(row == 2 ? 1.0 : 0.05));
        EXPECT_EQ(cell->textLabel()->textAlignment(), TextAlignment::Center);
        EXPECT_EQ(view->heightForRowAtIndexPath(table, IndexPath::forRow(row, 0)), 36);
    }
    // The panel slides up from below its place.
    auto slide = animationOf(*view->contentView(), "center");
    ASSERT_NE(slide, nullptr);
    // The panel's centre sits at 376 + 192 / 2 = 472 and starts one panel height lower, at 664.
    EXPECT_EQ(std::get<Point>(slide->from), (Point{160, 472 + 192}));
    EXPECT_EQ(std::get<Point>(slide->to), (Point{160, 472}));
    EXPECT_DOUBLE_EQ(slide->duration, 0.2);
    EXPECT_EQ(slide->curve, AnimationCurve::EaseOut);
}

TEST_F(PagesViewTest, ArrowsChooseTheFirstAndTheLastPage) {
    // The arrows report page 1 and the page count, 7, whatever the current page is, and close the
    // chooser at once.
    for (int current : {1, 3, 7}) {
        SCOPED_TRACE(current);
        view->setHidden(false, 7, current);
        driver->advance(0.3);
        // 10 + 2 + 74 is the first arrow's centre: bar x, arrow x and half its 148-point width;
        // 376 + 6 + 18 is the bar's middle row.
        driver->tap({10 + 2 + 74, 376 + 6 + 18});  // the first-page arrow
        EXPECT_TRUE(view->isHidden());             // at once, no fade
        view->setHidden(false, 7, current);
        driver->advance(0.3);
        // The last arrow's centre is 10 + 150 + 74 = 234.
        driver->tap({10 + 150 + 74, 376 + 6 + 18});
        EXPECT_TRUE(view->isHidden());
    }
    EXPECT_EQ(listener->pages, (std::vector<std::int64_t>{1, 7, 1, 7, 1, 7}));
}

// A row reports its one-based page; a tap at y = 100, above the panel's top at 376, closes without
// a report.
TEST_F(PagesViewTest, ARowChoosesItsPageAndTheBackgroundClosesWithoutAChoice) {
    view->setHidden(false, 3, 1);
    driver->advance(0.3);
    driver->tapText("第2页");
    EXPECT_EQ(listener->pages, (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(view->isHidden());

    view->setHidden(false, 3, 1);
    driver->advance(0.3);
    driver->tap({160, 100});
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(listener->pages.size(), 1u);
}

// Hiding through setHidden with a page count fades alpha over 0.3 seconds ease-in and only marks
// the view hidden once the fade ends, unlike a choice, which hides at once.
TEST_F(PagesViewTest, HidingThroughThePageCallFades) {
    view->setHidden(false, 3, 1);
    view->setHidden(true, 3, 1);
    auto fade = animationOf(*view, "alpha");
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->duration, 0.3);
    EXPECT_EQ(fade->curve, AnimationCurve::EaseIn);
    EXPECT_FALSE(view->isHidden());
    driver->advance(0.31);
    EXPECT_TRUE(view->isHidden());
}

// ---- Status list --------------------------------------------------------------

Value records(int n) {
    // Builds n records, each a dictionary whose Name ends in its one-based position.
    auto list = Value::array();
    for (int i = 0; i < n; ++i) list.append(Value::dictionary({{"Name", Value("状态" + std::to_string(i + 1))}}));
    return list;
}

// Keeps every reported record together with the tag that came with it.
struct StatusListener : ui::StatusViewDelegate {
    std::vector<std::pair<Value, std::int64_t>> chosen;
    void didSelStatusCallback(const Value& record, std::int64_t tag) override { chosen.emplace_back(record, tag); }
};

using StatusViewTest = ScreenFixture;

// The panel is a 44-point title plus 44 points per record, capped at six: 3 records give 44 + 132
// = 176, and 7 or 10 stay at 308; it is centred then raised 30 points, so 3 records put its top at
// 284 - 88 - 30 = 166.
TEST_F(StatusViewTest, PanelHeightFollowsTheRecords) {
    const struct {
        int records;
        double height;
    } cases[] = {{0, 44}, {3, 176}, {6, 308}, {7, 308}, {10, 308}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        auto view = ui::StatusView::initWithFrame({0, 0, 320, 568}, "选择状态", records(c.records));
        EXPECT_EQ(view->contentView()->frame(), (Rect{15, 284 - c.height / 2 - 30, 290, c.height}));
        // The list sits inside a 2-point border below the title and takes the rest of the height.
        EXPECT_EQ(view->tableView()->frame(), (Rect{2, 44, 286, c.height - 44}));
        EXPECT_EQ(view->titleButton()->frame(), (Rect{2, 2, 286, 42}));
        EXPECT_EQ(view->backgroundColor(), Color::fromWhite(0, 25.0 / 255));
    }
}

TEST_F(StatusViewTest, TitleAndRowsLookAsSet) {
    auto view = add(ui::StatusView::initWithFrame({0, 0, 320, 568}, "选择状态", records(3)));
    EXPECT_NE(driver->findByText("选择状态"), nullptr);
    EXPECT_EQ(view->titleButton()->backgroundColor(), Color::rgb255(99, 96, 96));
    EXPECT_EQ(view->titleButton()->titleLabel()->font(), Font::boldSystemFont(17));
    auto cell = view->tableView()->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "状态2");
    EXPECT_EQ(cell->textLabel()->font(), Font::boldSystemFont(15));
    EXPECT_EQ(cell->textLabel()->textAlignment(), TextAlignment::Left);
    EXPECT_EQ(cell->backgroundColor(), Color::white());
}

// Only a record with an Icon string gets an image; a null Icon and a missing key both leave none.
TEST_F(StatusViewTest, IconsShowOnlyForRecordsThatNameOne) {
    auto items = Value::array({
        Value::dictionary({{"Name", Value("在线")}, {"Icon", Value("new.png")}}),
        Value::dictionary({{"Name", Value("离开")}, {"Icon", Value::null()}}),
        Value::dictionary({{"Name", Value("忙碌")}}),
    });
    auto view = ui::StatusView::initWithFrame({0, 0, 320, 568}, "状态", items);
    auto table = TableView::create({0, 0, 300, 300});
    auto withIcon = view->cellForRowAtIndexPath(*table, IndexPath::forRow(0, 0));
    ASSERT_NE(withIcon->existingImageView(), nullptr);
    EXPECT_FALSE(withIcon->existingImageView()->image().isNull());
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        // A fresh table per row means no cell is reused from the row with an icon; the check
        // accepts either no image view or an empty one.
        auto fresh = view->cellForRowAtIndexPath(*TableView::create({0, 0, 300, 300}), IndexPath::forRow(row, 0));
        EXPECT_TRUE(!fresh->existingImageView() || fresh->existingImageView()->image().isNull());
    }
}

// The report carries the very record object from the list, checked by identity, and the view's own
// tag, then the view fades like the page chooser's hide call.
TEST_F(StatusViewTest, AChoiceReportsRecordAndTagThenFades) {
    auto items = records(3);
    auto view = add(ui::StatusView::initWithFrame({0, 0, 320, 568}, "选择状态", items));
    view->setTag(42);
    auto listener = std::make_shared<StatusListener>();
    view->setDelegate(listener);
    driver->tapText("状态3");
    ASSERT_EQ(listener->chosen.size(), 1u);
    EXPECT_TRUE(listener->chosen[0].first.isIdentical(items.at(2)));
    EXPECT_EQ(listener->chosen[0].second, 42);
    auto fade = animationOf(*view, "alpha");
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->duration, 0.3);
    EXPECT_EQ(fade->curve, AnimationCurve::EaseIn);
    driver->advance(0.31);
    EXPECT_TRUE(view->isHidden());
}

// A delegate of the base type, overriding nothing, still lets a choice close the view.
TEST_F(StatusViewTest, ADelegateWithoutTheMessageOnlyCloses) {
    auto view = add(ui::StatusView::initWithFrame({0, 0, 320, 568}, "选择状态", records(2)));
    auto silent = std::make_shared<ui::StatusViewDelegate>();
    view->setDelegate(silent);
    driver->tapText("状态1");
    driver->advance(0.31);
    EXPECT_TRUE(view->isHidden());
}

// A tap on the dim area at y = 20 starts the fade and reports nothing; showing again is immediate
// and puts alpha back at 1.
TEST_F(StatusViewTest, TheDimmedBackgroundFadesItOutAndShowingIsImmediate) {
    auto view = add(ui::StatusView::initWithFrame({0, 0, 320, 568}, "选择状态", records(2)));
    auto listener = std::make_shared<StatusListener>();
    view->setDelegate(listener);
    driver->tap({160, 20});
    EXPECT_FALSE(view->isHidden());
    driver->advance(0.31);
    EXPECT_TRUE(view->isHidden());
    EXPECT_TRUE(listener->chosen.empty());
    view->setHidden(false);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->alpha(), 1.0);
}

}  // namespace
