#pragma once
// "创建直播" / "编辑直播": a teacher's form for a new broadcast (no item) or one of
// their own (the record). Eight rows: title, begin, end, classes, type, the two
// share switches and the cover; "确定" checks them in a fixed order and sends
// the broadcast as multipart to LiveApi/Device/Add or Edit, hands the server's
// record to the delegate and closes.
//
// An edit starts its pickers at the record's own times and runs the same time
// checks as a new broadcast, so an end before the begin is never sent. Classes
// of the record that the teacher does not manage are shown as such ("（非管理）")
// and sent along unchanged, not silently dropped.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "ui/ImageActionSheet.h"
#include "ui/PickerViewController.h"
#include "ui/StatusTableViewCell.h"
#include "ui/TimeView.h"

namespace platform::ui {
class ImageView;
class Label;
class TapGestureRecognizer;
class TextField;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace live {

class LiveAddViewControllerDelegate {
public:
    virtual ~LiveAddViewControllerDelegate() = default;
    virtual void didAddSuccessedCallback(const platform::Value& record) {}
    virtual void didEditSuccessedCallback(const platform::Value& record) {}
};

// A row of the form: a title, a read-only text (or the editable title field)
// and a small picture.
class FindBBTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kNibName = "FindBBTableViewCell";
    FindBBTableViewCell();
    static void registerInterfaceFile();

    const std::shared_ptr<platform::ui::Label>& lblTitile() const { return lblTitile_; }
    const std::shared_ptr<platform::ui::TextField>& tfContent() const { return tfContent_; }
    const std::shared_ptr<platform::ui::ImageView>& smallIV() const { return smallIV_; }

    void setCellTitle(const std::string& title, const std::string& content, const std::string& placeholder);
    void setCellTitleEx(const std::string& title, const std::string& content, const std::string& placeholder);
    void setCellTitle(const std::string& title, const platform::media::Image& smallImage);
    void setCellTitleSmallImageName(const std::string& title, const std::string& imageName);

    void layoutSubviews() override;
    const char* className() const override { return "FindBBTableViewCell"; }

private:
    std::shared_ptr<platform::ui::Label> lblTitile_;
    std::shared_ptr<platform::ui::TextField> tfContent_;
    std::shared_ptr<platform::ui::ImageView> smallIV_;
};

class LiveAddViewController : public platform::ui::ViewController,
                              public platform::ui::TableViewDataSource,
                              public platform::ui::TableViewDelegate,
                              public ::ui::TimeViewDelegate,
                              public ::ui::StatusTableViewCellDelegate,
                              public ::ui::ImageActionSheetDelegate,
                              public ::ui::PickerViewControllerDelegate {
public:
    static constexpr const char* kNibName = "LiveAddViewController";
    static constexpr double kMinimumDuration = 300;
    static constexpr double kMaximumDuration = 14400;
    static constexpr double kBeginPreset = 30;
    static constexpr double kEndPreset = 390;
    static constexpr double kCoverWidth = 640;
    static constexpr double kCoverQuality = 0.8;
    static constexpr double kTypeListTimeout = 10;
    static constexpr double kSaveTimeout = 60;
    static constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss";
    static constexpr const char* kNotManaged = "（非管理）";

    LiveAddViewController();
    ~LiveAddViewController() override;
    static std::shared_ptr<LiveAddViewController> create() { return std::make_shared<LiveAddViewController>(); }

    const platform::Value& item() const { return item_; }
    void setItem(platform::Value item) { item_ = std::move(item); }
    bool isEditMode() const { return item_.isDictionary(); }
    std::shared_ptr<LiveAddViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LiveAddViewControllerDelegate> d) { delegate_ = std::move(d); }

    // ---- State (tests read it).
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::TextField>& tfTitle() const { return tfTitle_; }
    const std::shared_ptr<::ui::TimeView>& beginTimeView() const { return beginTimeView_; }
    const std::shared_ptr<::ui::TimeView>& endTimeView() const { return endTimeView_; }
    const platform::Value& classList() const { return classList_; }
    const platform::Value& liveType() const { return liveType_; }
    const platform::Value& liveTypeListUsable() const { return liveTypeListUsable_; }
    const std::string& isGroupShare() const { return isGroupShare_; }
    const std::string& isPublicShareEnable() const { return isPublicShareEnable_; }
    const std::optional<platform::media::Image>& liveImage() const { return liveImage_; }
    bool bUpdateImage() const { return bUpdateImage_; }
    bool isPublishing() const { return isPublishing_; }
    const std::shared_ptr<::ui::PickerViewController>& classPicker() const { return classPicker_; }
    const std::shared_ptr<::ui::PickerViewController>& liveTypePicker() const { return liveTypePicker_; }
    const std::shared_ptr<::ui::ImageActionSheet>& sheet() const { return sheet_; }

    // ---- Operations.
    void actionOK();
    void initInfo();
    void getLiveTypeList();
    void showTimeView(bool begin);
    std::string extractClassNameList() const;
    std::string extractClassIDList() const;
    platform::Value extractClassIDListForPicker() const;
    // The first failing check's text, "" when the form may be sent.
    std::string check() const;

    // ---- Callbacks.
    void didSelDateCallback(::ui::TimeView& timeView) override;
    void didValueChangedCallback(platform::ui::Switch& sender) override;
    void didSelectedImagesCallback(const std::vector<platform::media::Image>& images) override;
    void pickerViewController(::ui::PickerViewController& picker, const platform::Value& selectedItems) override;

    // ---- Table.
    int numberOfRowsInSection(platform::ui::TableView&, int) override { return 8; }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath ip) override;
    std::optional<double> heightForHeaderInSection(platform::ui::TableView&, int) override { return 10; }
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;
    void didDeselectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override { hidePickers(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    const char* className() const override { return "LiveAddViewController"; }
    static void registerInterfaceFile();

private:
    void hidePickers();
    void showMessage(const std::string& text);
    // A dictionary reply to the form's own request, `busy` cleared: true for a
    // 200; a sign-out only hides the spinner, a refusal shows its Message.
    bool replySucceeded(const platform::Value& reply, bool& busy);
    void coverRow(FindBBTableViewCell& cell);
    // The picker's text, else the record's; "" for a new broadcast without one.
    std::string timeText(bool begin) const;

    platform::Value item_;
    std::weak_ptr<LiveAddViewControllerDelegate> delegate_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::shared_ptr<platform::ui::TextField> tfTitle_;
    std::string titleText_;
    bool titleKnown_ = false;
    std::shared_ptr<::ui::TimeView> beginTimeView_, endTimeView_;
    platform::Value classList_;
    platform::Value liveType_;
    platform::Value liveTypeListUsable_;
    std::string isGroupShare_ = "false";
    std::string isPublicShareEnable_ = "true";
    std::optional<platform::media::Image> liveImage_;
    bool coverLoadFailed_ = false;
    bool coverLoading_ = false;
    bool bUpdateImage_ = false;
    bool isPublishing_ = false;
    bool isInited_ = false;
    bool isGettingTypes_ = false;
    std::shared_ptr<::ui::PickerViewController> classPicker_, liveTypePicker_;
    std::shared_ptr<::ui::ImageActionSheet> sheet_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
};

}  // namespace live
