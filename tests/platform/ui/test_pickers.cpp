/*
 * Tests the wheel picker and the date picker built on it. A data source and delegate object
 * supplies three wheels of place names, and the picker is checked for column widths, the middle
 * row between the selection lines, reports made only for turns by the user, and the selection kept
 * within range after reloads. The date picker tests run with the time zone fixed in SetUp. They
 * check wheel titles, date arithmetic when a wheel is turned, clamping to a maximum date, the day
 * wheel following the month, and minute intervals.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/foundation/Text.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "tests/support/ScreenFixture.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Three wheels of a province, its cities and their districts.
struct Areas : PickerViewDataSource, PickerViewDelegate {
    // Each inner vector is one wheel's rows; tests replace them and then reload that component.
    std::vector<std::vector<std::string>> wheels{
        {"北京市", "四川省", "广东省", "浙江省", "江苏省"},
        {"成都市", "绵阳市", "德阳市"},
        {"锦江区", "青羊区", "金牛区", "武侯区"},
    };
    // Each didSelectRow call appended in order, as (row, component).
    std::vector<std::pair<int, int>> picks;  // (row, component)
    // Until set, viewForRow returns no view; once set, it builds a label for each row.
    bool views = false;

    int numberOfComponentsInPickerView(PickerView&) override { return int(wheels.size()); }
    int numberOfRowsInComponent(PickerView&, int c) override { return int(wheels[std::size_t(c)].size()); }
    // For a 310-wide picker, t = floor(310 / 3) = 103; the first two wheels get 103 - 5 = 98, and
    // the last gets 310 - 206 - 5 = 99, which the first test checks.
    std::optional<double> widthForComponent(PickerView& p, int c) override {
        double w = p.frame().width();
        double t = std::floor(w / 3);
        return c < 2 ? t - 5 : w - 2 * t - 5;
    }
    std::optional<std::string> titleForRow(PickerView&, int row, int c) override {
        return wheels[std::size_t(c)][std::size_t(row)];
    }
    std::shared_ptr<View> viewForRow(PickerView& p, int row, int c, std::shared_ptr<View>) override {
        if (!views) return nullptr;
        // Label as wide as the picker's row size for this component and 30 high; the reload check
        // reads that height back.
        auto label = Label::create({0, 0, p.rowSizeForComponent(c).width, 30});
        label->setText(wheels[std::size_t(c)][std::size_t(row)]);
        return label;
    }
    void didSelectRow(PickerView&, int row, int c) override { picks.push_back({row, c}); }
};

class PickerTest : public ScreenFixture {
protected:
    void SetUp() override {
        // TZ is set and tzset called before the fixture builds its screen, and the text module's
        // zone is refreshed as well, so every date on the wheels is computed in Shanghai time.
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        text::refreshTimeZone();
        ScreenFixture::SetUp();
    }
};

TEST_F(PickerTest, WheelsStandSideBySideAndReportTurnsMadeByTheUser) {
    auto areas = std::make_shared<Areas>();
    auto picker = add(PickerView::create({5, 100, 310, 216}));
    picker->setDataSource(areas);
    picker->setDelegate(areas);
    driver->settle();

    EXPECT_EQ(picker->numberOfComponents(), 3);
    EXPECT_EQ(picker->rectForComponent(0).width(), 98);
    EXPECT_EQ(picker->rectForComponent(1).width(), 98);
    EXPECT_EQ(picker->rectForComponent(2).width(), 99);
    // Wheels follow each other with the picker's spacing between them and no other gap.
    EXPECT_EQ(picker->rectForComponent(1).x(), picker->rectForComponent(0).maxX() + PickerView::kComponentSpacing);
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    EXPECT_TRUE(driver->findByText("北京市"));

    picker->selectRow(1, 0, false);  // from code: no report
    EXPECT_TRUE(areas->picks.empty());
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    // The middle row sits between the selection lines.
    auto middle = picker->viewForRow(1, 0);
    ASSERT_TRUE(middle);
    // The picker spans y 100 to 316, so its middle, and that of the selected row, is at 100 + 216
    // / 2 = 208 in the window.
    EXPECT_EQ(driver->frameInWindow(*middle).midY(), 100 + 108);
    EXPECT_EQ(middle->alpha(), 1);
    // Rows away from the middle are drawn faded.
    EXPECT_LT(picker->viewForRow(2, 0)->alpha(), 1);

    ASSERT_TRUE(spinPicker(*driver, *picker, 3, 0));
    ASSERT_TRUE(spinPicker(*driver, *picker, 0, 2));
    // Only the first spin moved its wheel: row 0 of the districts was already selected.
    EXPECT_EQ(areas->picks, (std::vector<std::pair<int, int>>{{3, 0}}));  // no report for an unmoved wheel

    // A tap on the row under the middle turns it into place.
    auto below = picker->viewForRow(1, 1);
    driver->tap(*below);
    EXPECT_EQ(picker->selectedRowInComponent(1), 1);
    EXPECT_EQ(areas->picks.back(), (std::pair<int, int>{1, 1}));

    // Fewer rows after a reload keep the selection within them.
    picker->selectRow(3, 2, false);
    areas->wheels[2] = {"涪城区"};
    areas->views = true;
    picker->reloadComponent(2);
    EXPECT_EQ(picker->selectedRowInComponent(2), 0);
    EXPECT_EQ(picker->viewForRow(0, 2)->frame().height(), 30);
    EXPECT_TRUE(driver->findByText("涪城区"));
    areas->wheels[1].clear();
    picker->reloadComponent(1);
    EXPECT_EQ(picker->selectedRowInComponent(1), -1);
}

// Title of the selected row, read from the row's view; an empty string when that view is not a
// label.
std::string titleOf(PickerView& p, int component) {
    auto v = std::dynamic_pointer_cast<Label>(p.viewForRow(p.selectedRowInComponent(component), component));
    return v ? v->text() : "";
}

TEST_F(PickerTest, DatePickerShowsChineseWheelsAndSetsTheDateFromThem) {
    auto dp = add(DatePicker::create({0, 300, 320, 216}));
    EXPECT_EQ(dp->frame().height(), 216);
    EXPECT_EQ(dp->locale(), "zh-Hans");
    int changes = 0;
    // Counts ValueChanged events; setting the date from code must not add to it.
    dp->addTarget(nullptr, ControlEvent::ValueChanged, [&](Control&, ControlEvent) { ++changes; });

    // 2014-05-14 00:53:20 in Shanghai, the clock's day.
    Date now{1'400'000'000};
    dp->setDate(now);
    auto& wheels = *dp->pickerView();
    EXPECT_EQ(dp->datePickerMode(), DatePickerMode::DateAndTime);
    EXPECT_EQ(titleOf(wheels, 0), "今天");
    EXPECT_EQ(titleOf(wheels, 1), "00");
    EXPECT_EQ(titleOf(wheels, 2), "53");
    EXPECT_EQ(changes, 0);

    // In date-and-time mode, component 1 is the hour wheel. Row 3 moves the hour from 00 to 03,
    // which adds 3 × 3600 seconds.
    ASSERT_TRUE(spinPicker(*driver, wheels, 3, 1));  // to 3 o'clock
    EXPECT_EQ(dp->date().seconds, now.seconds + 3 * 3600);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(spinPicker(*driver, wheels, wheels.selectedRowInComponent(0) + 1, 0));  // the next day
    EXPECT_EQ(dp->date().seconds, now.seconds + 3 * 3600 + 86400);
    EXPECT_EQ(titleOf(wheels, 0), "5月15日 周四");

    // A turn past the maximum comes back to it.
    dp->setMaximumDate(Date{now.seconds + 3600});
    // Lowering the maximum below the current date pulls the date down to it at once.
    EXPECT_EQ(dp->date().seconds, now.seconds + 3600);
    // Row 20 would be 20 o'clock, past the maximum, so the wheel and the date return to 01 and to
    // the maximum.
    spinPicker(*driver, wheels, 20, 1);
    EXPECT_EQ(dp->date().seconds, now.seconds + 3600);
    EXPECT_EQ(titleOf(wheels, 1), "01");

    dp->setMaximumDate(std::nullopt);
    dp->setDatePickerMode(DatePickerMode::Date);
    dp->setDate(now);
    EXPECT_EQ(titleOf(wheels, 0), "2014年");
    EXPECT_EQ(titleOf(wheels, 1), "5月");
    EXPECT_EQ(titleOf(wheels, 2), "14日");
    // Row 1 of the month wheel is February; 2014 is not a leap year, so the day wheel shrinks to
    // 28 rows.
    ASSERT_TRUE(spinPicker(*driver, wheels, 1, 1));  // February: the day wheel follows
    EXPECT_EQ(wheels.numberOfRowsInComponent(2), 28);
    EXPECT_EQ(text::components(dp->date()).month, 2);

    dp->setDatePickerMode(DatePickerMode::Time);
    dp->setMinuteInterval(15);
    dp->setDate(now);
    // A 15-minute interval leaves 60 / 15 = 4 minute rows, and 53 minutes is shown on the 45 row.
    EXPECT_EQ(wheels.numberOfRowsInComponent(1), 4);
    EXPECT_EQ(titleOf(wheels, 1), "45");
}

}  // namespace
