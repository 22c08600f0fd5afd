// The selection list: preselection by key, single and multiple picking by tap,
// the live list the delegate holds, and the panel's look.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "tests/support/ScreenFixture.h"
#include "ui/PickerViewController.h"

using platform::Value;
using platform::ui::IndexPath;
using platform::ui::TableViewCellAccessoryType;
using ui::PickerViewController;

namespace {

// Tests a picker that shows records as table rows and keeps track of which ones are chosen. Each
// test builds a PickerViewController from records, which are matched by their "UserGroupID" key
// and labelled by their "Name". Some tests only read its preselection; others go through embed(),
// which attaches a Listener as delegate, frames the view at its content height and adds it to the
// window. Taps go through tapRow(), and the outcome is read from selectedItems(), the Listener's
// last report and each row's accessory. The last constructor argument picks multiple selection
// (true) or single selection (false).
Value classes() {
    return Value::array({
        Value::dictionary({{"UserGroupID", Value(1)}, {"Name", Value("一年级一班")}}),
        Value::dictionary({{"UserGroupID", Value("2")}, {"Name", Value("一年级二班")}}),
        Value::dictionary({{"UserGroupID", Value(3)}, {"Name", Value("二年级一班")}}),
        Value::dictionary({{"UserGroupID", Value(12)}, {"Name", Value("三年级二班")}}),
    });
}

// Maps records to their "Name" strings in order, so a selection can be compared as a plain vector;
// an empty list gives an empty vector.
std::vector<std::string> names(const Value& records) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < records.count(); ++i) out.push_back(records.at(i).get("Name").string());
    return out;
}

// Counts each delegate report and keeps the latest selection, which the multiple-selection test
// compares by identity with the picker's own list.
struct Listener : ui::PickerViewControllerDelegate {
    int calls = 0;
    Value last;
    void pickerViewController(PickerViewController&, const Value& selected) override {
        ++calls;
        last = selected;
    }
};

class SelectionListTest : public ScreenFixture {
protected:
    // The embedding screen's order: delegate, view, frame, add.
    void embed(const std::shared_ptr<PickerViewController>& p) {
        picker = p;
        picker->setDelegate(listener);
        auto& v = picker->view();
        // The height comes from getContentHeight, so the frame fits every row plus the padding; y
        // 64 puts the list below the top bar.
        v->setFrame({0, 64, 320, picker->getContentHeight()});
        window->addSubview(v);
        // Settling lets the view load, and that load is when the first delegate report arrives;
        // the empty-list test sees calls go from 0 to 1 across embed().
        driver->settle();
    }
    void tapRow(int row) {
        ASSERT_TRUE(platform::ui::selectRow(*driver, *picker->tableView(), IndexPath::forRow(row, 0)));
        // Advancing lets the tap's effects finish before accessories and reports are read.
        driver->advance(1);
    }
    TableViewCellAccessoryType accessory(int row) {
        auto cell = picker->tableView()->cellForRowAtIndexPath(IndexPath::forRow(row, 0));
        // DetailButton is returned when no cell exists for the row; no test expects that value, so
        // a missing cell fails the check instead of passing as None.
        return cell ? cell->accessoryType() : TableViewCellAccessoryType::DetailButton;
    }

    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<PickerViewController> picker;
};

