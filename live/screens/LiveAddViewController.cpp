/*
 * A form for creating or editing one broadcast, in a grouped table with one row per label in
 * kLabels. Each appearance runs initInfo. initInfo builds the class picker once, fetches the live
 * types until a fetch succeeds, and seeds the two switch states once from the record in edit mode.
 * Row taps open time views, toggle overlay pickers or open the image sheet. Their callbacks write
 * into the controller's fields and reload the table, which rebuilds every row from those fields.
 * actionOK runs check(), then posts every field plus an optional JPEG cover as a multipart form to
 * Add or Edit. On success it hands the returned Live to the delegate and pops the screen.
 */
#include "live/screens/LiveAddViewController.h"

#include <algorithm>

#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "core/TextUtils.h"
#include "live/LiveRecord.h"
#include "live/LiveRequests.h"
#include "platform/foundation/Clock.h"
#include "platform/http/Http.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "ui/HeadImage.h"
#include "ui/ProgressHud.h"
#include "ui/UIImageHelper.h"
#include "ui/ViewCategories.h"

namespace live {

using platform::Value;
namespace pui = platform::ui;
using platform::media::Image;

namespace {

constexpr double kMessageShown = 1;
// The text shown when a row is tapped that edit mode does not allow to change.
constexpr const char* kFixed = "不能修改当前参数";
// Indexed by row number. Rows 5 and 6 are the two switch rows, and row 7 is the cover picture.
const char* const kLabels[] = {"直播标题", "开始时间",       "结束时间",           "班级",
                               "直播类型", "分享到\"发现\"", "允许分享到QQ和微信", "直播图片"};

// The time rows show at most the first 16 characters of the time text, through app::cutCharacters.
std::string first16(const std::string& text) { return app::cutCharacters(text, 16); }

}  // namespace

// ---- Row cell ---------------------------------------------------------------------

FindBBTableViewCell::FindBBTableViewCell() : TableViewCell(pui::TableViewCellStyle::Default, kNibName) {
    // The title label, the text field and the small image are all added to contentView. Their
    // frames are set only in layoutSubviews.
    lblTitile_ = pui::Label::create();
    lblTitile_->setFont(pui::Font::systemFont(16));
    contentView()->addSubview(lblTitile_);
    tfContent_ = pui::TextField::create();
    tfContent_->setFont(pui::Font::systemFont(15));
    tfContent_->setTextAlignment(pui::TextAlignment::Right);
    contentView()->addSubview(tfContent_);
    smallIV_ = pui::ImageView::create();
    // Aspect-fill with clipping fills the image frame without spilling outside it.
    smallIV_->setContentMode(pui::ContentMode::ScaleAspectFill);
    smallIV_->setClipsToBounds(true);
    contentView()->addSubview(smallIV_);
    textLabel()->setFont(pui::Font::systemFont(16));
    // With no highlight, a tapped row shows no selected state; didSelectRowAtIndexPath still
    // receives the tap and deselects the row itself.
    setSelectionStyle(pui::TableViewCellSelectionStyle::None);
}

void FindBBTableViewCell::registerInterfaceFile() {
    // Registers a factory under kNibName, so getCellWithNibName can produce this cell type without
    // a real interface file.
    pui::InterfaceFiles::registerNib(
        kNibName, [](pui::Responder*) { return std::vector<pui::ViewRef>{std::make_shared<FindBBTableViewCell>()}; });
}

void FindBBTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const platform::Size s = contentView()->bounds().size;
    // The title takes x 15 to 125 and the text field starts at x 110. An editable field keeps a
    // 16-point right margin, a disabled one 8. For a 320-wide content view that gives 194 or 202
    // points. std::max keeps widths from going negative in a very narrow cell.
    lblTitile_->setFrame({15, 0, 110, s.height});
    if (tfContent_->isEnabled())
        tfContent_->setFrame({110, 7, std::max(0.0, s.width - 110 - 16), s.height - 14});
    else
        tfContent_->setFrame({110, 7, std::max(0.0, s.width - 110 - 8), s.height - 14});
    // The cover image is 120 points wide, 8 from the right and inset 10 at top and bottom. On the
    // 100-point row 7 it is 80 high.
    smallIV_->setFrame({s.width - 8 - 120, 10, 120, std::max(0.0, s.height - 20)});
}

