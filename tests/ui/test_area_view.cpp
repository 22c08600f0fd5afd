// The area chooser: the bundled list, the cascading wheels, the texts, matching
// by substring, the remembered area and the panel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "tests/support/ScreenFixture.h"
#include "tests/ui/PopupTestSupport.h"
#include "ui/AreaPicker.h"
#include "ui/AreaView.h"

using platform::Value;
using namespace platform::ui;
using popup_test::animationOf;
using ui::AreaPicker;
using ui::AreaView;

namespace {

// Builds the three-key dictionary that selectArea and areaStringWithValues read. An empty string
// still counts as a present key, which is not the same as leaving the key out (see the partial
// dictionary further down).
Value area(const std::string& province, const std::string& city, const std::string& district) {
    return Value::dictionary({{"Province", Value(province)}, {"City", Value(city)}, {"District", Value(district)}});
}

// Keeps every value the picker passes to areaSelectedCallback, in order. The tests count these
// reports and read single keys from them.
struct PickerListener : ui::AreaPickerDelegate {
    std::vector<Value> reports;
    void areaSelectedCallback(const Value& v) override { reports.push_back(v); }
};

// Keeps each text the panel passes to updateAreaCallback. The count shows how often the panel
// reported, for example once on creation and once more on showing again.
struct AreaListener : ui::AreaViewDelegate {
    std::vector<std::string> texts;
    void updateAreaCallback(const std::string& text) override { texts.push_back(text); }
};

// The remembered area lives in AreaView's static state (curProvince, curCity, curDistrict). It is
// reset before and after every test so that an area chosen in one test cannot become the starting
// area of the next.
class AreaTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        AreaView::resetRememberedArea();
    }
    void TearDown() override {
        AreaView::resetRememberedArea();
        ScreenFixture::TearDown();
    }
    // Reads one of the "Province", "City" or "District" values from selectAreaValues as a string.
    std::string selected(const AreaPicker& p, const char* key) { return p.selectAreaValues().get(key).string(); }
};

TEST(AreaStringTest, RepeatsAreBlanked) {
    const struct {
        const char* province;
        const char* city;
        const char* district;
        // Each expected text joins province, city and district with single spaces, and a part that
        // repeats the part before it is blanked. For example, "澳门", "澳门", "澳门" gives "澳门" + " " +
        // "" + " " + "", which is "澳门  ". An empty district still leaves its trailing space.
        const char* text;
    } cases[] = {
        {"北京市", "北京市", "朝阳区", "北京市  朝阳区"},
        {"澳门", "澳门", "澳门", "澳门  "},
        {"四川省", "攀枝花市", "攀枝花市", "四川省 攀枝花市 "},
        {"四川省", "成都市", "锦江区", "四川省 成都市 锦江区"},
        {"四川省", "成都市", "", "四川省 成都市 "},
    };
    for (const auto& c : cases) {
        // Labels any failure with the expected text, so a failing row of the table can be told
        // apart from the others.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AreaPicker::areaStringWithValues(area(c.province, c.city, c.district)), c.text);
    }
}

TEST_F(AreaTest, TheBundledListHasEveryProvinceInIndexOrder) {
    auto picker = AreaPicker::initWithFrame({0, 0, 310, 216}, true);
    const auto& provinces = picker->provinces();
    // 34 province names, sorted by the numeric value of their keys in the bundled list.
    ASSERT_EQ(provinces.size(), 34u);
    EXPECT_EQ(provinces.front(), "北京市");
    // Keys "10", "11"... come after "9", not after "1".
    EXPECT_EQ(provinces[9], "江苏省");
    EXPECT_EQ(provinces[10], "浙江省");
    // Row 22 is 四川省; the cascading test below turns the province wheel to this row.
    EXPECT_EQ(provinces[22], "四川省");
    EXPECT_EQ(provinces.back(), "澳门特别行政区");
    // Every province has cities and every city districts.
    for (std::size_t i = 0; i < provinces.size(); ++i) {
        SCOPED_TRACE(provinces[i]);
        // Selecting row i on component 0 reloads the cities for that province, and selecting on
        // component 1 reloads the districts. The loop therefore visits every province and city
        // pair in the bundled list.
        picker->didSelectRow(*picker->picker(), static_cast<int>(i), 0);
        ASSERT_FALSE(picker->citys().empty());
        for (std::size_t c = 0; c < picker->citys().size(); ++c) {
            picker->didSelectRow(*picker->picker(), static_cast<int>(c), 1);
            EXPECT_FALSE(picker->districts().empty()) << picker->citys()[c];
        }
    }
}