TEST_F(SelectionListTest, KeysMatchRecordsByIntegerValue) {
    struct Case {
        const char* name;
        Value keys;
        std::vector<std::string> selected;
    };
    // Keys are matched by integer value: text "12" finds the number 12, the number 2 finds the
    // text id "2", 3.7 truncates to 3, and " 1" finds id 1. Selected records follow the order of
    // the keys.
    const Case cases[] = {
        {"text key selects a number id", Value::array({Value("12")}), {"三年级二班"}},
        {"number key selects a text id", Value::array({Value(2)}), {"一年级二班"}},
        {"keys order, not rows order", Value::array({Value(3), Value(1)}), {"二年级一班", "一年级一班"}},
        {"unknown key ignored", Value::array({Value(99), Value(" 1")}), {"一年级一班"}},
        {"a double key is truncated", Value::array({Value(3.7)}), {"二年级一班"}},
        {"no keys", Value::array(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The final true allows several preselected keys.
        auto p = PickerViewController::initWithItems(classes(), "UserGroupID", "Name", c.keys, true);
        ASSERT_TRUE(p);
        EXPECT_EQ(names(p->selectedItems()), c.selected);
    }
}

TEST_F(SelectionListTest, SingleSelectionRefusesTwoPreselections) {
    // In single selection, no key or one key is accepted, and two keys make initWithItems return
    // nothing.
    EXPECT_TRUE(PickerViewController::initWithItems(classes(), "UserGroupID", "Name", Value::array(), false));
    EXPECT_TRUE(PickerViewController::initWithItems(classes(), "UserGroupID", "Name", Value::array({Value(1)}), false));
    EXPECT_FALSE(PickerViewController::initWithItems(classes(), "UserGroupID", "Name",
                                                     Value::array({Value(1), Value(3)}), false));
    // The same limit applies when the preselection is given as records instead of keys.
    const Value two = Value::array({classes().at(0), classes().at(2)});
    EXPECT_FALSE(PickerViewController::initWithItemsAndSelectedItems(classes(), "UserGroupID", "Name", two, false));
    auto multi = PickerViewController::initWithItemsAndSelectedItems(classes(), "UserGroupID", "Name", two, true);
    ASSERT_TRUE(multi);
    EXPECT_EQ(names(multi->selectedItems()), (std::vector<std::string>{"一年级一班", "二年级一班"}));
}

TEST_F(SelectionListTest, EmptyListReportsAnEmptySelectionWhenLoaded) {
    auto p = PickerViewController::initWithItems(Value::array(), "UserGroupID", "Name", Value::array(), true);
    ASSERT_TRUE(p);
    // With no rows only the 16-point padding remains; each row adds 44, as the next test shows.
    EXPECT_DOUBLE_EQ(p->getContentHeight(), 16);
    p->setDelegate(listener);
    EXPECT_EQ(listener->calls, 0);  // nothing on initialisation
    embed(p);
    EXPECT_EQ(listener->calls, 1);
    EXPECT_EQ(listener->last.count(), 0u);
    EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 0);
}

TEST_F(SelectionListTest, MultipleSelectionTicksAndUnticksAndTheDelegateHoldsTheLiveList) {
    embed(PickerViewController::initWithItems(classes(), "UserGroupID", "Name", Value::array({Value(3)}), true));
    // Four rows at 44 each plus 16 gives 192.
    EXPECT_DOUBLE_EQ(picker->getContentHeight(), 44 * 4 + 16);
    ASSERT_EQ(listener->calls, 1);
    // held is a copy of the Value, but isIdentical shows it shares the list the picker changes, so
    // names(held) reflects later taps.
    const Value held = listener->last;
    EXPECT_TRUE(held.isIdentical(picker->selectedItems()));
    EXPECT_EQ(accessory(2), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(accessory(0), TableViewCellAccessoryType::None);

    tapRow(0);
    EXPECT_EQ(accessory(0), TableViewCellAccessoryType::Checkmark);
    // The tapped record is appended after the preselected one, so the list is in the order of
    // picking.
    EXPECT_EQ(names(held), (std::vector<std::string>{"二年级一班", "一年级一班"}));
    tapRow(2);
    EXPECT_EQ(accessory(2), TableViewCellAccessoryType::None);
    EXPECT_EQ(names(held), std::vector<std::string>{"一年级一班"});
    // One report on load plus one report for each of the two taps.
    EXPECT_EQ(listener->calls, 3);
    // The row highlight is cleared after a tap; only the checkmark shows the selection.
    EXPECT_FALSE(picker->tableView()->indexPathForSelectedRow());
}

TEST_F(SelectionListTest, SingleSelectionMovesTheCheckMarkAndCanEndEmpty) {
    embed(PickerViewController::initWithItems(classes(), "UserGroupID", "Name", Value::array({Value(1)}), false));
    EXPECT_EQ(accessory(0), TableViewCellAccessoryType::Checkmark);
    // In single selection, tapping row 3 moves the checkmark away from row 0.
    tapRow(3);
    EXPECT_EQ(accessory(0), TableViewCellAccessoryType::None);
    EXPECT_EQ(accessory(3), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(names(listener->last), std::vector<std::string>{"三年级二班"});
    // Tapping the checked row again clears it and leaves the selection empty.
    tapRow(3);
    EXPECT_EQ(accessory(3), TableViewCellAccessoryType::None);
    EXPECT_EQ(listener->last.count(), 0u);
}

TEST_F(SelectionListTest, EqualRecordsAreTickedAndUntickedTogether) {
    const Value same = Value::dictionary({{"UserGroupID", Value(5)}, {"Name", Value("五年级一班")}});
    // deepMutableCopy makes a second record equal to the first, so key 5 ticks both rows and a tap
    // on one unticks both.
    const Value items = Value::array({same, same.deepMutableCopy(), classes().at(0)});
    embed(PickerViewController::initWithItems(items, "UserGroupID", "Name", Value::array({Value(5)}), true));
    EXPECT_EQ(listener->last.count(), 2u);
    EXPECT_EQ(accessory(0), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(accessory(1), TableViewCellAccessoryType::Checkmark);
    tapRow(0);
    EXPECT_EQ(listener->last.count(), 0u);
}

TEST_F(SelectionListTest, PanelIsDimmedAndDoesNotCloseItself) {
    embed(PickerViewController::initWithItems(classes(), "UserGroupID", "Name", Value::array(), true));
    // Black at 0.1 alpha dims what lies behind the panel.
    EXPECT_EQ(picker->view()->backgroundColor(), platform::ui::Color::fromWhite(0.0, 0.1));
    ASSERT_TRUE(picker->tapGestureRecognizer());
    // The tap recognizer exists but is disabled, so a tap on the panel does not close it; calling
    // handlerTap directly still hides the view.
    EXPECT_FALSE(picker->tapGestureRecognizer()->isEnabled());
    auto cell = picker->tableView()->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "一年级二班");
    EXPECT_DOUBLE_EQ(cell->textLabel()->font().pointSize(), 14);
    EXPECT_EQ(cell->reuseIdentifier(), PickerViewController::kCellIdentifier);
    picker->handlerTap();
    EXPECT_TRUE(picker->view()->isHidden());
}

}  // namespace