// A read-only text row. Cells are reused across rows, so it also undoes any image state left from
// row 7 and any editable state left from row 0.
void FindBBTableViewCell::setCellTitle(const std::string& title, const std::string& content,
                                       const std::string& placeholder) {
    lblTitile_->setText(title);
    tfContent_->setHidden(false);
    tfContent_->setText(content);
    tfContent_->setPlaceholder(placeholder);
    // Only the title takes input: a tap elsewhere must reach the row.
    tfContent_->setEnabled(false);
    tfContent_->setUserInteractionEnabled(false);
    smallIV_->setHidden(true);
    setAccessoryType(pui::TableViewCellAccessoryType::DisclosureIndicator);
    setNeedsLayout();
}

void FindBBTableViewCell::setCellTitleEx(const std::string& title, const std::string& content,
                                         const std::string& placeholder) {
    // Runs the read-only setup first, then reverses its accessory and its disabled input, so the
    // title row gets an editable field with a Done key.
    setCellTitle(title, content, placeholder);
    setAccessoryType(pui::TableViewCellAccessoryType::None);
    tfContent_->setEnabled(true);
    tfContent_->setUserInteractionEnabled(true);
    tfContent_->setReturnKeyType(pui::ReturnKeyType::Done);
    setNeedsLayout();
}

// The image row hides the text field, so a reused cell shows no leftover text beside the picture.
void FindBBTableViewCell::setCellTitle(const std::string& title, const Image& smallImage) {
    lblTitile_->setText(title);
    smallIV_->setHidden(false);
    smallIV_->setImage(smallImage);
    tfContent_->setHidden(true);
    setAccessoryType(pui::TableViewCellAccessoryType::DisclosureIndicator);
    setNeedsLayout();
}

void FindBBTableViewCell::setCellTitleSmallImageName(const std::string& title, const std::string& imageName) {
    // An empty name gives a null Image, so the row shows an empty image frame. coverRow uses this
    // while the cover is downloading.
    setCellTitle(title, imageName.empty() ? Image() : Image::named(imageName));
}

// ---- The form ------------------------------------------------------------------------

LiveAddViewController::LiveAddViewController() : classList_(Value::array()) {}
LiveAddViewController::~LiveAddViewController() = default;

void LiveAddViewController::registerInterfaceFile() { FindBBTableViewCell::registerInterfaceFile(); }

void LiveAddViewController::loadView() {
    // Both cell types are registered here if missing, so the table can dequeue them even when
    // registerInterfaceFile was never called.
    if (!pui::InterfaceFiles::hasNib(FindBBTableViewCell::kNibName)) FindBBTableViewCell::registerInterfaceFile();
    if (!pui::InterfaceFiles::hasNib(::ui::StatusTableViewCell::kNibName))
        ::ui::StatusTableViewCell::registerInterfaceFile();
    // The 320×568 root size holds only until the view is placed. The table follows its size
    // through its autoresizing mask.
    auto root = pui::View::create({0, 0, 320, 568});
    root->setBackgroundColor(pui::Color::rgb255(239, 239, 244));
    tableView_ = pui::TableView::create(root->bounds(), pui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    root->addSubview(tableView_);
    setView(root);
}

void LiveAddViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(isEditMode() ? "编辑直播" : "创建直播");
    // The button, the data source, the delegate and the tap all refer to the controller weakly. A
    // tap after the controller is gone does nothing.
    std::weak_ptr<LiveAddViewController> weak = weakSelf<LiveAddViewController>();
    navigationItem().setRightBarButtonItem(
        pui::BarButtonItem::withTitle("确定", pui::BarButtonItemStyle::Plain, [weak](pui::BarButtonItem&) {
            if (auto s = weak.lock()) s->actionOK();
        }));
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    // The tap sits on the table's background view, so it fires only on empty table area. It closes
    // the class and type pickers but not the time views.
    tap_ = pui::TapGestureRecognizer::create([weak](pui::GestureRecognizer&) {
        if (auto s = weak.lock()) s->hidePickers();
    });
    auto background = pui::View::create(tableView_->bounds());
    background->addGestureRecognizer(tap_);
    tableView_->setBackgroundView(background);
    ::ui::setExtraCellLineHidden(*tableView_, true);
    // The overlay is created only once the view has loaded. showMessage and every request depend
    // on hud_ being set.
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, true);
}

void LiveAddViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // initInfo runs on every appearance, for example after returning from the image sheet. Its
    // guards limit the repeated work to a reload.
    initInfo();
}

void LiveAddViewController::showMessage(const std::string& text) { hud_->showMsgThenHide(text, kMessageShown); }

void LiveAddViewController::initInfo() {
    std::weak_ptr<LiveAddViewController> weak = weakSelf<LiveAddViewController>();
    const Value& session = app::SharedManager::manager().values();
    // The class picker is built only once. If initWithItems returns null, the next appearance
    // tries again, and until then row 3 taps do nothing.
    if (!classPicker_) {
        classList_ = Value::array();
        if (isEditMode()) {
            // In edit mode the selected classes start as the record's UserGroups entries that are
            // dictionaries. Their IDs preselect them in the picker.
            const Value groups = app::arrayForKey(item_, "UserGroups");
            for (std::size_t i = 0; i < groups.count(); ++i)
                if (groups.at(i).isDictionary()) classList_.append(groups.at(i));
        }
        classPicker_ = ::ui::PickerViewController::initWithItems(
            app::arrayForKey(session, "ManageUserGroups"), "UserGroupID", "Name", extractClassIDListForPicker(), true);
        if (classPicker_) {
            classPicker_->setDelegate(weak);
            auto v = classPicker_->view();
            // The picker is 178 points high at y 186 and starts hidden. Row 3 toggles it, and the
            // background tap or taps on other rows hide it.
            v->setFrame({0, 186, view()->bounds().size.width, 178});
            v->setHidden(true);
            view()->addSubview(v);
        }
    }
    // liveTypeListUsable_ becomes an array only after a successful fetch, so each appearance
    // retries a failed fetch. liveType_ is reset to the record's type on each try.
    if (!liveTypeListUsable_.isArray()) {
        liveType_ = isEditMode() && item_.get("LiveType").isDictionary() ? item_.get("LiveType") : Value();
        getLiveTypeList();
    }
    // The switch values are seeded once, so toggles survive later appearances. A new broadcast
    // starts with group share "false" and public share "true". An edit reads IsShared and
    // IsPublicShareEnable.
    if (!isInited_) {
        isInited_ = true;
        isGroupShare_ = isEditMode() && app::boolForKey(item_, "IsShared") ? "true" : "false";
        isPublicShareEnable_ = !isEditMode() || app::boolForKey(item_, "IsPublicShareEnable") ? "true" : "false";
    }
    tableView_->reloadData();
}

bool LiveAddViewController::replySucceeded(const Value& reply, bool& busy) {
    // The caller's busy flag clears on every outcome, so the action can run again after a failure
    // as well as a success.
    busy = false;
    auto outcome = app::ServerReply::handle(reply);
    if (outcome.kind == app::ServerReply::Kind::SignedOut) {
        // A signed-out reply only hides the overlay; no message is shown here.
        hud_->hideMsg(false);
        return false;
    }
    if (outcome.kind == app::ServerReply::Kind::Failure) {
        showMessage(outcome.message);
        return false;
    }
    // On true the overlay is left as it was, and the caller hides it.
    return true;
}

