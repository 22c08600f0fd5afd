// The date-time panel and the class drop-down: geometry, the reports, showing
// without a fade and hiding with an ease-in fade, and calendar months.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "tests/support/ScreenFixture.h"
#include "tests/ui/PopupTestSupport.h"
#include "ui/ClassListView.h"
#include "ui/TimeView.h"

using platform::Date;
using platform::Value;
using namespace platform::ui;
using popup_test::animationOf;

namespace {

// Tests two overlays. TimeView dims the screen, centres a framed date picker, and reports its date
// through a DateListener in the creator's format each time it is shown or the picker turns. It
// fades out before it hides, and it also gives the current moment moved by whole calendar months.
// ClassListView drops a table of class records into place, tells its delegate about a tapped
// record or a tap beside the list, and fades out. animationOf() inspects the running animations,
// and driver->advance() lets them finish.
constexpr const char* kServerFormat = "yyyy-MM-dd HH:mm:ss";

// Parses server-format text into a Date; the dereference assumes the text is a valid date.
Date at(const char* text) { return *platform::text::DateFormatter(kServerFormat).parse(text); }

struct DateListener : ui::TimeViewDelegate {
    std::vector<std::string> reports;
    // Each report stores strDate(), so the tests compare texts in the creator's format.
    void didSelDateCallback(ui::TimeView& v) override { reports.push_back(v.strDate()); }
};

class TimeViewTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The last argument 2 gives a DateAndTime picker; 1 gives a Date picker, as the
        // Chinese-format test shows.
        view = add(ui::TimeView::initWithFrame({0, 0, 320, 568}, kServerFormat, 2));
        view->setDelegate(listener);
    }
    std::shared_ptr<DateListener> listener = std::make_shared<DateListener>();
    std::shared_ptr<ui::TimeView> view;
};

TEST_F(TimeViewTest, StartsHiddenWithTheFramedPickerCentred) {
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->backgroundColor(), Color::fromWhite(0, 25.0 / 255));
    // Half of 568 is 284, minus half of 216 gives y 176; a 1-point margin each side gives 318
    // wide, and the picker sits 2 points inside it at 314 by 212.
    EXPECT_EQ(view->contentView()->frame(), (Rect{1, 284 - 108, 318, 216}));
    ASSERT_EQ(view->contentView()->subviews().size(), 2u);
    EXPECT_EQ(view->contentView()->subviews()[1], view->datePicker());
    EXPECT_EQ(view->datePicker()->frame(), (Rect{2, 2, 314, 212}));
    EXPECT_EQ(view->datePicker()->datePickerMode(), DatePickerMode::DateAndTime);
    EXPECT_TRUE(listener->reports.empty());
}

TEST_F(TimeViewTest, EveryShowingReportsTheDateWithoutAFade) {
    view->setDate(at("2015-05-12 08:30:00"));
    // Showing sets alpha to 1 with no animation and sends one report.
    view->setHidden(false);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->alpha(), 1.0);
    EXPECT_EQ(animationOf(*view, "alpha"), nullptr);
    view->setHidden(true);
    driver->advance(1);
    view->setHidden(false);  // the same date again
    EXPECT_EQ(listener->reports, (std::vector<std::string>{"2015-05-12 08:30:00", "2015-05-12 08:30:00"}));
}

TEST_F(TimeViewTest, HidingFadesEaseInThenHides) {
    view->setHidden(false);
    view->setHidden(true);
    // Hiding runs a 0.3-second ease-in fade and sets hidden only when the fade ends.
    auto fade = animationOf(*view, "alpha");
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->curve, AnimationCurve::EaseIn);
    EXPECT_DOUBLE_EQ(fade->duration, 0.3);
    EXPECT_FALSE(view->isHidden());
    driver->advance(0.31);
    EXPECT_TRUE(view->isHidden());
    // Twice in a row only fades again.
    view->setHidden(true);
    driver->advance(0.31);
    EXPECT_TRUE(view->isHidden());
}

TEST_F(TimeViewTest, ATouchOnTheDimmedBackgroundClosesIt) {
    view->setHidden(false);
    // y 40 is above the picker's top at 176, so the touch lands on the dimmed background and
    // closes the view with the same fade, without a report.
    driver->tap({160, 40});
    driver->advance(0.31);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(listener->reports.size(), 1u);  // the showing only
}

