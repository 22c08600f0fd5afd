#pragma once
// A list of records with check marks from which the user picks one row or
// several; the delegate hears the picked records after every change (and once
// when the view loads). Screens embed the view as a dimmed panel that they show
// and hide themselves: create, set the delegate, read view() (which reports the
// initial selection), set its frame, add it, then toggle hidden.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class TapGestureRecognizer;
}

namespace ui {

class PickerViewController;

class PickerViewControllerDelegate {
public:
    virtual ~PickerViewControllerDelegate() = default;
    // `selectedItems` is the picker's own live list, not a copy.
    virtual void pickerViewController(PickerViewController& picker, const platform::Value& selectedItems) = 0;
};

class PickerViewController : public platform::ui::ViewController,
                             public platform::ui::TableViewDataSource,
                             public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kNibName = "PickerViewController";
    static constexpr const char* kCellIdentifier = "TableViewCellIdentifier";
    static constexpr double kRowHeight = 44;

    // The designated initialiser. Records whose identifier (under keyName, a
    // number or a numeric text) equals a key by integer value start selected, in
    // the keys' order. nullptr when single selection is asked with two or more keys.
    static std::shared_ptr<PickerViewController> initWithItems(const platform::Value& items, std::string keyName,
                                                               std::string valueName,
                                                               const platform::Value& selectedKeys,
                                                               bool allowsMultipleSelection);
    // The same from selected records: their identifiers become the keys. A record
    // without an identifier cannot be matched and is skipped.
    static std::shared_ptr<PickerViewController> initWithItemsAndSelectedItems(const platform::Value& items,
                                                                               std::string keyName,
                                                                               std::string valueName,
                                                                               const platform::Value& selectedItems,
                                                                               bool allowsMultipleSelection);

    PickerViewController();
    ~PickerViewController() override;

    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(std::weak_ptr<platform::ui::TableView> t) { tableView_ = std::move(t); }
    std::shared_ptr<PickerViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PickerViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer() const {
        return tapGestureRecognizer_;
    }
    void setTapGestureRecognizer(std::shared_ptr<platform::ui::TapGestureRecognizer> g) {
        tapGestureRecognizer_ = std::move(g);
    }

    const platform::Value& items() const { return items_; }
    void setItems(platform::Value items) { items_ = std::move(items); }
    const std::string& keyName() const { return keyName_; }
    void setKeyName(std::string k) { keyName_ = std::move(k); }
    const std::string& valueName() const { return valueName_; }
    void setValueName(std::string v) { valueName_ = std::move(v); }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool m) { allowsMultipleSelection_ = m; }
    const std::shared_ptr<platform::ui::TableViewCell>& singleSelectedCell() const { return singleSelectedCell_; }
    const platform::Value& selectedItems() const { return selectedItems_; }

    // 44-point rows plus 16 points.
    double getContentHeight() const;
    // Hides the view.
    void handlerTap();
    // Tells the delegate the selection.
    void callback();

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView&,
                                                                       platform::ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;

    void viewDidLoad() override;
    const char* className() const override { return "PickerViewController"; }

    // Registers the interface file (done by the constructor when absent).
    static void registerInterfaceFile();

private:
    std::weak_ptr<platform::ui::TableView> tableView_;
    std::weak_ptr<PickerViewControllerDelegate> delegate_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tapGestureRecognizer_;
    platform::Value items_ = platform::Value::array(false);
    std::string keyName_;
    std::string valueName_;
    bool allowsMultipleSelection_ = false;
    std::shared_ptr<platform::ui::TableViewCell> singleSelectedCell_;
    platform::Value selectedItems_ = platform::Value::array();
};

// A record identifier's integer value as the platform reads it from a number or a
// text (leading spaces, a sign, then digits; anything else 0).
long long pickerIntegerValue(const platform::Value& v);

}  // namespace ui
