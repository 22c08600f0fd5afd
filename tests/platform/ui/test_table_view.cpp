/*
 * Tests a table view through a screen fixture, with each test filling a Rows object that serves as
 * both data source and delegate. makeTable builds the table, then the test scrolls, taps, swipes
 * or sends updates to it and checks layout, cell reuse, selection and editing. Rows logs every
 * index path the table asks for, selects, deselects or commits, so tests can compare those logs.
 * CountingCell bumps file-level counters, so a test that reads them resets them first.
 * expectCellsMatchData is the shared check that the visible cells agree with the data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "tests/support/ScreenFixture.h"

using namespace platform;
using namespace platform::ui;

namespace {

// File-level counters outlive each test, so a test that reads them must zero them before building
// its table.
int g_cellsMade = 0;
int g_prepared = 0;

class CountingCell : public TableViewCell {
public:
    // Every cell the "Cell" factory builds passes through here, so this count equals the number of
    // cells the table created.
    CountingCell() : TableViewCell(TableViewCellStyle::Default) { ++g_cellsMade; }
    void prepareForReuse() override {
        // The base reset runs before the count, so a prepared cell is counted only after the
        // table's own reset.
        TableViewCell::prepareForReuse();
        ++g_prepared;
    }
};

// Rows are the texts of `rows`, in one section unless told otherwise.
struct Rows : TableViewDataSource, TableViewDelegate {
    // Starts as one empty section, so a fresh table has one section with zero rows until a test
    // fills it.
    std::vector<std::vector<std::string>> sections{{}};
    std::vector<IndexPath> asked, selected, deselected, committed;
    // Unset, or returning nullopt for a row, leaves that row at the table's rowHeight.
    std::function<std::optional<double>(IndexPath)> height;
    std::optional<std::string> header;
    bool editable = false;
    TableView* table = nullptr;

    int numberOfSectionsInTableView(TableView&) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return int(sections[std::size_t(s)].size()); }
    // Dequeues with "Cell", the identifier makeTable registers. The index path must exist in
    // sections, or the lookup runs out of range.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
        asked.push_back(ip);
        auto cell = t.dequeueReusableCellWithIdentifier("Cell", ip);
        cell->textLabel()->setText(sections[std::size_t(ip.section)][std::size_t(ip.row)]);
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int) override { return header; }
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return editable; }
    // The data is changed before deleteRowsAtIndexPaths, because the table checks each update
    // against the data source's new row counts. A count that does not match makes the table reload
    // instead.
    void commitEditingStyle(TableView& t, TableViewCellEditingStyle style, IndexPath ip) override {
        ASSERT_EQ(style, TableViewCellEditingStyle::Delete);
        committed.push_back(ip);
        auto& rows = sections[std::size_t(ip.section)];
        rows.erase(rows.begin() + ip.row);
        t.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Fade);
    }
    std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath ip) override {
        return height ? height(ip) : std::nullopt;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath ip) override { selected.push_back(ip); }
    void didDeselectRowAtIndexPath(TableView&, IndexPath ip) override { deselected.push_back(ip); }
};

// For example, numbered(3) gives "第0行", "第1行", "第2行", and numbered(2, "乙") gives "乙0行", "乙1行".
std::vector<std::string> numbered(int n, const char* prefix = "第") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(std::string(prefix) + std::to_string(i) + "行");
    return out;
}

class TableViewTest : public ScreenFixture {
protected:
    // The class is registered before the data source is set, so the first load can dequeue. settle
    // then lays the rows out in the default 320 by 440 frame.
    std::shared_ptr<TableView> makeTable(Rect frame = {0, 0, 320, 440}) {
        table = add(TableView::create(frame));
        table->registerClass([] { return std::make_shared<CountingCell>(); }, "Cell");
        data->table = table.get();
        table->setDelegate(data);
        table->setDataSource(data);
        driver->settle();
        return table;
    }
    // Every visible cell shows the text of the row it stands for, where that row is.
    void expectCellsMatchData() {
        // A cell whose alpha is not 1 is one left part-way through a fade, which means an
        // animation or reuse went wrong.
        for (auto& ip : table->indexPathsForVisibleRows()) {
            auto cell = table->cellForRowAtIndexPath(ip);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->textLabel()->text(), data->sections[std::size_t(ip.section)][std::size_t(ip.row)]) << ip;
            EXPECT_EQ(cell->frame(), table->rectForRowAtIndexPath(ip)) << ip;
            EXPECT_EQ(cell->alpha(), 1) << ip;
        }
    }
    std::shared_ptr<Rows> data = std::make_shared<Rows>();
    std::shared_ptr<TableView> table;
};

// With 44-point rows in a 440-point table, exactly 10 rows fit at offset 0.
TEST_F(TableViewTest, CellsAreReusedByIdentifierWhileScrollingThroughAHundredRows) {
    g_cellsMade = g_prepared = 0;
    data->sections = {numbered(100)};
    makeTable();
    EXPECT_EQ(table->visibleCells().size(), 10u);
    // An identifier that was never registered gives no cell.
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Unknown"), nullptr);

    std::set<int> seen;
    for (auto& ip : table->indexPathsForVisibleRows()) seen.insert(ip.row);
    while (table->contentOffset().y < table->maximumContentOffset().y) {
        scrollBy(*driver, *table, {0, 150});
        // A 150-point step can leave rows cut at both edges, so one extra row may show.
        EXPECT_LE(table->visibleCells().size(), 11u);
        expectCellsMatchData();
        for (auto& ip : table->indexPathsForVisibleRows()) seen.insert(ip.row);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(table->indexPathsForVisibleRows().back(), (IndexPath{0, 99}));
    EXPECT_LE(g_cellsMade, 12);
    EXPECT_EQ(std::size_t(g_cellsMade), table->cellsBuilt());
    // All 100 rows were shown with at most 12 cells built, so at least 100 - 12 = 88 showings
    // reused a pooled cell.
    EXPECT_GE(g_prepared, 88);
    // Cells off screen are in the pool, not in the table.
    EXPECT_EQ(table->visibleCells().size() + table->reusePoolSize(), std::size_t(g_cellsMade));
}

TEST_F(TableViewTest, RowHeightsPerRowPlaceRowsHeadersAndContent) {
    data->sections = {numbered(5), numbered(2, "乙")};
    data->header = "班级";
    data->height = [](IndexPath ip) -> std::optional<double> {
        if (ip.section == 1) return std::nullopt;  // the table's rowHeight
        return 20.0 + ip.row * 10;
    };
    auto head = View::create({0, 0, 320, 50});
    makeTable();
    table->setTableHeaderView(head);
    // The new rowHeight takes effect only after reloadData, and it gives section 1's rows 60
    // points each.
    table->setRowHeight(60);
    table->reloadData();

    struct Case {
        IndexPath ip;
        Rect rect;
    };
    // The 50-point table header comes first, then section 0's 22-point header ends at 72. Rows
    // follow at 72 (20), 92 (30), 122 (40), 162 (50) and 212 (60). Section 1's header spans 272 to
    // 294, and its 60-point rows sit at 294 and 354, ending at 414.
    const Case cases[] = {
        {{0, 0}, {0, 50 + 22, 320, 20}},  {{0, 1}, {0, 92, 320, 30}},  {{0, 4}, {0, 72 + 20 + 30 + 40 + 50, 320, 60}},
        {{1, 0}, {0, 272 + 22, 320, 60}}, {{1, 1}, {0, 354, 320, 60}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table->rectForRowAtIndexPath(c.ip), c.rect) << c.ip;
        EXPECT_EQ(table->indexPathForRowAtPoint({10, c.rect.midY()}), c.ip);
    }
    EXPECT_EQ(table->rectForHeaderInSection(1), (Rect{0, 272, 320, 22}));
    // y = 60 falls inside section 0's header, which spans 50 to 72.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 60}), std::nullopt);  // on the header
    EXPECT_EQ(table->contentSize().height, 414);
    // A section that does not exist gives a zero rect.
    EXPECT_EQ(table->rectForRowAtIndexPath({3, 0}), Rect::zero());
    expectCellsMatchData();
    EXPECT_TRUE(driver->findByText("班级"));
}

TEST_F(TableViewTest, InsertsDeletesAndReloadsKeepCellsAndSelectionWithTheData) {
    data->sections = {numbered(8)};
    makeTable();
    table->selectRowAtIndexPath(IndexPath{0, 5}, false, TableViewScrollPosition::None);

    // Deleting rows above the selection moves it up with its row.
    data->sections[0].erase(data->sections[0].begin() + 1, data->sections[0].begin() + 3);
    // The data lost rows 1 and 2 first, so selected row 5 becomes row 3.
    table->deleteRowsAtIndexPaths({{0, 1}, {0, 2}}, TableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 3})->isSelected());
    expectCellsMatchData();
    // Lets the fade finish, so no cell is left mid-animation in the next check.
    driver->advance(TableView::kRowAnimationDuration);

    // Together: deletions name old rows, insertions new ones.
    table->beginUpdates();
    data->sections[0].erase(data->sections[0].begin());
    data->sections[0].insert(data->sections[0].begin() + 2, "新的");
    table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Automatic);
    table->insertRowsAtIndexPaths({{0, 2}}, TableViewRowAnimation::Automatic);
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);  // nothing happens before endUpdates
    table->endUpdates();
    expectCellsMatchData();
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));

    data->sections[0][1] = "改过";
    table->reloadRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::None);
    expectCellsMatchData();

    data->sections.push_back({"另一节"});
    table->insertSections({1}, TableViewRowAnimation::None);
    EXPECT_EQ(table->numberOfSections(), 2);
    expectCellsMatchData();

    // An update the data does not match is turned into a reload, not a failure.
    testing::internal::CaptureStderr();
    // The data still has 6 rows, so this insert disagrees with it. The table logs "does not match"
    // to stderr and reloads, keeping 6 rows.
    table->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("does not match"), std::string::npos);
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    expectCellsMatchData();
    // Once any running animation ends, the cells must still match the data.
    driver->advance(1);
    expectCellsMatchData();
}

TEST_F(TableViewTest, TappingRowsSelectsThemAndADragDoesNot) {
    data->sections = {numbered(30)};
    makeTable();
    ASSERT_TRUE(selectRow(*driver, *table, {0, 2}));
    // Single selection deselects row 2 when row 25 is selected, which is why deselected holds {0,
    // 2}.
    ASSERT_TRUE(selectRow(*driver, *table, {0, 25}));  // scrolls to it first
    EXPECT_EQ(data->selected, (std::vector<IndexPath>{{0, 2}, {0, 25}}));
    EXPECT_EQ(data->deselected, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 25})->isSelected());

    // A drag only scrolls, so no selection callback fires.
    scrollBy(*driver, *table, {0, -100});
    EXPECT_EQ(data->selected.size(), 2u);

    // Multiple selection keeps row 25 selected and adds rows 3 and 4, giving 3 rows in all.
    table->setAllowsMultipleSelection(true);
    auto cell = findCellByText(*driver, *table, "第3行");
    ASSERT_TRUE(cell);
    EXPECT_EQ(table->indexPathForCell(*cell), (IndexPath{0, 3}));
    driver->tap(*cell);
    driver->tap(*table->cellForRowAtIndexPath({0, 4}));
    EXPECT_EQ(table->indexPathsForSelectedRows().size(), 3u);
}

TEST_F(TableViewTest, SwipingARowLeftShowsDeleteWhichCommitsTheDeletion) {
    data->sections = {numbered(5)};
    makeTable();
    // canEditRowAtIndexPath is false, so a swipe shows no delete button.
    EXPECT_EQ(swipeToDelete(*driver, *table, {0, 1}), nullptr);  // rows not editable

    data->editable = true;
    auto button = std::dynamic_pointer_cast<Button>(swipeToDelete(*driver, *table, {0, 1}));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), "删除");
    EXPECT_EQ(table->deleteConfirmationIndexPath(), (IndexPath{0, 1}));
    EXPECT_TRUE(data->selected.empty());

    // The tap reaches commitEditingStyle, which removes the row from the data and then from the
    // table.
    driver->tap(*button);
    EXPECT_EQ(data->committed, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_EQ(table->deleteConfirmationIndexPath(), std::nullopt);
    driver->advance(1);
    expectCellsMatchData();
    EXPECT_FALSE(driver->findByText("第1行"));

    // A tap elsewhere only puts the button away.
    swipeToDelete(*driver, *table, {0, 2});
    ASSERT_TRUE(table->deleteConfirmationIndexPath());
    // While a delete confirmation shows, a tap on another row only dismisses it, with no selection
    // and no commit.
    driver->tap(*table->cellForRowAtIndexPath({0, 0}));
    EXPECT_EQ(table->deleteConfirmationIndexPath(), std::nullopt);
    EXPECT_TRUE(data->selected.empty());
    EXPECT_EQ(data->committed.size(), 1u);
}

TEST_F(TableViewTest, ScrollToRowPlacesTheRowAtTheAskedPosition) {
    data->sections = {numbered(50)};
    makeTable();
    struct Case {
        TableViewScrollPosition position;
        int row;
        double offset;
    };
    // Rows are 44 points and the table is 440 tall. Middle puts the row's centre (20*44+22) at
    // 220, and Bottom puts its bottom edge (21*44) at 440. For row 49, Top is held to the maximum
    // offset 50*44-440 = 1760.
    const Case cases[] = {
        {TableViewScrollPosition::Top, 20, 20 * 44},
        {TableViewScrollPosition::Middle, 20, 20 * 44 + 22 - 220},
        {TableViewScrollPosition::Bottom, 20, 21 * 44 - 440},
        {TableViewScrollPosition::Top, 49, 50 * 44 - 440},  // no further than the end
        {TableViewScrollPosition::Top, 0, 0},
    };
    for (const Case& c : cases) {
        table->scrollToRowAtIndexPath({0, c.row}, c.position, false);
        EXPECT_EQ(table->contentOffset().y, c.offset) << c.row;
        EXPECT_TRUE(table->cellForRowAtIndexPath({0, c.row}));
    }
    table->setContentOffset({0, 100});
    // None leaves the offset alone when the row is already on screen.
    table->scrollToRowAtIndexPath({0, 5}, TableViewScrollPosition::None, false);  // already visible
    EXPECT_EQ(table->contentOffset().y, 100);
}

TEST_F(TableViewTest, PlainTablesDrawEmptyRowLinesUnlessAFooterViewIsSet) {
    data->sections = {numbered(2)};
    makeTable();
    // The line under the fourth (empty) row, away from the 15-point inset.
    auto lineAt = [&] {
        media::Image pic = renderView(*window);
        // The picture is at 2x, so this reads x = 100 points, just above y = 176, the bottom of
        // the fourth row.
        return pic.pixel(100 * 2, int((4 * 44 - 0.25) * 2));
    };
    // A pixel that is not white means a separator is drawn beneath a row with no data.
    EXPECT_NE(lineAt() & 0xffffff, 0xffffffu);
    auto empty = View::create();
    empty->setBackgroundColor(Color::clear());
    table->setTableFooterView(empty);
    // Lays the table out again with its footer before the next picture is rendered.
    driver->settle();
    EXPECT_EQ(lineAt() & 0xffffff, 0xffffffu);
}

}  // namespace