TEST_F(AreaTest, TheListIsAValidPropertyListForPlistutil) {
    const std::string path = platform::bundle::pathForResource("Area", "plist");
    ASSERT_FALSE(path.empty());
    // Converting the list to binary format makes plistutil parse the whole file. Output goes to
    // /dev/null, so only the exit status matters.
    const std::string command = "plistutil -i '" + path + "' -f bin -o /dev/null >/dev/null 2>&1";
    // std::system returns the shell's status. It is non-zero when plistutil rejects the file or
    // cannot be run.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(AreaTest, ANewPickerShowsTheFirstProvinceCityAndDistrict) {
    auto picker = add(AreaPicker::initWithFrame({0, 0, 310, 216}, true));
    // Created through initWithFrame with true, the picker has three wheels: province, city and
    // district.
    EXPECT_EQ(picker->picker()->numberOfComponents(), 3);
    EXPECT_EQ(picker->selectedProvince(), "北京市");
    EXPECT_EQ(selected(*picker, "Province"), "北京市");
    EXPECT_EQ(selected(*picker, "City"), "北京市");
    EXPECT_EQ(selected(*picker, "District"), "东城区");
    // Beijing is a municipality, so its city repeats the province and is blanked in the text,
    // leaving two spaces.
    EXPECT_EQ(picker->selectedArea(), "北京市  东城区");
    EXPECT_EQ(picker->picker()->frame(), (Rect{0, 0, 310, 216}));
}

TEST_F(AreaTest, WheelWidthsSplitThePickerInThirds) {
    auto picker = AreaPicker::initWithFrame({0, 0, 310, 216}, true);
    auto& wheels = *picker->picker();
    // The three widths add up to 98 + 98 + 99 = 295, not the 310 of the frame. The last wheel
    // takes the extra point.
    EXPECT_EQ(picker->widthForComponent(wheels, 0), 98);
    EXPECT_EQ(picker->widthForComponent(wheels, 1), 98);
    EXPECT_EQ(picker->widthForComponent(wheels, 2), 99);
    // Passing nullptr as the view to reuse makes viewForRow build a fresh Label. Its frame is 99
    // wide, the district wheel's width, and 30 high.
    auto row = std::dynamic_pointer_cast<Label>(picker->viewForRow(wheels, 0, 2, nullptr));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->frame(), (Rect{0, 0, 99, 30}));
    EXPECT_EQ(row->text(), "东城区");
    EXPECT_EQ(row->font(), Font::systemFont(14));
    EXPECT_EQ(row->textAlignment(), TextAlignment::Center);
}

TEST_F(AreaTest, SelectAreaMatchesBySubstring) {
    auto picker = add(AreaPicker::initWithFrame({0, 0, 310, 216}, true));
    auto listener = std::make_shared<PickerListener>();
    picker->setDelegate(listener);

    // Each part is found as a substring of the listed names: "四川" finds 四川省, "绵阳" finds 绵阳市 and
    // "江油" finds 江油市. One report goes out for the whole call.
    picker->selectArea(area("四川", "绵阳", "江油"));
    EXPECT_EQ(picker->selectedArea(), "四川省 绵阳市 江油市");
    ASSERT_EQ(listener->reports.size(), 1u);
    EXPECT_EQ(listener->reports[0].get("District").string(), "江油市");

    // An empty city matches nothing: the first city and its districts stay.
    picker->selectArea(area("四川", "", ""));
    // The province still matched, so the city wheel shows Sichuan's first city, and its district
    // list is loaded from row 0.
    EXPECT_EQ(selected(*picker, "City"), "成都市");
    EXPECT_EQ(picker->districts().front(), "锦江区");
    EXPECT_EQ(selected(*picker, "District"), "锦江区");
    EXPECT_EQ(listener->reports.size(), 2u);

    // Nothing matches: wheels stay, the report still goes out.
    picker->selectArea(area("火星", "无", "无"));
    // The province 四川省 is kept from the earlier call, yet the report count below still grows, to
    // 3.
    EXPECT_EQ(selected(*picker, "Province"), "四川省");
    EXPECT_EQ(listener->reports.size(), 3u);

    // A missing value or no values: nothing at all.
    picker->selectArea(Value::dictionary({{"Province", Value("广东")}, {"City", Value("广州")}}));
    picker->selectArea(Value());
    // Neither the dictionary without "District" nor the null Value produced a report. The wheels
    // also stayed where they were.
    EXPECT_EQ(listener->reports.size(), 3u);
    EXPECT_EQ(selected(*picker, "Province"), "四川省");
}