TEST_F(TimeViewTest, ShowingDuringTheFadeKeepsItVisible) {
    view->setHidden(false);
    view->setHidden(true);
    driver->advance(0.1);
    // Showing 0.1 seconds into the fade cancels the pending hide, and alpha returns to 1.
    view->setHidden(false);
    driver->advance(0.5);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->alpha(), 1.0);
}

TEST_F(TimeViewTest, TurningThePickerReportsTheNewDate) {
    view->setHidden(false);
    view->setDate(at("2015-05-12 08:30:00"));
    view->datePicker()->setDate(at("2015-05-13 09:00:00"));
    // Sending ValueChanged does what a turn of the wheel does, so the view takes the picker's date
    // and reports it.
    view->datePicker()->sendActionsForControlEvents(ControlEvent::ValueChanged);
    EXPECT_EQ(listener->reports.back(), "2015-05-13 09:00:00");
    EXPECT_EQ(view->date(), at("2015-05-13 09:00:00"));
}

TEST_F(TimeViewTest, DatesInTheCreatorsFormatWithChineseNames) {
    auto chinese = ui::TimeView::initWithFrame({0, 0, 320, 568}, "yyyy年M月d日 EEEE", 1);
    chinese->setDate(at("2015-05-12 08:30:00"));
    // EEEE gives the weekday in Chinese: 12 May 2015 was a Tuesday.
    EXPECT_EQ(chinese->strDate(), "2015年5月12日 星期二");
    EXPECT_EQ(chinese->datePicker()->datePickerMode(), DatePickerMode::Date);
}

TEST_F(TimeViewTest, MonthsMoveTheCurrentMomentByTheCalendar) {
    // getPriousorLaterDateWithMonth starts from the clock's now and keeps the time of day; from 31
    // March, -1 clamps to 28 February, and +11 lands in February 2015, also 28 days long.
    clock->setNow(at("2014-03-31 10:20:30"));
    EXPECT_EQ(view->getPriousorLaterDateWithMonth(0), "2014-03-31 10:20:30");
    EXPECT_EQ(view->getPriousorLaterDateWithMonth(-1), "2014-02-28 10:20:30");
    EXPECT_EQ(view->getPriousorLaterDateWithMonth(11), "2015-02-28 10:20:30");
    const struct {
        const char* from;
        int months;
        const char* to;
    } cases[] = {
        {"2016-03-31 00:00:00", -1, "2016-02-29 00:00:00"},
        {"2014-01-15 23:59:59", 12, "2015-01-15 23:59:59"},
        {"2014-01-31 12:00:00", -13, "2012-12-31 12:00:00"},
        {"2014-12-01 08:00:00", 1, "2015-01-01 08:00:00"},
    };
    platform::text::DateFormatter f(kServerFormat);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(f.format(ui::dateByAddingMonths(at(c.from), c.months)), c.to);
    }
}

// ---- Class drop-down --------------------------------------------------------------

Value classes(int n) {
    // Ids run from 1 to n, and each name carries the same number.
    auto list = Value::array();
    for (int i = 0; i < n; ++i)
        list.append(Value::dictionary(
            {{"UserGroupID", Value(i + 1)}, {"Name", Value("一年级" + std::to_string(i + 1) + "班")}}));
    return list;
}

struct ClassListener : ui::ClassListViewDelegate {
    std::vector<Value> chosen;
    int cancels = 0;
    std::shared_ptr<ui::ClassListView> view;
    // -1 means no record was reported; a report stores the view's alpha at that moment, which
    // shows whether the fade had begun.
    double alphaWhenChosen = -1;
    void selClassCallback(const Value& record) override {
        chosen.push_back(record);
        alphaWhenChosen = view ? view->alpha() : -1;
    }
    void cancelCallback() override { ++cancels; }
};

using ClassListViewTest = ScreenFixture;

