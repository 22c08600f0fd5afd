/*
 * Builds and drives the sign-in screen: a two-row box for name and password, a button that toggles
 * the embedded list of remembered accounts, the sign-in button, and two links that open
 * registration and password reset by segue. actionLogin checks the input and usreLogin posts
 * Api/Login. When the reply carries both a profile and a chat server, loginSucceeded remembers the
 * account through saveUserInfo, fills and caches the session, gives the push service an alias and
 * tags, and posts the sign-in notification. The child list controller is shared state:
 * saveUserInfo rewrites its stored list, and viewWillAppear fills the fields from its first
 * record.
 */
#include "app/screens/LoginViewController.h"

#include "app/screens/RequestTimeouts.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/NSStringValidatorRules.h"
#include "core/ProjectUtils.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/services/PushService.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StoryboardSegue.h"
#include "ui/ButtonHelper.h"
#include "ui/DrawnButtons.h"
#include "ui/ProgressHud.h"

namespace app {

using platform::Value;
namespace pui = platform::ui;

namespace {

// Shown by actionLogin when checkIfUsernameOrMobile rejects the name; no request is sent then.
constexpr const char* kNameFormMessage = "您输入的手机号码或用户名格式不正确.";
// Shown by getContacts when its request fails in transport.
constexpr const char* kContactsFailedMessage = "获取用户列表失败.";

// The drop-down list hangs below the input box, outside its bounds: touches there
// must still reach it.
class InputBoxView : public pui::View {
public:
    using View::View;
    // Answers true for a point inside the box's own bounds or inside any shown subview's frame.
    // Both are in the box's coordinates, so the open list, which hangs from y 44 to 184 in a box
    // 88 high, still gets its taps. A hidden list is skipped, so a closed list takes no touches
    // from the buttons below.
    bool pointInside(pui::Point p, const pui::Event* event) const override {
        if (View::pointInside(p, event)) return true;
        for (const auto& s : subviews())
            if (!s->isHidden() && s->frame().contains(p)) return true;
        return false;
    }
};

// Both input fields share this look; autocapitalization and autocorrection are off so names and
// passwords arrive exactly as typed.
std::shared_ptr<pui::TextField> makeField(pui::Rect frame, const std::string& placeholder) {
    auto f = pui::TextField::create(frame);
    f->setPlaceholder(placeholder);
    f->setFont(pui::Font::systemFont(15));
    f->setClearButtonMode(pui::TextFieldViewMode::WhileEditing);
    f->setAutocapitalizationType(pui::TextAutocapitalizationType::None);
    f->setAutocorrectionType(pui::TextAutocorrectionType::No);
    return f;
}

// A grey, centred caption for the left column of one 44-point row.
std::shared_ptr<pui::Label> makeCaption(pui::Rect frame, const std::string& text) {
    auto l = pui::Label::create(frame);
    l->setText(text);
    l->setFont(pui::Font::systemFont(14));
    l->setTextColor(pui::Color::darkGray());
    l->setTextAlignment(pui::TextAlignment::Center);
    return l;
}

// A plain text button with a dark title, used for the two links under the box.
std::shared_ptr<pui::Button> makeLink(pui::Rect frame, const std::string& title) {
    auto b = ::ui::HelperButton::create(frame);
    b->setTitle(title);
    b->setTitleColor(pui::Color::rgb255(48, 47, 52));
    b->setFont(pui::Font::systemFont(14));
    return b;
}

}  // namespace

// The list controller exists from construction, so viewDidLoad can embed it and saveUserInfo can
// reach it.
LoginViewController::LoginViewController() : userListViewController_(std::make_shared<LoginUserListViewController>()) {}

LoginViewController::~LoginViewController() = default;

// Portrait both ways; with shouldAutorotate true, the screen turns only between those two.
unsigned LoginViewController::supportedInterfaceOrientations() const {
    return pui::InterfaceOrientationMaskPortrait | pui::InterfaceOrientationMaskPortraitUpsideDown;
}

// Starts at 320 by 568; the flexible width and height let the view take the real size it is given.
void LoginViewController::loadView() {
    auto v = pui::View::create({0, 0, 320, 568});
    v->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    v->setBackgroundColor(pui::Color::rgb255(240, 240, 240));
    setView(v);
}

void LoginViewController::viewDidLoad() {
    setTitle("登录");
    const auto& v = view();
    const double w = v->bounds().size.width;

    // The navigation bar stays hidden on this screen: its own header shows the title.
    auto header = pui::View::create({0, 0, w, 64});
    // The header is 64 high: 20 points for the status bar, then the 44-point title row below it.
    header->setBackgroundColor(pui::Color::rgb255(48, 47, 52));
    header->setAutoresizingMask(pui::AutoresizingFlexibleWidth);
    auto headerTitle = pui::Label::create({0, 20, w, 44});
    headerTitle->setText(title());
    headerTitle->setFont(pui::Font::boldSystemFont(18));
    headerTitle->setTextColor(pui::Color::white());
    headerTitle->setTextAlignment(pui::TextAlignment::Center);
    headerTitle->setAutoresizingMask(pui::AutoresizingFlexibleWidth);
    header->addSubview(headerTitle);
    v->addSubview(header);

    // The box's picture draws its frame and the captions' column.
    inputContainerView_ = std::make_shared<InputBoxView>(pui::Rect{20, 100, w - 40, 88});
    // The box is 88 high, two 44-point rows with the name above the password, and 40 narrower than
    // the screen, a 20-point margin each side.
    v->addSubview(inputContainerView_);
    const double boxWidth = inputContainerView_->bounds().size.width;

    inputBG_ = pui::ImageView::create({0, 0, boxWidth, 88});
    // Resizable with 40 points kept fixed on the left, so the caption column of the picture does
    // not stretch as the box widens.
    inputBG_->setImage(platform::media::Image::named("LoginInputBG.png").resizable(pui::EdgeInsets(2, 40, 2, 2)));
    inputBG_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    inputContainerView_->addSubview(inputBG_);

    // A half-point line at y 43.5 ends exactly on the boundary between the two rows.
    auto divider = pui::View::create({0, 43.5, boxWidth, 0.5});
    divider->setBackgroundColor(pui::Color::rgb255(218, 218, 222));
    inputContainerView_->addSubview(divider);
    inputContainerView_->addSubview(makeCaption({0, 0, kCaptionWidth, 44}, "账号"));
    inputContainerView_->addSubview(makeCaption({0, 44, kCaptionWidth, 44}, "密码"));

    auto delegateSelf = weakSelf<LoginViewController>();
    // Starts right of the captions and stops 40 short of the edge, where the list button sits. On
    // a 320 wide screen the box is 280 wide and this field 192.
    txtUsername_ = makeField({48, 0, boxWidth - 48 - 40, 44}, "用户名/手机号码");
    txtUsername_->setReturnKeyType(pui::ReturnKeyType::Next);
    txtUsername_->setDelegate(delegateSelf);
    inputContainerView_->addSubview(txtUsername_);

    // The password row has no button, so its field runs to 8 points from the right edge.
    txtPassword_ = makeField({48, 44, boxWidth - 48 - 8, 44}, "密码");
    txtPassword_->setSecureTextEntry(true);
    txtPassword_->setReturnKeyType(pui::ReturnKeyType::Done);
    txtPassword_->setDelegate(delegateSelf);
    inputContainerView_->addSubview(txtPassword_);

    // The toggle for the account list: 40 wide at the right of the name row, with its touch area
    // grown by 10 points.
    btnUserList_ = ::ui::HelperButton::create({boxWidth - 40, 0, 40, 44});
    btnUserList_->setImage(platform::media::Image::named("向下细灰.png"));
    btnUserList_->setAccessibilityLabel("LoginUserList");
    ::ui::setEnlargeEdge(*btnUserList_, 10);
    btnUserList_->addTarget(this, pui::ControlEvent::TouchUpInside,
                            platform::bindWeak(delegateSelf, &LoginViewController::actionList));
    inputContainerView_->addSubview(btnUserList_);

    // At y 216, below the box, which ends at 188.
    auto login = ::ui::RoundedButton::create({20, 216, w - 40, 44});
    login->setTitle("登录");
    login->setTitleColor(pui::Color::white());
    login->setFont(pui::Font::boldSystemFont(17));
    login->setFillColor(pui::Color::rgb255(208, 7, 17), pui::ControlState::Normal);
    login->setFillColor(pui::Color::rgb255(160, 5, 13), pui::ControlState::Highlighted);
    login->addTarget(this, pui::ControlEvent::TouchUpInside,
                     platform::bindWeak(delegateSelf, &LoginViewController::actionLogin));
    btnLogin_ = login;
    v->addSubview(btnLogin_);

    // Below the lowest reach of the open drop-down list.
    const double linksTop = inputContainerView_->frame().origin.y + kUserListTop + kUserListHeight + 6;
    // With the constants shown, linksTop is 100 + 44 + 140 + 6 = 290, so the links stay clear even
    // when the list is at full height.
    auto reg = makeLink({20, linksTop, 100, 30}, "注册新用户");
    reg->addTarget(this, pui::ControlEvent::TouchUpInside,
                   platform::bindWeak(delegateSelf, &LoginViewController::actionRegister));
    v->addSubview(reg);
    auto reset = makeLink({w - 120, linksTop, 100, 30}, "忘记密码?");
    reset->addTarget(this, pui::ControlEvent::TouchUpInside,
                     platform::bindWeak(delegateSelf, &LoginViewController::actionResetPassword));
    v->addSubview(reset);

    // The list reports picks back here through loginUserListViewController; the reference is weak,
    // so the list does not keep this screen alive.
    userListViewController_->delegate = weakSelf<LoginViewController>();
    addChildViewController(userListViewController_);
    inputContainerView_->addSubview(userListViewController_->view());
    userListViewController_->didMoveToParentViewController(this);
    userListViewController_->view()->setHidden(true);
    // Sizes the list to its current rows now that its view sits in the box.
    updateViewConstraints();
    // The open list covers the buttons below the box.
    v->bringSubviewToFront(inputContainerView_.get());

    // Added last, so the progress overlay lies above the box that was just brought to the front.
    hud_ = ::ui::ProgressHud::create(v);
    v->addSubview(hud_);
}

void LoginViewController::updateViewConstraints() {
    // Does nothing before viewDidLoad has made the box, or while the list's view is not loaded.
    // With 2 accounts fittingHeight(140) gives their full height, 88 at 44 per row; with 5 it
    // stops at 140 and the rest scroll.
    if (!inputContainerView_ || !userListViewController_->isViewLoaded()) return;
    // As high as its rows, never beyond its place: the rows past it scroll.
    userListViewController_->view()->setFrame({0, kUserListTop, inputContainerView_->bounds().size.width,
                                               userListViewController_->fittingHeight(kUserListHeight)});
}

// Re-sized on every layout pass, so a change in width or in the number of rows is followed.
void LoginViewController::viewWillLayoutSubviews() { updateViewConstraints(); }

void LoginViewController::viewWillAppear(bool animated) {
    // Clears any message or spinner left over from an earlier visit.
    hud_->hide(false);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    // The list opens closed on each appearance and is re-read from the user defaults, so accounts
    // saved by registration or reset show up.
    setUserListHidden(true);
    userListViewController_->reload();
    const Value& list = userListViewController_->userList();
    // With accounts remembered, the most recent one fills both fields, its password read from the
    // keychain store; with none, the fields keep whatever they held.
    if (list.count() > 0) {
        const Value first = LoginUserListViewController::recordWithPassword(list.at(0));
        txtUsername_->setText(stringForKey(first, "Username"));
        txtPassword_->setText(stringForKey(first, "Password"));
    }
}

void LoginViewController::setUserListHidden(bool hidden) {
    // Before the list's view is loaded there is nothing to hide.
    if (userListViewController_->isViewLoaded()) userListViewController_->view()->setHidden(hidden);
}

void LoginViewController::touchesBegan(const pui::TouchSet&, const pui::Event&) {
    // A touch on the bare background ends editing, dropping the keyboard, and closes the list.
    view()->endEditing(true);
    setUserListHidden(true);
}

bool LoginViewController::textFieldShouldBeginEditing(pui::TextField&) {
    // Starting to type in either field closes the list.
    setUserListHidden(true);
    return true;
}

bool LoginViewController::textFieldShouldReturn(pui::TextField& field) {
    // The password field's Done key ends editing; the name field's Next key moves the focus to the
    // password field.
    if (field.returnKeyType() == pui::ReturnKeyType::Done)
        field.resignFirstResponder();
    else if (&field == txtUsername_.get())
        txtPassword_->becomeFirstResponder();
    else
        field.resignFirstResponder();
    return true;
}

void LoginViewController::actionList() {
    // The frame is refreshed before the list is shown, so it fits the rows as they are now, for
    // instance after a row was deleted.
    auto list = userListViewController_->view();
    updateViewConstraints();
    list->setHidden(!list->isHidden());
}

void LoginViewController::actionRegister() { performSegueWithIdentifier("RegisterSegue"); }

void LoginViewController::actionResetPassword() { performSegueWithIdentifier("ResetPasswordSegue"); }

// Makes this screen the delegate of the two screens it opens, so their results come back to
// registerViewController and resetPasswordViewController. Any other segue or destination type is
// left alone.
void LoginViewController::prepareForSegue(pui::StoryboardSegue& segue, const std::any&) {
    const auto& destination = segue.destinationViewController();
    if (segue.identifier() == "RegisterSegue") {
        if (auto reg = std::dynamic_pointer_cast<RegisterViewController>(destination))
            reg->delegate = weakSelf<LoginViewController>();
    } else if (segue.identifier() == "ResetPasswordSegue") {
        if (auto reset = std::dynamic_pointer_cast<ResetPasswordViewController>(destination))
            reset->delegate = weakSelf<LoginViewController>();
    }
}

void LoginViewController::actionLogin() {
    const std::string username = txtUsername_->text();
    const std::string password = txtPassword_->text();
    // The checks run in this order: empty name, name format, empty password. Each one stops
    // without a request, and an empty field gets the focus.
    if (username.empty()) {
        txtUsername_->becomeFirstResponder();
        return;
    }
    view()->endEditing(true);
    if (!checkIfUsernameOrMobile(username)) {
        hud_->showMsgThenHide2(kNameFormMessage);
        return;
    }
    if (password.empty()) {
        txtPassword_->becomeFirstResponder();
        return;
    }
    usreLogin(username, password);
}

// Semicolon-separated: the platform word, the app name, the app version, the device token from the
// session, then the fixed values 1 and 2.
std::string LoginViewController::clientText() {
    return platform::stringWithFormat("iOS;%@;%@;%@;%@;%@",
                                      {CommonHelper::appName(), CommonHelper::appVersion(),
                                       SharedManager::manager().values().get("DeviceToken"), Value(1), Value(2)});
}

void LoginViewController::usreLogin(const std::string& username, const std::string& password) {
    const Value fields = Value::dictionary({{"ValidationUsername", Value(username)},
                                            {"ValidationPassword", Value(password)},
                                            {"Client", Value(clientText())},
                                            {"UUID", Value(ProjectUtils::uuid())}});
    hud_->showIndeterminate();
    // A strong reference: the screen stays alive until the reply or the error arrives, so the
    // handlers always find their HUD.
    auto screen = self<LoginViewController>();
    HttpRequestManager().POST(
        AppServerBase() + "/Api/Login", fields, requestTimeout(kRequestTimeout),
        [screen, username, password](const Value& reply) {
            screen->hud_->hide(true);
            const ServerReply::Outcome outcome = ServerReply::classify(reply);
            // A signed-out reply raises the sign-out broadcast and shows no message here.
            if (outcome.kind == ServerReply::Kind::SignedOut) {
                ServerReply::postSignOut();
                return;
            }
            if (outcome.kind == ServerReply::Kind::Failure) {
                screen->hud_->showMsgThenHide2(outcome.message);
                return;
            }
            // A session without a profile or a chat server is no sign-in: the
            // reply is refused whole and nothing is changed.
            if (!reply.get("Profile").isDictionary() || !reply.get("ChatServer").isDictionary()) {
                screen->hud_->showMsgThenHide2(
                    ServerReply::failureText(ServerReply::Operation::Login, platform::http::kCannotParseResponse));
                return;
            }
            // Only a reply that passed every check above reaches loginSucceeded.
            screen->loginSucceeded(reply, username, password);
        },
        [screen](const RequestError& error) {
            screen->hud_->hide(true);
            // A transport error, such as running past the timeout built from kRequestTimeout, is
            // shown in the login wording.
            screen->hud_->showMsgThenHide2(ServerReply::transportFailureText(ServerReply::Operation::Login, error));
        });
}

void LoginViewController::loginSucceeded(const Value& reply, const std::string& username, const std::string& password) {
    // The account is remembered first, before the session is touched.
    saveUserInfo(username, password);

    const Value groups = reply.get("UserGroups");
    // The groups the user manages are those with a role above 1; roles 1, 2 and 3 keep the last
    // two. A UserGroups that is not an array leaves the list empty.
    Value manage = Value::array();
    for (std::size_t i = 0; i < groups.count() && groups.isArray(); ++i)
        if (integerForKey(groups.at(i), "UserGroupRoleID") > 1) manage.append(groups.at(i));

    const Value profile = reply.get("Profile");
    const Value& session = SharedManager::manager().values();
    // The user ID and the typed credentials go into the session values.
    session.set("UserID", Value(unsignedIntegerForKey(profile, "UserID")));
    session.set("ValidationUsername", Value(username));
    session.set("ValidationPassword", Value(password));
    for (const char* key : {"Profile", "Permissions", "ChatServer", "UserGroups"}) {
        // A key the reply lacks is left absent rather than keeping a stale value.
        if (Value v = reply.get(key))
            session.set(key, v);
        else
            session.remove(key);
    }
    session.set("ManageUserGroups", manage);
    // As with the keys above, absent rosters are removed rather than kept from a previous sign-in.
    if (Value rosters = reply.get("RosterIDs"))
        session.set("RosterIDs", rosters);
    else
        session.remove("RosterIDs");

    // A failed cache write costs only the restore after a restart.
    SharedManager::manager().writeSessionCache();

    // Alias and tags for the push service. UserID 42 in groups 7 and 9 with roster 3 gives alias
    // ID42 and tags Platform, G7, G9 and R3; the set drops repeated tags.
    const std::string alias = platform::stringWithFormat("ID%@", {profile.get("UserID")});
    std::set<std::string> tags{"Platform"};
    for (std::size_t i = 0; i < groups.count() && groups.isArray(); ++i)
        tags.insert(platform::stringWithFormat("G%@", {groups.at(i).get("UserGroupID")}));
    const Value rosters = reply.get("RosterIDs");
    for (std::size_t i = 0; i < rosters.count() && rosters.isArray(); ++i)
        tags.insert(platform::stringWithFormat("R%@", {rosters.at(i)}));
    // Bound weakly, so an answer that comes after the screen is gone is dropped; tagsAliasCallback
    // does nothing with it in any case.
    platform::services::PushService::shared().setTagsAndAlias(
        tags, alias, platform::bindWeak(weakSelf<LoginViewController>(), &LoginViewController::tagsAliasCallback));

    // Posted last, once the session is filled and cached, so observers see the new user.
    platform::NotificationCenter::defaultCenter().post(LoginViewControllerLoginNotification);
}

Value LoginViewController::saveUserInfo(const std::string& username, const std::string& password) {
    // Every entry with the same name is taken out of the list, and the last of them becomes the
    // record, so duplicates collapse to one. Saving B into A, B, C gives B, A, C; a new name D
    // gives D, A, B, C.
    const Value loaded = userListViewController_->userList();
    Value list = Value::array();
    Value record;
    for (std::size_t i = 0; i < loaded.count(); ++i) {
        const Value entry = loaded.at(i);
        if (stringForKey(entry, "Username") == username)
            record = entry.mutableCopy();
        else
            list.append(entry);
    }
    // A name not yet remembered starts from an empty record.
    if (!record.isDictionary()) record = Value::dictionary();

    // The list lives in a readable preferences file; the password does not.
    platform::keychain::setSecret(CommonHelper::kRememberedPasswordService, username, password);
    record.set("Username", Value(username));
    // Kept empty in the stored record; the password lives only in the keychain store.
    record.set("Password", Value(std::string()));

    Value saved = Value::array();
    saved.append(record);
    for (std::size_t i = 0; i < list.count(); ++i) saved.append(list.at(i));
    userListViewController_->setUserList(saved);
    // save stores and drops the loaded list; reload then reads it back and refreshes the table, so
    // the list shows what was stored.
    userListViewController_->save();
    userListViewController_->reload();
    return saved;
}

void LoginViewController::getContacts(const std::string& username, const std::string& password) {
    // Shows a spinner. On success it hides the spinner, stores the contacts in the session, and
    // only then signs in with the same credentials.
    hud_->showIndeterminate();
    auto screen = self<LoginViewController>();
    HttpRequestManager().POST(
        AppServerAPIBase() + "/GetContacts",
        Value::dictionary({{"ValidationUsername", Value(username)}, {"ValidationPassword", Value(password)}}),
        requestTimeout(kRequestTimeout),
        [screen, username, password](const Value& reply) {
            ServerReply::handle(
                reply,
                [&](const Value&) {
                    screen->hud_->hide(true);
                    SharedManager::manager().values().set("Contacts", reply.get("Contacts"));
                    screen->usreLogin(username, password);
                },
                [&](const std::string& message) { screen->hud_->showMsgThenHide2(message); });
        },
        [screen](const RequestError&) { screen->hud_->showMsgThenHide2(kContactsFailedMessage); });
}

void LoginViewController::loginUserListViewController(LoginUserListViewController&, const Value& record) {
    // The record arrives with its keychain password, so a pick fills both fields ready to sign in;
    // the list then closes.
    txtUsername_->setText(stringForKey(record, "Username"));
    txtPassword_->setText(stringForKey(record, "Password"));
    setUserListHidden(true);
}

void LoginViewController::registerViewController(RegisterViewController&, const Value& result) {
    // A newly registered account is remembered under its mobile number, with its password in the
    // keychain store. No sign-in starts here; viewWillAppear fills the fields from it on return.
    saveUserInfo(stringForKey(result, "Mobile"), stringForKey(result, "Password"));
}

void LoginViewController::resetPasswordViewController(ResetPasswordViewController&, const Value& result) {
    // A reset password replaces the remembered one for that mobile number and moves the account to
    // the top of the list.
    saveUserInfo(stringForKey(result, "Mobile"), stringForKey(result, "Password"));
}

}  // namespace app