TEST_F(AreaTest, TurningWheelsCascadesAndReportsEveryChange) {
    auto picker = add(AreaPicker::initWithFrame({0, 0, 310, 216}, true));
    auto listener = std::make_shared<PickerListener>();
    picker->setDelegate(listener);
    auto& wheels = *picker->picker();

    // selectRow only moves the wheel; didSelectRow is the callback the picker gets when a user
    // turns it. Calling both mimics a user's turn. Turning the province resets the city and
    // district wheels to row 0, which gives 成都市 and 锦江区.
    wheels.selectRow(22, 0, false);
    picker->didSelectRow(wheels, 22, 0);
    EXPECT_EQ(picker->selectedArea(), "四川省 成都市 锦江区");
    wheels.selectRow(2, 1, false);
    picker->didSelectRow(wheels, 2, 1);
    EXPECT_EQ(picker->selectedArea(), "四川省 攀枝花市 东区");
    wheels.selectRow(2, 2, false);
    picker->didSelectRow(wheels, 2, 2);
    EXPECT_EQ(picker->selectedArea(), "四川省 攀枝花市 仁和区");
    // One report per didSelectRow call; the report at index 1 is the one sent after the city turn.
    ASSERT_EQ(listener->reports.size(), 3u);
    EXPECT_EQ(listener->reports[1].get("City").string(), "攀枝花市");
}

TEST_F(AreaTest, AnInterfaceFilePickerHasTwoWheelsAndAnEmptyDistrict) {
    // A picker made straight from a frame and woken with awakeFromNib has two wheels instead of
    // three.
    auto picker = std::make_shared<AreaPicker>(Rect{0, 0, 300, 216});
    picker->awakeFromNib();
    add(picker);
    EXPECT_EQ(picker->picker()->numberOfComponents(), 2);
    picker->selectArea(area("四川", "成都", "锦江"));
    EXPECT_EQ(selected(*picker, "City"), "成都市");
    // With no district wheel, the district stays empty even though "锦江" was asked for, and the
    // text keeps its trailing space.
    EXPECT_EQ(selected(*picker, "District"), "");
    EXPECT_EQ(picker->selectedArea(), "四川省 成都市 ");
}

TEST_F(AreaTest, ANewAreaViewTurnsToTheRememberedAreaAndReportsIt) {
    auto listener = std::make_shared<AreaListener>();
    auto view = add(AreaView::initWithFrame({0, 0, 320, 568}, listener));
    ASSERT_EQ(listener->texts.size(), 1u);
    // Right after the reset, the remembered area is 四川省 成都市 锦江区. The panel turns to it on creation
    // and reports it once.
    EXPECT_EQ(listener->texts[0], "四川省 成都市 锦江区");
    EXPECT_EQ(AreaView::curProvince(), "四川省");
    EXPECT_EQ(AreaView::curCity(), "成都市");
    EXPECT_EQ(AreaView::curDistrict(), "锦江区");
    EXPECT_FALSE(view->isHidden());
    // The content view is centred on the 320 × 568 panel: x = (320 − 310) / 2 = 5 and y = 568 / 2
    // − 216 / 2 = 284 − 108 = 176.
    EXPECT_EQ(view->contentView()->frame(), (Rect{5, 284 - 108, 310, 216}));
    EXPECT_EQ(view->areaPicker()->frame(), (Rect{0, 0, 310, 216}));
    EXPECT_EQ(view->areaPicker()->picker()->numberOfComponents(), 3);
    EXPECT_EQ(view->backgroundColor(), Color::fromWhite(0, 25.0 / 255));
}

TEST_F(AreaTest, TheRememberedAreaIsSharedByEveryPanel) {
    auto first = std::make_shared<AreaListener>();
    auto a = add(AreaView::initWithFrame({0, 0, 320, 568}, first));
    // Selecting on the panel's own picker reaches the panel through the picker's delegate. The
    // panel then reports the new text and remembers the area.
    a->areaPicker()->selectArea(area("广东", "深圳", "南山"));
    EXPECT_EQ(first->texts.back(), "广东省 深圳市 南山区");
    // The repeat of a municipality is not blanked in the panel's text.
    a->areaPicker()->selectArea(area("北京", "北京", "海淀"));
    EXPECT_EQ(first->texts.back(), "北京市 北京市 海淀区");

    auto second = std::make_shared<AreaListener>();
    auto b = add(AreaView::initWithFrame({0, 0, 320, 568}, second));
    // The second panel starts at the area the first one remembered.
    EXPECT_EQ(second->texts.front(), "北京市 北京市 海淀区");
    // The picker's own text still blanks the repeated city, unlike the panel's text.
    EXPECT_EQ(b->areaPicker()->selectedArea(), "北京市  海淀区");
}