TEST_F(ClassListViewTest, TableHeightFollowsTheRecordsUpToEightRows) {
    const struct {
        int records;
        double height;
    } cases[] = {{3, 131.5}, {8, 351.5}, {12, 351.5}, {0, -0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        auto view = ui::ClassListView::initWithFrame({0, 64, 320, 504}, classes(c.records), 80);
        const auto& table = view->tableView();
        // -0.5 is kept as a standardised 0.5-high strip: nothing shows.
        EXPECT_DOUBLE_EQ(table->bounds().size.height, std::abs(c.height));
        EXPECT_DOUBLE_EQ(table->frame().origin.x, 80);
        // The offset 80 sets the left edge, and the width is 320 minus 80 on each side.
        EXPECT_DOUBLE_EQ(table->frame().size.width, 160);
        // A centre of 1 plus half the height puts the table's top at y 1.
        EXPECT_DOUBLE_EQ(table->center().y, 1 + c.height / 2);
        EXPECT_EQ(table->style(), TableViewStyle::Grouped);
        EXPECT_DOUBLE_EQ(table->cornerRadius(), 2);
        EXPECT_EQ(view->backgroundColor(), Color::fromWhite(0, 50.0 / 255));
        EXPECT_FALSE(view->isHidden());
    }
}

TEST_F(ClassListViewTest, ATappedRowFadesOutThenReportsItsRecord) {
    auto items = classes(3);
    auto view = add(ui::ClassListView::initWithFrame({0, 64, 320, 504}, items, 80));
    auto listener = std::make_shared<ClassListener>();
    listener->view = view;
    view->setDelegate(listener);
    auto cell = driver->findByText("一年级2班");
    ASSERT_NE(cell, nullptr);
    driver->tap(*cell);
    ASSERT_EQ(listener->chosen.size(), 1u);
    // The report carries the record from the list itself, here items.at(1), not a copy.
    EXPECT_TRUE(listener->chosen[0].isIdentical(items.at(1)));
    EXPECT_EQ(listener->alphaWhenChosen, 0.0);  // the fade had begun
    auto fade = animationOf(*view, "alpha");
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->duration, 0.2);
    EXPECT_EQ(fade->curve, AnimationCurve::EaseIn);
    driver->advance(0.21);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(listener->cancels, 0);
}

TEST_F(ClassListViewTest, ATapBesideTheListCancels) {
    auto view = add(ui::ClassListView::initWithFrame({0, 64, 320, 504}, classes(3), 80));
    auto listener = std::make_shared<ClassListener>();
    view->setDelegate(listener);
    // x 40 is left of the table, which starts at x 80, so the tap counts as a cancel.
    driver->tap({40, 400});
    EXPECT_EQ(listener->cancels, 1);
    EXPECT_TRUE(listener->chosen.empty());
    driver->advance(0.21);
    EXPECT_TRUE(view->isHidden());
}

TEST_F(ClassListViewTest, ShowingDropsTheTableIntoPlace) {
    auto view = add(ui::ClassListView::initWithFrame({0, 64, 320, 504}, classes(3), 80));
    view->setHidden(true);
    driver->advance(0.21);
    const Point home = view->tableView()->center();
    view->setHidden(false);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->alpha(), 1.0);
    auto drop = animationOf(*view->tableView(), "center");
    ASSERT_NE(drop, nullptr);
    // The drop starts 131.5 points above home, the height of the 3-row table, and eases out over
    // 0.2 seconds.
    EXPECT_EQ(std::get<Point>(drop->from), (Point{home.x, home.y - 131.5}));
    EXPECT_EQ(std::get<Point>(drop->to), home);
    EXPECT_DOUBLE_EQ(drop->duration, 0.2);
    EXPECT_EQ(drop->curve, AnimationCurve::EaseOut);
    EXPECT_EQ(animationOf(*view, "alpha"), nullptr);
}

TEST_F(ClassListViewTest, RowsShowTheNameAndADelegateWithoutMessagesIsFine) {
    auto view = add(ui::ClassListView::initWithFrame({0, 64, 320, 504}, classes(3), 80));
    auto cell = view->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "一年级1班");
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(cell->textLabel()->font().pointSize(), 14);
    // A bare ClassListViewDelegate overrides nothing, yet the tap and the cancel still hide the
    // view.
    auto silent = std::make_shared<ui::ClassListViewDelegate>();
    view->setDelegate(silent);
    driver->tapText("一年级3班");
    driver->tap({40, 400});
    driver->advance(0.3);
    EXPECT_TRUE(view->isHidden());
}

}  // namespace