void LiveAddViewController::getLiveTypeList() {
    // isGettingTypes_ stops a second fetch while one is running. It is cleared by replySucceeded
    // or by the failure path.
    if (isGettingTypes_) return;
    isGettingTypes_ = true;
    hud_->showIndeterminate();
    std::weak_ptr<LiveAddViewController> weak = weakSelf<LiveAddViewController>();
    auto failed = [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->isGettingTypes_ = false;
        s->showMessage("获取直播类型失败.");
    };
    liveGet(
        "LiveApi/Device/GetLiveTypeList", credentialFields(), kTypeListTimeout,
        [weak, failed](const Value& reply) {
            auto s = weak.lock();
            if (!s) return;
            // A reply that is not a dictionary counts as a failed request: the flag clears and the
            // failure text shows.
            if (!reply.isDictionary()) return failed();
            if (!s->replySucceeded(reply, s->isGettingTypes_)) return;
            Value types = Value::array();
            const Value listed = reply.get("LiveTypes");
            // Only dictionary entries of LiveTypes are kept. A missing or non-array LiveTypes
            // gives an empty list, which still counts as loaded.
            for (std::size_t i = 0; listed.isArray() && i < listed.count(); ++i)
                if (listed.at(i).isDictionary()) types.append(listed.at(i));
            s->liveTypeListUsable_ = types;
            Value keys = Value::array();
            // In edit mode the record's LiveTypeID preselects the type. The final false argument
            // builds the type picker, whose callback keeps only the first selection.
            if (s->isEditMode()) keys.append(Value(app::unsignedIntegerForKey(s->item_.get("LiveType"), "LiveTypeID")));
            s->liveTypePicker_ = ::ui::PickerViewController::initWithItems(types, "LiveTypeID", "Name", keys, false);
            if (s->liveTypePicker_) {
                s->liveTypePicker_->setDelegate(std::weak_ptr<::ui::PickerViewControllerDelegate>(s));
                auto v = s->liveTypePicker_->view();
                // The type picker sits at y 230, below the class picker's position, is 178 high
                // and starts hidden.
                v->setFrame({0, 230, s->view()->bounds().size.width, 178});
                v->setHidden(true);
                s->view()->addSubview(v);
            }
            s->hud_->hideMsg(false);
            // The reload lets row 4 show the type seeded from the record, now that the picker
            // exists.
            s->tableView_->reloadData();
        },
        [failed](const app::RequestError&) { failed(); });
}

// ---- Texts ---------------------------------------------------------------------------

std::string LiveAddViewController::extractClassNameList() const {
    // Classes of the record that this teacher does not manage still belong to
    // the broadcast: they are shown marked, and sent along.
    const Value managed = app::arrayForKey(app::SharedManager::manager().values(), "ManageUserGroups");
    // A group counts as managed when its UserGroupID, passed through pickerIntegerValue, equals
    // that of some entry in the session's ManageUserGroups.
    auto isManaged = [&managed](const Value& group) {
        for (std::size_t i = 0; i < managed.count(); ++i)
            if (::ui::pickerIntegerValue(managed.at(i).get("UserGroupID")) ==
                ::ui::pickerIntegerValue(group.get("UserGroupID")))
                return true;
        return false;
    };
    std::string text;
    for (std::size_t i = 0; i < classList_.count(); ++i) {
        const Value group = classList_.at(i);
        text += app::stringForKey(group, "Name");
        // Each name is followed by a space, the last one too. Names of classes the teacher does
        // not manage also carry kNotManaged.
        if (!isManaged(group)) text += kNotManaged;
        text += " ";
    }
    return text;
}

std::string LiveAddViewController::extractClassIDList() const {
    std::string text;
    for (std::size_t i = 0; i < classList_.count(); ++i) {
        // Commas go only between IDs: IDs 3 and 7 give "3,7", and an empty list gives "".
        if (!text.empty()) text += ",";
        text += app::stringForKey(classList_.at(i), "UserGroupID");
    }
    return text;
}

Value LiveAddViewController::extractClassIDListForPicker() const {
    Value ids = Value::array();
    // The raw UserGroupID values, unconverted, are the preselection keys the class picker is built
    // with.
    for (std::size_t i = 0; i < classList_.count(); ++i) ids.append(classList_.at(i).get("UserGroupID"));
    return ids;
}

std::string LiveAddViewController::timeText(bool begin) const {
    const auto& picker = begin ? beginTimeView_ : endTimeView_;
    // Once a time view exists, its text is used even if the user never confirmed a date. Before
    // that, an edit shows the record's time and a new broadcast shows an empty string.
    if (picker) return picker->strDate();
    return isEditMode() ? app::stringForKey(item_, begin ? "BeginTime" : "EndTime") : std::string();
}

// ---- Table ---------------------------------------------------------------------------

std::optional<double> LiveAddViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    // Row 7 holds the 80-point cover image and gets 100 points; every other row gets 44.
    return ip.row == 7 ? 100.0 : 44.0;
}

