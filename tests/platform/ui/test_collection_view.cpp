/*
 * Exercises a collection view with a flow layout: TextCell shows one string, and Items acts as
 * data source and flow-layout delegate, serving strings from a vector of sections, optional
 * per-item sizes and a list of taps. The fixture's make() builds a new layout and view for each
 * configuration, registers the cell and header factories, attaches Items and settles the driver so
 * cells exist before any query. expectCellsMatchData then compares each visible cell's text and
 * frame with the data and with the layout's attributes. The tests cover line placement, reuse
 * while scrolling, selection, and batch updates.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/Label.h"
#include "tests/support/ScreenFixture.h"

using namespace platform;
using namespace platform::ui;

namespace {

class TextCell : public CollectionViewCell {
public:
    // The label is made once and re-fitted to contentView in layoutSubviews, so it follows the
    // cell when a reused cell gets a new size.
    explicit TextCell(Rect frame = {}) : CollectionViewCell(frame) {
        label = Label::create();
        contentView()->addSubview(label);
    }
    void layoutSubviews() override {
        CollectionViewCell::layoutSubviews();
        label->setFrame(contentView()->bounds());
    }
    std::shared_ptr<Label> label;
};

struct Items : CollectionViewDataSource, CollectionViewDelegateFlowLayout {
    // One empty section to start, so the view has a section even before a test fills it.
    std::vector<std::vector<std::string>> sections{{}};
    std::function<std::optional<Size>(IndexPath)> size;
    std::vector<IndexPath> selected;

    int numberOfSectionsInCollectionView(CollectionView&) override { return int(sections.size()); }
    // The section index comes from the view and is used unchecked against the vector.
    int numberOfItemsInSection(CollectionView&, int s) override { return int(sections[std::size_t(s)].size()); }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
        // The cast relies on make() registering "Item" with a TextCell factory.
        auto cell = std::static_pointer_cast<TextCell>(cv.dequeueReusableCellWithReuseIdentifier("Item", ip));
        cell->label->setText(sections[std::size_t(ip.section)][std::size_t(ip.row)]);
        return cell;
    }
    std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(CollectionView& cv, std::string_view kind,
                                                                              IndexPath ip) override {
        auto v = cv.dequeueReusableSupplementaryViewOfKind(kind, "Head", ip);
        // A reused header keeps the label added on first use, so subviews()[0] is that label
        // either way; the text is set each time because a reused header may have shown another
        // section. A null view is passed back as is.
        if (v && v->subviews().empty()) v->addSubview(Label::create());
        if (v) std::static_pointer_cast<Label>(v->subviews()[0])->setText("第" + std::to_string(ip.section) + "组");
        return v;
    }
    std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&, IndexPath ip) override {
        // nullopt leaves the layout to use its own itemSize.
        return size ? size(ip) : std::nullopt;
    }
    void didSelectItemAtIndexPath(CollectionView&, IndexPath ip) override { selected.push_back(ip); }
};

std::vector<std::string> names(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("图" + std::to_string(i));
    return out;
}

class CollectionViewTest : public ScreenFixture {
protected:
    std::shared_ptr<CollectionView> make(Rect frame, std::function<void(CollectionViewFlowLayout&)> configure) {
        layout = std::make_shared<CollectionViewFlowLayout>();
        if (configure) configure(*layout);
        cv = add(CollectionView::create(frame, layout));
        cv->registerClass([] { return std::make_shared<TextCell>(); }, "Item");
        cv->registerSupplementaryClass([] { return CollectionReusableView::create(); },
                                       kCollectionElementKindSectionHeader, "Head");
        cv->setDelegate(data);
        cv->setDataSource(data);
        driver->settle();
        return cv;
    }
    void expectCellsMatchData() {
        // Only visible items have cells. The text check catches a reused cell that was not
        // relabelled, and the frame check catches one not moved to the layout's place.
        for (auto& ip : cv->indexPathsForVisibleItems()) {
            auto cell = std::static_pointer_cast<TextCell>(cv->cellForItemAtIndexPath(ip));
            EXPECT_EQ(cell->label->text(), data->sections[std::size_t(ip.section)][std::size_t(ip.row)]) << ip;
            Rect want = cv->layoutAttributesForItemAtIndexPath(ip)->frame, got = cell->frame();
            EXPECT_NEAR(got.x(), want.x(), 1e-9) << ip;
            EXPECT_NEAR(got.y(), want.y(), 1e-9) << ip;
            EXPECT_NEAR(got.width(), want.width(), 1e-9) << ip;
            EXPECT_NEAR(got.height(), want.height(), 1e-9) << ip;
        }
    }
    std::shared_ptr<Items> data = std::make_shared<Items>();
    std::shared_ptr<CollectionViewFlowLayout> layout;
    std::shared_ptr<CollectionView> cv;
};

TEST_F(CollectionViewTest, FlowLayoutPlacesItemsInJustifiedLines) {
    struct Case {
        const char* what;
        Rect frame;
        std::function<void(CollectionViewFlowLayout&)> configure;
        int items;
        std::function<std::optional<Size>(IndexPath)> size;
        std::vector<Rect> expected;
        Size content;
    };
    const std::vector<Case> cases = {
        {"three fill a line, two spread over the next",
         {0, 0, 320, 480},
         [](CollectionViewFlowLayout& l) {
             // 320 wide fits three 100-wide items with 20 left, split into two gaps of 10: x = 0,
             // 110, 220. The two items on the second line sit at the edges (0 and 220), not packed
             // left, and the 10 line gap gives y = 110 and height 210.
             l.setItemSize({100, 100});
         },
         5,
         {},
         {{0, 0, 100, 100}, {110, 0, 100, 100}, {220, 0, 100, 100}, {0, 110, 100, 100}, {220, 110, 100, 100}},
         {320, 210}},
        {"a lone item is centred",
         {0, 0, 320, 480},
         [](CollectionViewFlowLayout& l) {
             // A lone item is centred inside the insets: 10 + (300 − 100) / 2 = 110.
             l.setItemSize({100, 100});
             l.setSectionInset({0, 10, 0, 10});
         },
         1,
         {},
         {{110, 0, 100, 100}},
         {320, 100}},
        {"insets, header and footer",
         {0, 0, 320, 480},
         [](CollectionViewFlowLayout& l) {
             // The inner width is 320 − 30 = 290; four items need 240 + 3×5 = 255 but five would
             // need 320, so four per line and the 50 left becomes three gaps of 50/3. Items start
             // at 40 header + 10 inset = 50; the next line at 50 + 60 + 8 = 118; content is 118 +
             // 60 + 20 + 30 = 228.
             l.setItemSize({60, 60});
             l.setMinimumInteritemSpacing(5);
             l.setMinimumLineSpacing(8);
             l.setSectionInset({10, 15, 20, 15});
             l.setHeaderReferenceSize({0, 40});
             l.setFooterReferenceSize({0, 30});
         },
         6,
         {},
         {{15, 50, 60, 60},
          {15 + 60 + 50.0 / 3, 50, 60, 60},
          {15 + 120 + 100.0 / 3, 50, 60, 60},
          {245, 50, 60, 60},
          {15, 118, 60, 60},
          {245, 118, 60, 60}},
         {320, 228}},
        {"sizes per item, centred in their line",
         {0, 0, 320, 480},
         {},
         2,
         [](IndexPath ip) -> std::optional<Size> {
             // The line is as tall as its tallest item, 100, so the 50-high item is centred at y =
             // 25.
             return ip.row == 0 ? Size{100, 50} : Size{100, 100};
         },
         {{0, 25, 100, 50}, {220, 0, 100, 100}},
         {320, 100}},
        {"horizontal scrolling fills columns",
         {0, 0, 320, 200},
         [](CollectionViewFlowLayout& l) {
             // Columns hold two 80-high items in 200, leaving 40: y = 0 and 120. Columns are 90
             // apart, and the lone item in the last column is centred at y = 60; content width 180
             // + 80 = 260.
             l.setItemSize({80, 80});
             l.setScrollDirection(CollectionViewScrollDirection::Horizontal);
         },
         5,
         {},
         {{0, 0, 80, 80}, {0, 120, 80, 80}, {90, 0, 80, 80}, {90, 120, 80, 80}, {180, 60, 80, 80}},
         {260, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data->sections = {names(c.items)};
        data->size = c.size;
        make(c.frame, c.configure);
        for (int i = 0; i < c.items; ++i) {
            auto a = cv->layoutAttributesForItemAtIndexPath({0, i});
            ASSERT_TRUE(a);
            EXPECT_NEAR(a->frame.x(), c.expected[std::size_t(i)].x(), 1e-9) << i;
            EXPECT_NEAR(a->frame.y(), c.expected[std::size_t(i)].y(), 1e-9) << i;
            EXPECT_EQ(a->frame.size, c.expected[std::size_t(i)].size) << i;
        }
        EXPECT_EQ(layout->collectionViewContentSize(), c.content);
        EXPECT_EQ(cv->contentSize(), c.content);
        expectCellsMatchData();
        // Each case builds its own view; removing it keeps the previous case's view out of the
        // next.
        cv->removeFromSuperview();
    }
    // The header and footer of the inset case.
    data->sections = {names(6)};
    data->size = {};
    // The header spans the full width above the top inset; the footer starts after the last line
    // plus the bottom inset: 118 + 60 + 20 = 198.
    make({0, 0, 320, 480}, cases[2].configure);
    EXPECT_EQ(layout->layoutAttributesForSupplementaryViewOfKind(kCollectionElementKindSectionHeader, {0, 0})->frame,
              (Rect{0, 0, 320, 40}));
    EXPECT_EQ(layout->layoutAttributesForSupplementaryViewOfKind(kCollectionElementKindSectionFooter, {0, 0})->frame,
              (Rect{0, 198, 320, 30}));
    // The header label text proves the supplementary view was built and filled through
    // viewForSupplementaryElementOfKind.
    EXPECT_TRUE(driver->findByText("第0组"));
}

TEST_F(CollectionViewTest, ItemsAreReusedWhileScrollingAndTapsSelectThem) {
    data->sections = {names(200)};
    // Three items per 110-high line in a 400-high view means at most five partly visible lines,
    // hence 15 cells at most.
    make({0, 0, 320, 400}, [](CollectionViewFlowLayout& l) { l.setItemSize({100, 100}); });
    while (cv->contentOffset().y < cv->maximumContentOffset().y) {
        scrollBy(*driver, *cv, {0, 230});
        expectCellsMatchData();
        EXPECT_LE(cv->visibleCells().size(), 15u);
    }
    // 200 items served by at most 18 built cells shows cells are reused rather than made per item.
    EXPECT_LE(cv->cellsBuilt(), 18u);
    EXPECT_EQ(cv->indexPathsForVisibleItems().back(), (IndexPath{0, 199}));

    auto cell = cv->cellForItemAtIndexPath({0, 199});
    driver->tap(*cell);
    EXPECT_EQ(data->selected, (std::vector<IndexPath>{{0, 199}}));
    EXPECT_TRUE(cell->isSelected());
    cv->scrollToItemAtIndexPath({0, 0}, CollectionViewScrollPositionTop, false);
    EXPECT_EQ(cv->contentOffset().y, 0);
    // At offset 0, x = 150 falls in the second column (110 to 210) of the first line, i.e. item 1.
    EXPECT_EQ(cv->indexPathForItemAtPoint({150, 50}), (IndexPath{0, 1}));
}

TEST_F(CollectionViewTest, BatchUpdatesApplyTogetherAndCompleteOnTheClock) {
    data->sections = {names(9)};
    make({0, 0, 320, 480}, [](CollectionViewFlowLayout& l) { l.setItemSize({100, 100}); });
    // Item 4 is selected before the update so the test can see its index move.
    cv->selectItemAtIndexPath(IndexPath{0, 4}, false, CollectionViewScrollPositionNone);
    std::optional<bool> finished;
    cv->performBatchUpdates(
        [&] {
            auto& s = data->sections[0];
            // The data is changed inside the block to match the calls below; the insert index 3
            // counts positions after both deletions.
            s.erase(s.begin() + 1);
            s.erase(s.begin());
            s.insert(s.begin() + 3, "新图");
            cv->deleteItemsAtIndexPaths({{0, 0}, {0, 1}});
            cv->insertItemsAtIndexPaths({{0, 3}});
        },
        [&](bool f) { finished = f; });
    // 9 − 2 + 1 = 8. Selected item 4 loses the two deletions before it and becomes 2; the
    // insertion at 3 lies after it, so it stays at 2.
    EXPECT_EQ(cv->numberOfItemsInSection(0), 8);
    expectCellsMatchData();
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 2}}));
    EXPECT_FALSE(finished);
    // The completion only runs once the update animation has run on the driver's clock.
    driver->advance(CollectionView::kUpdateAnimationDuration);
    EXPECT_EQ(finished, true);

    data->sections.push_back(names(2));
    // A section insertion outside a batch takes effect at once.
    cv->insertSections({1});
    EXPECT_EQ(cv->numberOfSections(), 2);
    expectCellsMatchData();
}

}  // namespace
