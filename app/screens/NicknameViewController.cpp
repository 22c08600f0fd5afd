/*
 * The display name edit page: one table row hosts a text field filled with the current name, and
 * the Save button validates the name and sends it to ChangeDisplayName. A successful reply goes to
 * nicknameChanged, which updates the session Profile and its cache, drops the cached user record,
 * posts NicknameViewControllerNotification and pops the page. A refusal or a network error only
 * shows a message in the hud.
 */
#include "app/screens/NicknameViewController.h"

#include "app/screens/RequestTimeouts.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "core/UserService.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "ui/InsetsTextField.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace app {

using platform::Value;
namespace pui = platform::ui;

namespace {
constexpr const char* kFailed = "修改失败";
}

// sm_ refers to the process-wide manager; the session values are read and written through it.
NicknameViewController::NicknameViewController() : sm_(SharedManager::manager()) {}

NicknameViewController::~NicknameViewController() = default;

void NicknameViewController::viewDidLoad() {
    setTitle("改昵称");
    // The form starts below the navigation bar.
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    // The Save action, the text field delegate and the table's data source and delegate are all
    // given this weak reference rather than the page itself.
    std::weak_ptr<NicknameViewController> weak = weakSelf<NicknameViewController>();
    navigationItem().setRightBarButtonItem(pui::BarButtonItem::withTitle(
        "保存", pui::BarButtonItemStyle::Plain, platform::bindWeak(weak, &NicknameViewController::saveNickname)));

    textFiled_ = ::ui::InsetsTextField::create({0, 0, view()->bounds().size.width, 45});
    textFiled_->setPlaceholder("请输入昵称");
    // Starts from Profile.DisplayName in the session values.
    textFiled_->setText(stringForKey(dictionaryForKey(sm_.values(), "Profile"), "DisplayName"));
    textFiled_->setFont(pui::Font::systemFont(14));
    textFiled_->setClearButtonMode(pui::TextFieldViewMode::WhileEditing);
    textFiled_->setReturnKeyType(pui::ReturnKeyType::Done);
    textFiled_->setEnablesReturnKeyAutomatically(true);
    textFiled_->setDelegate(weak);

    const auto& v = view();
    tableView_ = pui::TableView::create({0, 0, v->bounds().size.width, v->bounds().size.height});
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    tableView_->setBackgroundColor(pui::Color::rgb255(240, 240, 240));
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    ::ui::setExtraCellLineHidden(*tableView_, true);
    v->setBackgroundColor(tableView_->backgroundColor());
    v->addSubview(tableView_);

    hud_ = ::ui::ProgressHud::initWithView(v, {}, false);
}

std::shared_ptr<pui::TableViewCell> NicknameViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                  pui::IndexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("NicknameCell");
    if (!cell) {
        cell = pui::TableViewCell::create(pui::TableViewCellStyle::Default, "NicknameCell");
        cell->setSelectionStyle(pui::TableViewCellSelectionStyle::None);
    }
    // There is only one text field. It is taken out of any earlier cell before it goes into the
    // one returned, and it is sized to the table's current width.
    textFiled_->removeFromSuperview();
    textFiled_->setFrame({0, 0, table.bounds().size.width, 45});
    cell->contentView()->addSubview(textFiled_);
    // The keyboard opens with the page.
    textFiled_->becomeFirstResponder();
    return cell;
}

bool NicknameViewController::textFieldShouldReturn(pui::TextField& field) {
    // Done closes the keyboard; returning true lets the field go on with its default handling.
    if (field.returnKeyType() == pui::ReturnKeyType::Done) field.resignFirstResponder();
    return true;
}

void NicknameViewController::saveNickname() {
    const std::string name = textFiled_->text();
    // Length is counted in UTF-16 units, so "张三" is 2 and an emoji outside the BMP is 2. Accepted
    // names are 1 to 10 units long; 0 and 11 are both rejected before any request is made.
    const std::size_t length = platform::text::utf16Length(name);
    if (length == 0 || length > std::size_t(kMaxLength)) {
        hud_->showMsgThenHide1("请准确输入昵称(1-10位)");
        return;
    }
    hud_->showIndeterminate();
    // The name travels escaped as a query component: "&" or Chinese arrive as typed.
    const Value parameters = Value::dictionary({{"ValidationUsername", sm_.values().get("ValidationUsername")},
                                                {"ValidationPassword", sm_.values().get("ValidationPassword")},
                                                {"NewDisplayName", Value(name)}});
    // Both callbacks capture this handle so that they can reach hud_ and the text field when the
    // request finishes.
    auto screen = self<NicknameViewController>();
    CommonHelper::getJSON(
        AppServerAPIBase() + "/ChangeDisplayName", requestTimeout(kRequestTimeout), parameters,
        [screen, name](const Value& reply) {
            // This page keeps the user signed in on 10000: it shows the Message like any refusal.
            const ServerReply::Outcome outcome = ServerReply::classify(reply);
            // Only a Success outcome counts as a change; any other classification shows the
            // server's own Message.
            if (outcome.kind == ServerReply::Kind::Success)
                screen->nicknameChanged(name);
            else
                screen->hud_->showMsgThenHide(stringForKey(reply, "Message"));
        },
        [screen](const RequestError&) {
            // On a transport failure the keyboard is reopened so the user can try again.
            screen->hud_->showMsgThenHide(kFailed);
            screen->textFiled_->becomeFirstResponder();
        });
}

void NicknameViewController::nicknameChanged(const std::string& name) {
    hud_->showMsgThenHide("修改成功");
    Value profile = sm_.values().get("Profile");
    // A missing, non-dictionary or unchangeable Profile is replaced with a changeable one (a copy
    // of the old dictionary, or an empty one) and put under Profile before DisplayName is written
    // into it.
    if (!profile.isDictionary() || !profile.isChangeable()) {
        profile = profile.isDictionary() ? profile.mutableCopy() : Value::dictionary();
        sm_.values().set("Profile", profile);
    }
    profile.set("DisplayName", Value(name));
    // Writes the session cache so the new name outlasts this session.
    sm_.writeSessionCache();
    // Lookups of one's own id (one's messages in a room) would answer the old
    // name from the user records cached so far.
    UserService::forgetUserInfo(sm_, unsignedIntegerForKey(sm_.values(), "UserID"));
    platform::NotificationCenter::defaultCenter().post(NicknameViewControllerNotification, Value(name));
    // Pops only when the page sits in a navigation controller.
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace app