std::shared_ptr<pui::TableViewCell> LiveAddViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                 pui::IndexPath ip) {
    const int row = ip.row;
    // Rows 5 and 6 are switch cells with tags 1 and 2. didValueChangedCallback uses the tag to
    // tell which value to change.
    if (row == 5 || row == 6) {
        auto cell = std::dynamic_pointer_cast<::ui::StatusTableViewCell>(
            ::ui::getCellWithNibName(table, ::ui::StatusTableViewCell::kNibName));
        // A dequeued cell of another type falls back to a plain empty cell, so the table always
        // receives a cell.
        if (!cell) return pui::TableViewCell::create(pui::TableViewCellStyle::Default, "Empty");
        const bool on = (row == 5 ? isGroupShare_ : isPublicShareEnable_) == "true";
        cell->setTitle(kLabels[row], "", on, row == 5 ? 1 : 2);
        cell->setDelegate(weakSelf<LiveAddViewController>());
        return cell;
    }
    auto cell =
        std::dynamic_pointer_cast<FindBBTableViewCell>(::ui::getCellWithNibName(table, FindBBTableViewCell::kNibName));
    if (!cell) return pui::TableViewCell::create(pui::TableViewCellStyle::Default, "Empty");
    switch (row) {
        case 0: {
            // The text comes from the previous title field when there is one, so typing survives a
            // reload. The new cell's field then becomes tfTitle_, which check() and actionOK read.
            const std::string title = tfTitle_ ? tfTitle_->text() : app::stringForKey(item_, "Title");
            cell->setCellTitleEx(kLabels[0], title, "请输入直播标题");
            tfTitle_ = cell->tfContent();
            break;
        }
        case 1:
            cell->setCellTitle(kLabels[1], first16(timeText(true)), "请选择开始时间");
            break;
        case 2:
            cell->setCellTitle(kLabels[2], first16(timeText(false)), "请选择结束时间");
            break;
        case 3:
            cell->setCellTitle(kLabels[3], extractClassNameList(), "请选择班级");
            break;
        case 4:
            cell->setCellTitle(kLabels[4], app::stringForKey(liveType_, "Name"), "请选择直播类型");
            break;
        default:
            // Row 7 and any higher row get the cover cell.
            coverRow(*cell);
            break;
    }
    return cell;
}

void LiveAddViewController::coverRow(FindBBTableViewCell& cell) {
    // A picked or already downloaded image takes precedence over everything else.
    if (liveImage_) {
        cell.setCellTitle(kLabels[7], *liveImage_);
        return;
    }
    // A placeholder is shown for a new broadcast, for a record without CoverURL, or after a
    // download returned no image.
    if (!isEditMode() || coverLoadFailed_ || app::stringForKey(item_, "CoverURL").empty()) {
        cell.setCellTitle(kLabels[7], "", "请选择直播图片");
        return;
    }
    cell.setCellTitleSmallImageName(kLabels[7], "");
    // Reloads during the download reach here again. coverLoading_ makes sure only one download
    // starts.
    if (coverLoading_) return;
    coverLoading_ = true;
    std::weak_ptr<LiveAddViewController> weak = weakSelf<LiveAddViewController>();
    ::ui::getImageWithURL(
        *cell.smallIV(), Value(coverAddress(item_)), "",
        [weak](const Image& image, const platform::Error&, ::ui::WebImageCacheType, const std::string&) {
            auto s = weak.lock();
            if (!s) return;
            s->coverLoading_ = false;
            // Both outcomes reload the table, so the next pass takes the image branch or the
            // placeholder branch and never starts another download.
            if (image.isNull())
                s->coverLoadFailed_ = true;
            else
                s->liveImage_ = image;
            s->tableView_->reloadData();
        });
}

void LiveAddViewController::hidePickers() {
    // Only the two overlay pickers are hidden; the time views stay as they are.
    if (classPicker_) classPicker_->view()->setHidden(true);
    if (liveTypePicker_) liveTypePicker_->view()->setHidden(true);
}

void LiveAddViewController::showTimeView(bool begin) {
    auto& picker = begin ? beginTimeView_ : endTimeView_;
    // The time view is created on first use, over the whole view. Its existence is what check()
    // takes as "a time was chosen" for a new broadcast.
    const bool made = !picker;
    if (made) {
        picker = ::ui::TimeView::initWithFrame(view()->bounds(), kTimeFormat, 2);
        picker->setDelegate(weakSelf<LiveAddViewController>());
        view()->addSubview(picker);
    }
    // The new-broadcast preset is wall time now plus kBeginPreset or kEndPreset seconds.
    const double now = platform::Clock::wallNow().seconds;
    if (!isEditMode()) {
        // A new broadcast: every tap presets the time again.
        picker->setDate(platform::Date{now + (begin ? kBeginPreset : kEndPreset)});
    } else if (made) {
        // An edit starts at the record's own time, not at now.
        if (auto date = app::CommonHelper::dateFromString(app::stringForKey(item_, begin ? "BeginTime" : "EndTime")))
            picker->setDate(*date);
    }
    // A reused time view is shown again as it was left. In edit mode a failed date parse leaves
    // the view's own starting date.
    picker->setHidden(false);
}

void LiveAddViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    // Ends editing to drop the keyboard from the title field before any picker appears.
    view()->endEditing(true);
    const int row = ip.row;
    // A tap on any other row closes an open class or type picker, so at most the tapped row's
    // picker stays open.
    if (classPicker_ && row != 3) classPicker_->view()->setHidden(true);
    if (liveTypePicker_ && row != 4) liveTypePicker_->view()->setHidden(true);
    switch (row) {
        case 1:
        case 2:
            // In edit mode the times can change only while the record's bLive is true.
            if (isEditMode() && !app::boolForKey(item_, "bLive"))
                showMessage(kFixed);
            else
                showTimeView(row == 1);
            break;
        case 3:
            if (isEditMode())
                showMessage(kFixed);
            else if (classPicker_)
                classPicker_->view()->setHidden(!classPicker_->view()->isHidden());
            break;
        case 4:
            if (liveTypePicker_) liveTypePicker_->view()->setHidden(!liveTypePicker_->view()->isHidden());
            break;
        case 7:
            // The sheet is created once and shown on each tap; didSelectedImagesCallback receives
            // the picked picture.
            if (!sheet_)
                sheet_ =
                    ::ui::ImageActionSheet::initWithTitle("选择直播图片", weakSelf<LiveAddViewController>().lock(), 1);
            if (sheet_) sheet_->showActionSheet();
            break;
        default:
            break;
    }
    // Without this, the tapped row would stay marked as selected.
    table.deselectRowAtIndexPath(ip, false);
}

// ---- Callbacks -------------------------------------------------------------------------

void LiveAddViewController::didSelDateCallback(::ui::TimeView&) { tableView_->reloadData(); }

void LiveAddViewController::didValueChangedCallback(pui::Switch& sender) {
    // Stored as the strings "true" and "false", the form in which actionOK sends them.
    const std::string value = sender.isOn() ? "true" : "false";
    // Tag 1 is row 5, the group share. Any other tag changes the public-share value.
    if (sender.tag() == 1)
        isGroupShare_ = value;
    else
        isPublicShareEnable_ = value;
}

void LiveAddViewController::didSelectedImagesCallback(const std::vector<Image>& images) {
    // Set even when no usable image came back. actionOK sends a cover only when this flag is set
    // and an image exists, so a cover downloaded in edit mode is never sent back.
    bUpdateImage_ = true;
    // A picture that did not decode is no cover.
    if (images.empty() || images.front().isNull())
        liveImage_.reset();
    else
        liveImage_ = images.front();
    tableView_->reloadData();
}

void LiveAddViewController::pickerViewController(::ui::PickerViewController& picker, const Value& selected) {
    // The two pickers are told apart by address. A callback from any other picker only reloads the
    // table.
    if (&picker == classPicker_.get()) {
        // An edit keeps the record's classes: they cannot change here.
        if (isEditMode()) return;
        classList_ = Value::array();
        for (std::size_t i = 0; i < selected.count(); ++i) classList_.append(selected.at(i));
    } else if (&picker == liveTypePicker_.get()) {
        // The type picker keeps the first selected entry; an empty selection clears the type.
        liveType_ = selected.count() > 0 ? selected.at(0) : Value();
    }
    tableView_->reloadData();
}

// ---- Sending ---------------------------------------------------------------------------