TEST_F(AreaTest, TheAreaPanelReportsOnShowingAndFadesOnATouchBeside) {
    auto listener = std::make_shared<AreaListener>();
    auto view = add(AreaView::initWithFrame({0, 0, 320, 568}, listener));
    // The point (160, 30) lies above the content view, which spans y 176 to 392, so the tap lands
    // beside the panel.
    driver->tap({160, 30});
    auto fade = animationOf(*view, "alpha");
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->duration, 0.3);
    EXPECT_EQ(fade->curve, AnimationCurve::EaseIn);
    // Advancing 0.31 s runs past the 0.3 s fade, and the panel ends up hidden.
    driver->advance(0.31);
    EXPECT_TRUE(view->isHidden());
    view->setHidden(false);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->alpha(), 1.0);
    // One report came from creation and a second from showing the panel again. The second repeats
    // the remembered area.
    EXPECT_EQ(listener->texts.size(), 2u);
    EXPECT_EQ(listener->texts.back(), "四川省 成都市 锦江区");
}

TEST_F(AreaTest, AShortRememberedProvinceIsTakenWhole) {
    auto listener = std::make_shared<AreaListener>();
    // The panel is never added to the screen: the reports alone are checked.
    auto view = AreaView::initWithFrame({0, 0, 320, 568}, listener);
    // Stores a one-character province as the remembered area. resetCurArea then turns the wheels
    // to it, and the first city and district of the province that matched follow.
    view->areaSelectedCallback(area("藏", "", ""));
    view->resetCurArea();
    EXPECT_EQ(listener->texts.back(), "西藏自治区 拉萨市 城关区");
}

// A bundle of our own whose "Area" list is missing or malformed.
class BrokenAreaListTest : public AreaTest {
protected:
    void SetUp() override {
        AreaTest::SetUp();
        // The directory name carries the process id, so runs in separate processes get separate
        // directories. No Area.plist exists there until writeList writes one.
        dir = std::filesystem::temp_directory_path() / ("area-list-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        platform::sandbox::setBundle(dir.string());
    }
    void TearDown() override {
        // The bundle is pointed away from the directory before the directory is removed.
        platform::sandbox::setBundle("");
        std::filesystem::remove_all(dir);
        AreaTest::TearDown();
    }
    void writeList(const Value& list) {
        // An ASSERT inside a helper that returns void ends only the helper. The test goes on even
        // if the write failed.
        ASSERT_TRUE(platform::plist::writeFileAtomically(list, (dir / "Area.plist").string()));
    }
    std::filesystem::path dir;
};

TEST_F(BrokenAreaListTest, NoListGivesEmptyWheelsAndEmptyTexts) {
    auto listener = std::make_shared<AreaListener>();
    auto view = add(AreaView::initWithFrame({0, 0, 320, 568}, listener));
    const auto& picker = *view->areaPicker();
    EXPECT_TRUE(picker.provinces().empty());
    EXPECT_TRUE(picker.citys().empty());
    // With no provinces, all three parts are empty, and the joined text is just the two separating
    // spaces.
    EXPECT_EQ(picker.selectedArea(), "  ");
    ASSERT_EQ(listener->texts.size(), 1u);
    EXPECT_EQ(listener->texts[0], "  ");
}

TEST_F(BrokenAreaListTest, MalformedEntriesAreSkippedNotTrusted) {
    // A province without cities, a city whose districts are not a list, an entry
    // that is not a dictionary, and a good province last.
    writeList(Value::dictionary({
        {"0", Value::dictionary({{"空省", Value::dictionary()}})},
        {"1", Value::dictionary({{"怪省", Value::dictionary({{"0", Value::dictionary({{"怪市", Value(5)}})}})}})},
        {"2", Value("不是字典")},
        {"3",
         Value::dictionary(
             {{"四川省", Value::dictionary(
                             {{"0", Value::dictionary({{"成都市", Value::array({Value("锦江区"), Value(7)})}})}})}})},
    }));
    auto picker = add(AreaPicker::initWithFrame({0, 0, 310, 216}, true));
    // The entries follow the order of their keys. The entry that is not a dictionary keeps its
    // slot as an empty name, and the province with no cities is still listed.
    EXPECT_EQ(picker->provinces(), (std::vector<std::string>{"空省", "怪省", "", "四川省"}));
    EXPECT_TRUE(picker->citys().empty());
    EXPECT_EQ(picker->selectedArea(), "空省  ");
    // Row 1's only city has a number where its district list should be, so its districts come out
    // empty.
    picker->didSelectRow(*picker->picker(), 1, 0);
    EXPECT_EQ(picker->citys(), (std::vector<std::string>{"怪市"}));
    EXPECT_TRUE(picker->districts().empty());
    picker->didSelectRow(*picker->picker(), 2, 0);
    EXPECT_TRUE(picker->citys().empty());
    // Matching by substring still finds the one well-formed province, beyond the bad entries
    // before it.
    picker->selectArea(area("四川", "成都", "锦江"));
    EXPECT_EQ(picker->selectedArea(), "四川省 成都市 锦江区");
    EXPECT_EQ(picker->districts(), (std::vector<std::string>{"锦江区"}));  // the number is dropped
}

}  // namespace
