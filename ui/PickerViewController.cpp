/*
 * Builds a checkmark list on a table and keeps the chosen records in selectedItems_. The
 * constructor first registers an interface-file builder, and that builder wires the table and tap
 * recogniser back to the owning picker. The initialisers turn selected keys into selected records
 * by comparing integer key values. cellForRowAtIndexPath draws the checkmarks from selectedItems_,
 * and didSelectRowAtIndexPath toggles records in and out of that list. In single mode, both
 * methods also track singleSelectedCell_ so the previous checkmark can be cleared. After each
 * toggle, and once in viewDidLoad, callback hands the live list to the delegate.
 */
#include "ui/PickerViewController.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "ui/ViewCategories.h"

namespace ui {

using platform::Value;
using platform::ui::IndexPath;
using platform::ui::TableView;
using platform::ui::TableViewCell;
using platform::ui::TableViewCellAccessoryType;

// A value that is neither a number, a bool nor a string (nil included) reads as 0, so it compares
// equal to a key of 0.
long long pickerIntegerValue(const Value& v) {
    if (v.isNumber() || v.isBool()) return v.int64Value();
    if (!v.isString()) return 0;
    return platform::strings::integerValue(v.string());
}

void PickerViewController::registerInterfaceFile() {
    // The builder runs with the owning responder. It sizes the root to the main screen and lets
    // the table grow with it. The tap recogniser goes on the root, so taps on the rows also reach
    // it.
    platform::ui::InterfaceFiles::registerNib(kNibName, [](platform::ui::Responder* owner) {
        auto root = platform::ui::View::create(platform::ui::Screen::main().bounds());
        root->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth | platform::ui::AutoresizingFlexibleHeight);
        auto table = TableView::create(root->bounds());
        table->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth | platform::ui::AutoresizingFlexibleHeight);
        table->setRowHeight(kRowHeight);
        root->addSubview(table);
        auto tap = platform::ui::TapGestureRecognizer::create();
        root->addGestureRecognizer(tap);
        if (auto* picker = dynamic_cast<PickerViewController*>(owner)) {
            // shared_from_this needs the picker to already be held by a shared_ptr, as
            // initWithItems does with make_shared. The table and the tap target keep only weak
            // references, so they never keep the picker alive.
            auto self = std::dynamic_pointer_cast<PickerViewController>(picker->shared_from_this());
            picker->setTableView(table);
            picker->setTapGestureRecognizer(tap);
            table->setDataSource(std::weak_ptr<platform::ui::TableViewDataSource>(self));
            table->setDelegate(std::weak_ptr<platform::ui::TableViewDelegate>(self));
            tap->addTarget(picker, platform::bindWeak(self, &PickerViewController::handlerTap));
        }
        return std::vector<platform::ui::ViewRef>{root};
    });
}

PickerViewController::PickerViewController() : ViewController(kNibName) {
    // The builder lives in a registry keyed by kNibName, so only the first picker constructed
    // registers it.
    if (!platform::ui::InterfaceFiles::hasNib(kNibName)) registerInterfaceFile();
}

PickerViewController::~PickerViewController() = default;

std::shared_ptr<PickerViewController> PickerViewController::initWithItems(const Value& items, std::string keyName,
                                                                          std::string valueName,
                                                                          const Value& selectedKeys,
                                                                          bool allowsMultipleSelection) {
    // The check happens before anything is built; for example, two keys with
    // allowsMultipleSelection false give nullptr.
    if (!allowsMultipleSelection && selectedKeys.count() >= 2) return nullptr;
    auto picker = std::make_shared<PickerViewController>();
    picker->items_ = items.isArray() ? items : Value::array(false);
    picker->allowsMultipleSelection_ = allowsMultipleSelection;
    picker->keyName_ = std::move(keyName);
    picker->valueName_ = std::move(valueName);
    picker->selectedItems_ = Value::array();
    // Every record whose key matches is appended. For example, items with ids 3 and 7 and keys
    // ["7", 3] give [record 7, record 3].
    for (std::size_t k = 0; k < selectedKeys.count(); ++k) {
        const long long key = pickerIntegerValue(selectedKeys.at(k));
        for (std::size_t i = 0; i < picker->items_.count(); ++i) {
            Value record = picker->items_.at(i);
            if (pickerIntegerValue(record.get(picker->keyName_)) == key) picker->selectedItems_.append(record);
        }
    }
    return picker;
}