std::string LiveAddViewController::check() const {
    // Checks run in order and the first failure's text is returned; an empty string means the form
    // is complete. tfTitle_ exists only after row 0 was shown.
    if (!tfTitle_ || tfTitle_->text().empty()) return "请输入直播标题.";
    if (!isEditMode() && !beginTimeView_) return "请选择开始时间.";
    if (!isEditMode() && !endTimeView_) return "请选择结束时间.";
    // Times chosen on this screen are checked in both modes; an edit that
    // leaves them alone sends the record's own.
    if (beginTimeView_ || endTimeView_) {
        const auto begin = app::CommonHelper::dateFromString(timeText(true));
        const auto end = app::CommonHelper::dateFromString(timeText(false));
        // When either time fails to parse, d is 0 and the minimum-duration check rejects it. A
        // difference exactly equal to kMinimumDuration is also refused, because the test is <=.
        const double d = begin && end ? end->seconds - begin->seconds : 0;
        if (d > kMaximumDuration) return "直播时长请保持在4小时以内.";
        if (d <= kMinimumDuration) return "直播时长请设置为5分钟以上.";
    }
    // Every save needs an image in liveImage_. In edit mode that can be the downloaded cover, even
    // though it is not sent again.
    if (!liveImage_) return "请选择直播图片.";
    if (classList_.count() == 0) return "请选择班级.";
    if (!liveType_.isDictionary()) return "请选择直播类型.";
    return {};
}

void LiveAddViewController::actionOK() {
    // check() runs before the busy test, so an incomplete form still gets its message while a save
    // is in flight.
    if (const std::string failed = check(); !failed.empty()) {
        showMessage(failed);
        return;
    }
    if (isPublishing_) return;

    std::string cover;
    if (bUpdateImage_ && liveImage_) {
        // Only a newly picked image is sent. It is scaled to kCoverWidth and encoded as JPEG at
        // kCoverQuality, and a failed encoding stops the save with the image hint.
        const auto jpeg = ::ui::scaleToWidth(*liveImage_, kCoverWidth).jpegData(kCoverQuality);
        if (jpeg.empty()) {
            showMessage("请选择直播图片.");
            return;
        }
        cover.assign(jpeg.begin(), jpeg.end());
    }
    const bool edit = isEditMode();
    Value fields = credentialFields();
    // tfTitle_ is non-null here because check() already required it.
    fields.set("Title", Value(tfTitle_->text()));
    fields.set("BeginTime", Value(timeText(true)));
    fields.set("EndTime", Value(timeText(false)));
    fields.set("IsShared", Value(isGroupShare_));
    // LiveID is sent only in edit mode; a new broadcast gets its ID from the server's reply.
    if (edit) fields.set("LiveID", Value(app::stringForKey(item_, "LiveID")));
    fields.set("UserGroupIDs", Value(extractClassIDList()));
    fields.set("LiveTypeID", Value(app::stringForKey(liveType_, "LiveTypeID")));
    fields.set("IsPublicShareEnable", Value(isPublicShareEnable_));

    // isPublishing_ stays set until replySucceeded or the failure path clears it, which blocks a
    // second save in the meantime.
    isPublishing_ = true;
    hud_->showIndeterminate();
    std::weak_ptr<LiveAddViewController> weak = weakSelf<LiveAddViewController>();
    auto failed = [weak, edit] {
        auto s = weak.lock();
        if (!s) return;
        s->isPublishing_ = false;
        s->showMessage(edit ? "编辑创建失败." : "直播创建失败.");
    };
    app::CommonHelper::postData(
        liveAddress(edit ? "LiveApi/Device/Edit" : "LiveApi/Device/Add"), fields, kSaveTimeout,
        [cover](platform::http::MultipartBody& form) {
            // The form gets a part named "live" only when a new cover was encoded; without one,
            // only the text fields are posted.
            if (!cover.empty()) form.addData("live", "live.jpg", "image/jpg", cover);
        },
        [weak, edit, failed](const Value& reply) {
            auto s = weak.lock();
            if (!s) return;
            if (!reply.isDictionary()) return failed();
            if (!s->replySucceeded(reply, s->isPublishing_)) return;
            s->hud_->hideMsg(false);
            const Value live = reply.get("Live");
            // The delegate is held weakly. If it is gone, the screen still pops, but nobody
            // receives the returned Live.
            if (auto d = s->delegate_.lock()) {
                if (edit)
                    d->didEditSuccessedCallback(live);
                else
                    d->didAddSuccessedCallback(live);
            }
            if (auto nav = s->navigationController()) nav->popViewControllerAnimated(true);
        },
        [failed](const app::RequestError&) { failed(); });
}

}  // namespace live
