/*
 * Runs the password-change form. The three secure fields are members that get placed into the rows
 * of a plain table, and the Save bar button starts savePassword. savePassword checks the input
 * locally in a fixed order; each refusal shows a message on the HUD and focuses the field at
 * fault, and only input that passes every check is posted to the server. The reply callback holds
 * the screen strongly until it runs. A success goes to passwordChanged, which writes the new
 * password to the session values, the session cache and, for a remembered account of the same
 * name, the keychain, then leaves the screen.
 */
#include "app/screens/PasswordViewController.h"

#include "app/screens/LoginUserListViewController.h"
#include "app/screens/RequestTimeouts.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "ui/InsetsTextField.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace app {

using platform::Value;
namespace pui = platform::ui;

namespace {

// Shown when the request itself fails, as opposed to a server reply that carries its own message.
constexpr const char* kFailed = "修改失败";

// Counts length in UTF-16 units, as utf16Length reports it, so a character outside the basic
// plane, such as most emoji, counts as two. "abcd" passes 4–20; "abc" does not.
bool lengthBetween(const std::string& text, std::size_t min, std::size_t max) {
    const std::size_t n = platform::text::utf16Length(text);
    return n >= min && n <= max;
}

// All three fields share this setup. The 320-wide frame is only a start, because
// cellForRowAtIndexPath resizes each field to the table's width. The tag matches the field's row
// (0, 1, 2).
std::shared_ptr<::ui::InsetsTextField> makeField(const std::string& placeholder, pui::ReturnKeyType returnKey,
                                                 int tag) {
    auto f = ::ui::InsetsTextField::create({0, 0, 320, 45});
    f->setPlaceholder(placeholder);
    f->setSecureTextEntry(true);
    f->setFont(pui::Font::systemFont(15));
    f->setClearButtonMode(pui::TextFieldViewMode::WhileEditing);
    f->setEnablesReturnKeyAutomatically(true);
    f->setReturnKeyType(returnKey);
    f->setTag(tag);
    return f;
}

}  // namespace

// sm_ is bound once here to the shared manager, whose values hold the signed-in username and
// password.
PasswordViewController::PasswordViewController() : sm_(SharedManager::manager()) {}

PasswordViewController::~PasswordViewController() = default;

void PasswordViewController::viewDidLoad() {
    setTitle("改密码");
    // The form starts below the navigation bar.
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    // The bar button, the field delegates, the table's data source and delegate, and the tap
    // recognizer all reach the screen only through this weak pointer.
    std::weak_ptr<PasswordViewController> weak = weakSelf<PasswordViewController>();
    navigationItem().setRightBarButtonItem(pui::BarButtonItem::withTitle(
        "保存", pui::BarButtonItemStyle::Plain, platform::bindWeak(weak, &PasswordViewController::savePassword)));

    curPassword_ = makeField("当前登录密码", pui::ReturnKeyType::Next, 0);
    newPassword_ = makeField("新的登录密码", pui::ReturnKeyType::Next, 1);
    newPasswordConfirm_ = makeField("确认新的密码", pui::ReturnKeyType::Done, 2);
    // Iterates over the members' addresses, so each field itself gets the delegate.
    for (auto* f : {&curPassword_, &newPassword_, &newPasswordConfirm_}) (*f)->setDelegate(weak);

    const auto& v = view();
    tableView_ = pui::TableView::create({0, 0, v->bounds().size.width, v->bounds().size.height});
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    tableView_->setBackgroundColor(pui::Color::rgb255(240, 240, 240));
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    ::ui::setExtraCellLineHidden(*tableView_, true);
    auto tap = pui::TapGestureRecognizer::create(platform::bindWeak(weak, &PasswordViewController::dismissKeyBoard));
    // Taps still reach the table and the fields; the recognizer only ends editing alongside them.
    tap->setCancelsTouchesInView(false);
    tableView_->addGestureRecognizer(tap);
    v->setBackgroundColor(tableView_->backgroundColor());
    v->addSubview(tableView_);

    // One HUD serves both the local refusals and the request's progress and result.
    hud_ = ::ui::ProgressHud::initWithView(v, {}, true);
}

// Requests a status-bar refresh, so preferredStatusBarStyle's light content applies when the
// screen shows.
void PasswordViewController::viewWillAppear(bool) { setNeedsStatusBarAppearanceUpdate(); }

std::shared_ptr<pui::TableViewCell> PasswordViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                  pui::IndexPath ip) {
    // All three rows share one reuse identifier; a row's content comes only from the field added
    // below.
    auto cell = table.dequeueReusableCellWithIdentifier("PasswordCell");
    if (!cell) {
        cell = pui::TableViewCell::create(pui::TableViewCellStyle::Default, "PasswordCell");
        cell->setSelectionStyle(pui::TableViewCellSelectionStyle::None);
    }
    // Row 0 is the current password, row 1 the new one, and any other row the confirmation.
    const std::shared_ptr<::ui::InsetsTextField>& field =
        ip.row == 0 ? curPassword_ : (ip.row == 1 ? newPassword_ : newPasswordConfirm_);
    // Detaching the field first keeps it in only one cell when rows are redrawn or cells are
    // reused.
    field->removeFromSuperview();
    field->setFrame({0, 0, table.bounds().size.width, 45});
    cell->contentView()->addSubview(field);
    return cell;
}