std::shared_ptr<PickerViewController> PickerViewController::initWithItemsAndSelectedItems(
    const Value& items, std::string keyName, std::string valueName, const Value& selectedItems,
    bool allowsMultipleSelection) {
    // Records without an identifier are dropped here, but the count check below still uses the
    // full count.
    Value keys = Value::array();
    for (std::size_t i = 0; i < selectedItems.count(); ++i) {
        Value key = selectedItems.at(i).get(keyName);
        if (!key.isNil()) keys.append(key);
    }
    // Counted as given, so two records still refuse single selection.
    if (!allowsMultipleSelection && selectedItems.count() >= 2) return nullptr;
    return initWithItems(items, std::move(keyName), std::move(valueName), keys, allowsMultipleSelection);
}

double PickerViewController::getContentHeight() const {
    const std::size_t rows = items_.count();
    // For example, 5 rows give 5 × 44 + 16 = 236, and an empty list gives 16.
    return double(std::size_t(kRowHeight) * rows + 16);
}

void PickerViewController::handlerTap() {
    // This only hides the view. The selection stays as it is and the delegate is not told.
    if (auto v = viewIfLoaded()) v->setHidden(true);
}

void PickerViewController::callback() {
    // If the delegate has been released, the weak lock fails and nothing is sent.
    if (auto d = delegate()) d->pickerViewController(*this, selectedItems_);
}

int PickerViewController::numberOfRowsInSection(TableView&, int) { return int(items_.count()); }

// Font and selection style are set only when a cell is first created. Text and accessory are set
// on every call, because a reused cell still carries its previous row's state.
std::shared_ptr<TableViewCell> PickerViewController::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = TableViewCell::create(platform::ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->setSelectionStyle(platform::ui::TableViewCellSelectionStyle::Default);
        cell->textLabel()->setFont(platform::ui::Font::systemFont(14));
    }
    const Value record = items_.at(std::size_t(indexPath.row));
    cell->textLabel()->setText(record.get(valueName_).string());
    const auto& selected = selectedItems_.arrayRef()->items();
    // Membership is decided by comparing whole records with ==, not by key. In single mode, the
    // cell that shows the checkmark is remembered so a later tap can clear it.
    if (std::find(selected.begin(), selected.end(), record) != selected.end()) {
        cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        if (!allowsMultipleSelection_) singleSelectedCell_ = cell;
    } else {
        cell->setAccessoryType(TableViewCellAccessoryType::None);
    }
    return cell;
}

void PickerViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    auto cell = table.cellForRowAtIndexPath(indexPath);
    const Value record = items_.at(std::size_t(indexPath.row));
    auto& selected = selectedItems_.arrayRef()->mutableItems();
    // Whether the row counts as selected is read from the visible cell's accessory, not from
    // selectedItems_. Without a cell, the row is treated as unselected.
    if (cell && cell->accessoryType() != TableViewCellAccessoryType::None) {
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        // Every record equal to this one is removed, which can leave the list empty.
        selected.erase(std::remove(selected.begin(), selected.end(), record), selected.end());
    } else {
        if (cell) cell->setAccessoryType(TableViewCellAccessoryType::Checkmark);
        // Single mode clears the previous cell's checkmark and empties the list, so only this
        // record remains.
        if (!allowsMultipleSelection_) {
            if (singleSelectedCell_ && singleSelectedCell_ != cell)
                singleSelectedCell_->setAccessoryType(TableViewCellAccessoryType::None);
            singleSelectedCell_ = cell;
            selected.clear();
        }
        selected.push_back(record);
    }
    // The highlight is removed at once; the checkmark alone shows the selection.
    table.deselectRowAtIndexPath(indexPath, true);
    callback();
}

void PickerViewController::viewDidLoad() {
    // Extra separator lines below the last row are hidden, and the backdrop is set to 10% black.
    // The tap recogniser starts disabled, so handlerTap fires only once something enables it.
    // callback then reports the initial selection.
    if (auto table = tableView()) setExtraCellLineHidden(*table, true);
    if (auto v = viewIfLoaded()) v->setBackgroundColor(platform::ui::Color::fromWhite(0.0, 0.1));
    if (tapGestureRecognizer_) tapGestureRecognizer_->setEnabled(false);
    callback();
}

}  // namespace ui