bool PasswordViewController::textFieldShouldReturn(pui::TextField& field) {
    // Only the confirmation field has the Done key, so it alone closes the keyboard; the other two
    // pass focus down one row. The method always returns true.
    if (field.returnKeyType() == pui::ReturnKeyType::Done)
        field.resignFirstResponder();
    else if (&field == curPassword_.get())
        newPassword_->becomeFirstResponder();
    else if (&field == newPassword_.get())
        newPasswordConfirm_->becomeFirstResponder();
    return true;
}

void PasswordViewController::dismissKeyBoard() { view()->endEditing(true); }

void PasswordViewController::savePassword() {
    const std::string current = curPassword_->text();
    const std::string fresh = newPassword_->text();
    const std::string confirm = newPasswordConfirm_->text();
    // Each refusal shows its message and focuses the field to correct. The lambda returns void, so
    // each check can return its call.
    auto refuse = [&](const char* message, const std::shared_ptr<::ui::InsetsTextField>& field) {
        hud_->showMsgThenHide1(message);
        field->becomeFirstResponder();
    };
    // Checks stop at the first failure, in this order: current length, current against the stored
    // session password, new length, confirm length, then equality. For example, a current password
    // of "abc" fails the first check, before the stored password is compared.
    if (!lengthBetween(current, 4, 20)) return refuse("请输入当前登录密码.(4-20位)", curPassword_);
    if (current != stringForKey(sm_.values(), "ValidationPassword")) {
        // A wrong current password is cleared, so the user retypes it in full.
        curPassword_->setText({});
        return refuse("当前密码错误，请重新输入", curPassword_);
    }
    if (!lengthBetween(fresh, 4, 20)) return refuse("请输入新的登录密码.(4-20位)", newPassword_);
    if (!lengthBetween(confirm, 4, 20)) return refuse("请输入确认新的密码.(4-20位)", newPasswordConfirm_);
    // On a mismatch, focus goes to the new password rather than to the confirmation.
    if (fresh != confirm) return refuse("两次输入的密码不一致.", newPassword_);

    hud_->showIndeterminate();
    // Each value travels escaped as a query component, so "&" or "#" in a
    // password cannot cut the query short.
    const Value parameters =
        Value::dictionary({{"ValidationUsername", Value(stringForKey(sm_.values(), "ValidationUsername"))},
                           {"ValidationPassword", sm_.values().get("ValidationPassword")},
                           {"NewPassword", Value(fresh)},
                           {"NewPasswordConfirm", Value(confirm)}});
    // A strong reference, so the screen lives until the reply arrives even if it has been popped;
    // fresh is copied into the callback.
    auto screen = self<PasswordViewController>();
    CommonHelper::getJSON(
        AppServerAPIBase() + "/ChangePassword", requestTimeout(kRequestTimeout), parameters,
        [screen, fresh](const Value& reply) {
            // A successful reply hands the new password to passwordChanged; a reply with a server
            // message shows that message.
            ServerReply::handle(
                reply, [&](const Value&) { screen->passwordChanged(fresh); },
                [&](const std::string& message) { screen->hud_->showMsgThenHide1(message); });
            // A reply classified as signed-out also hides the HUD at once, without animation.
            if (ServerReply::classify(reply).kind == ServerReply::Kind::SignedOut) screen->hud_->hide(false);
        },
        [screen](const RequestError&) { screen->hud_->showMsgThenHide1(kFailed); });
}

// Runs only after the server accepts the change. The session value is set before
// writeSessionCache, so the cache stores the new password.
void PasswordViewController::passwordChanged(const std::string& password) {
    hud_->showMsgThenHide1("修改成功");
    sm_.values().set("ValidationPassword", Value(password));
    // The cache write puts the new password into the keychain store.
    sm_.writeSessionCache();
    // A remembered account of this name signs in with the new password from now on.
    const std::string username = stringForKey(sm_.values(), "ValidationUsername");
    const Value remembered = platform::UserDefaults::standard().objectForKey(LoginUserListViewController::kUserListKey);
    for (std::size_t i = 0; i < remembered.count(); ++i) {
        // Only the first entry whose Username matches the signed-in name triggers the keychain
        // write. A name never remembered gets no keychain entry here.
        if (stringForKey(remembered.at(i), "Username") == username) {
            platform::keychain::setSecret(CommonHelper::kRememberedPasswordService, username, password);
            break;
        }
    }
    // Pops back only when the screen sits in a navigation controller.
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace app
