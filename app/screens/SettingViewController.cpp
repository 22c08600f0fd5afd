/*
 * Runs the drawer's settings page. loadView lays out the header, table, share buttons and version
 * label; viewDidLoad fills them from the session's Profile and binds the actions. Setting rows
 * push pages onto top_, the navigation controller last announced by a tab root, and the second
 * section signs out. A new avatar goes from the image sheet to didSelectedImagesCallback, which
 * uploads the picture, saves the returned HeadURL in the session and its cache, and broadcasts the
 * full address. Sharing sends the download page, with the shipped logo, to QQ or WeChat.
 */
#include "app/screens/SettingViewController.h"

#include <algorithm>

#include "app/screens/LoginViewController.h"
#include "app/screens/NicknameViewController.h"
#include "app/screens/RequestTimeouts.h"
#include "app/screens/SideslipViewController.h"
#include "core/CommonHelper.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/ProjectUtils.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/services/PushService.h"
#include "platform/services/QQService.h"
#include "platform/services/WeChatService.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "posts/screens/MyPublicViewController.h"
#include "ui/HeadImage.h"
#include "ui/ProgressHud.h"
#include "ui/UIImageHelper.h"
#include "ui/ViewCategories.h"

namespace app {

using namespace platform::ui;
using platform::NotificationCenter;
using platform::Value;

namespace {

// Text colour for the secondary labels, the rows and the share buttons.
constexpr Color kTextColor = Color::rgb255(194, 195, 197);
// The dark fill of a pressed row.
constexpr Color kSelectedBackground = Color::rgb255(48, 54, 58);
// Lines between the rows, quiet on the drawer's dark background.
constexpr Color kSeparatorColor = Color::rgb255(60, 64, 70);

// A server path joined to the server once; a full address stays as it is.
std::string fullHeadAddress(const std::string& headURL) {
    if (headURL.rfind("http", 0) == 0) return headURL;
    return ::ui::serverImageURL(headURL);
}

// The push service forgets the user: no tags, no alias.
void clearPushTagsAndAlias(const std::weak_ptr<SettingViewController>& page) {
    // The result reaches tagsAliasCallback through the weak page.
    platform::services::PushService::shared().setTagsAndAlias(
        {}, "", platform::bindWeak(page, &SettingViewController::tagsAliasCallback));
}

void showAlert(const std::string& title, const std::string& message, const std::string& button) {
    // An alert with a single button and no delegate.
    AlertView::create(title, message, {}, button)->show();
}

}  // namespace

SettingViewController::~SettingViewController() = default;

// What the interface file lays out: the user's header, the rows, the share
// buttons and the version, on the drawer's dark background.
void SettingViewController::loadView() {
    // The root spans the whole screen and stays clear, so the drawer's background shows through.
    auto root = View::create(Screen::main().bounds());
    root->setBackgroundColor(Color::clear());
    root->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // The content uses 78% of the screen width, rounded. On a 375-wide screen, 292.5 rounds to
    // 293, and the name labels become 189 wide.
    const double width = std::round(Screen::main().bounds().size.width * 0.78);

    headButton_ = Button::create({20, 40, 64, 64});
    headButton_->setAccessibilityLabel("更换头像");
    root->addSubview(headButton_);
    displayNameLabel_ = Label::create({96, 48, width - 104, 22});
    displayNameLabel_->setFont(Font::boldSystemFont(17));
    displayNameLabel_->setTextColor(Color::white());
    root->addSubview(displayNameLabel_);
    usernameLabel_ = Label::create({96, 76, width - 104, 20});
    usernameLabel_->setFont(Font::systemFont(14));
    usernameLabel_->setTextColor(kTextColor);
    root->addSubview(usernameLabel_);

    // A 1-point line at y 119, just above the table that starts at 120.
    settingTableViewTopLine_ = View::create({0, 119, width, 1});
    settingTableViewTopLine_->setBackgroundColor(kSeparatorColor);
    root->addSubview(settingTableViewTopLine_);
    settingTableView_ = TableView::create({0, 120, width, 230}, TableViewStyle::Plain);
    root->addSubview(settingTableView_);

    // Each share button: the service's mark, then its text.
    auto shareButton = [&](Rect frame, const char* title, const char* image) {
        auto b = Button::create(frame);
        b->setImage(platform::media::Image::named(image));
        b->setTitle(std::string(title));
        b->setTitleColor(kTextColor);
        b->setTitleColor(Color::white(), ControlState::Highlighted);
        b->setFont(Font::systemFont(13));
        b->setTitleEdgeInsets({0, 6, 0, -6});
        b->setImageEdgeInsets({0, -3, 0, 3});
        b->setAccessibilityLabel(title);
        root->addSubview(b);
        return b;
    };
    // Two buttons with a 10-point gap: for a width of 293, each is 126.5 wide, QQ starts at 15 and
    // WeChat at 151.5.
    const double shareWidth = (width - 40) / 2;
    qqButton_ = shareButton({15, 370, shareWidth, 36}, "分享到QQ", "分享QQ.png");
    weixinButton_ = shareButton({25 + shareWidth, 370, shareWidth, 36}, "分享到微信", "分享微信.png");

    // Placed 40 points above the bottom of the screen.
    versionLabel_ = Label::create({20, Screen::main().bounds().size.height - 40, width - 40, 20});
    versionLabel_->setFont(Font::systemFont(12));
    versionLabel_->setTextColor(kTextColor);
    root->addSubview(versionLabel_);
    setView(root);
}

void SettingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // self serves as the table's data source and delegate and is handed to the sheet; weak backs
    // every target and observer.
    auto self = std::static_pointer_cast<SettingViewController>(shared_from_this());
    std::weak_ptr<SettingViewController> weak = self;
    const Value& session = SharedManager::manager().values();
    // A copy of the session's Profile, read once to fill the header.
    const Value profile = dictionaryForKey(session, "Profile");

    // An empty background view and a clear colour let the drawer's background show behind the
    // rows.
    settingTableView_->setBackgroundView(View::create());
    settingTableView_->setBackgroundColor(Color::clear());
    settingTableView_->setSeparatorColor(kSeparatorColor);
    ::ui::setExtraCellLineHidden(*settingTableView_, true);
    // The table reaches the page only through weak references.
    settingTableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
    settingTableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));

    displayNameLabel_->setText(stringForKey(profile, "DisplayName"));
    usernameLabel_->setText("用户名:" + stringForKey(session, "ValidationUsername"));

    headButton_->setAdjustsImageWhenHighlighted(false);
    ::ui::setCircle(*headButton_);
    headButton_->imageView()->setContentMode(ContentMode::ScaleAspectFill);
    headButton_->setContentHorizontalAlignment(ContentHorizontalAlignment::Fill);
    headButton_->setContentVerticalAlignment(ContentVerticalAlignment::Fill);
    ::ui::setHeadWithURL(*headButton_, Value(stringForKey(profile, "HeadURL")));
    headButton_->addTarget(this, ControlEvent::TouchUpInside,
                           platform::bindWeak(weak, &SettingViewController::actionChangeHead));
    qqButton_->addTarget(this, ControlEvent::TouchUpInside,
                         platform::bindWeak(weak, &SettingViewController::actionShareToQQ));
    weixinButton_->addTarget(this, ControlEvent::TouchUpInside,
                             platform::bindWeak(weak, &SettingViewController::actionShareToWeixin));

    hud_ = ::ui::ProgressHud::create(view());
    view()->addSubview(hud_);

    // The avatar picker sheet gets this page, and a weak reference to it as its view controller.
    sheet_ = ::ui::ImageActionSheet::initWithTitle(std::string("更换头像"), self, 0);
    sheet_->setViewController(weak);

    versionLabel_->setText("Torvane:" + CommonHelper::appVersion());

    // top_ follows the tab root in front. Until the first notice arrives it is empty, and
    // setting-row taps do nothing.
    observers_.observe(
        SideslipViewControllerTopNavigationControllerDidChangeNotification,
        platform::bindWeak(weak, &SettingViewController::recevieTopNavigationControllerDidChangeNotification));
    observers_.observe(NicknameViewControllerNotification,
                       platform::bindWeak(weak, &SettingViewController::recevieNicknameViewControllerNotification));
}

void SettingViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The drawer shows no navigation bar; it is hidden without animation each time the page
    // appears.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

void SettingViewController::recevieTopNavigationControllerDidChangeNotification(const platform::Notification& n) {
    top_ = topNavigationControllerOf(n);
}

void SettingViewController::recevieNicknameViewControllerNotification(const platform::Notification& n) {
    // The notification's object is the new display name.
    displayNameLabel_->setText(n.object.string());
}

std::shared_ptr<TableViewCell> SettingViewController::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
    // Each row's picture is named by its text and ".png".
    static const struct {
        const char* text;
        const char* image;
    } kRows[] = {{"我的账户", "我的账户.png"}, {"我的收藏", "我的收藏.png"}, {"我的作品", "我的作品.png"}};
    // Section 1 is the sign-out row; any other section uses the setting rows.
    const bool logout = ip.section == 1;
    // Two identifiers keep a centred sign-out cell from being reused as a setting row, and the
    // reverse.
    const std::string identifier = logout ? "LogoutCellIdentifier" : "SettingCell";
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    // Style, colours and the selection background are set only when a cell is made; text and image
    // are set on every call.
    if (!cell) {
        cell = TableViewCell::create(TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(TableViewCellSelectionStyle::Gray);
        cell->setBackgroundColor(Color::clear());
        cell->textLabel()->setTextColor(kTextColor);
        auto selected = View::create(cell->frame());
        selected->setBackgroundColor(kSelectedBackground);
        cell->setSelectedBackgroundView(selected);
        if (logout) {
            cell->textLabel()->setFont(Font::boldSystemFont(18));
            cell->textLabel()->setTextAlignment(TextAlignment::Center);
        } else {
            cell->textLabel()->setFont(Font::systemFont(17));
            cell->textLabel()->setTextAlignment(TextAlignment::Left);
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        }
    }
    if (logout) {
        cell->textLabel()->setText("退出当前账户");
    } else {
        // Rows past the end clamp to the last entry, so row 5 shows 我的作品.
        const auto& row = kRows[std::clamp(ip.row, 0, 2)];
        cell->textLabel()->setText(row.text);
        cell->imageView()->setImage(platform::media::Image::named(row.image));
    }
    return cell;
}

void SettingViewController::didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.section == 1) {
        usreLogout();
        return;
    }
    // Without a known navigation controller, nothing is pushed.
    if (!top_) return;
    ViewControllerRef page;
    // Row 0 opens the account settings from the Setting storyboard. Rows 1 and 2 both open
    // MyPublicViewController from Main, with type 1 for row 1 and type 0 for row 2.
    if (ip.row == 0) {
        if (auto setting = Storyboard::storyboardWithName("Setting"))
            page = setting->instantiateViewControllerWithIdentifier("UserSettingsTableViewController");
    } else if (auto main = Storyboard::storyboardWithName("Main")) {
        page = main->instantiateViewControllerWithIdentifier("MyPublicViewController");
        if (auto works = std::dynamic_pointer_cast<posts::MyPublicViewController>(page))
            works->setType(ip.row == 1 ? 1 : 0);
    }
    // A missing storyboard or identifier leaves page empty, and the tap does nothing.
    if (!page) return;
    page->setHidesBottomBarWhenPushed(true);
    // Pushed onto the front tab's controller without animation. The drawer notification then goes
    // out with false, the opposite of the avatar button's true.
    top_->pushViewController(page, false);
    NotificationCenter::defaultCenter().post(SideslipViewControllerLeftNotification, Value(false));
}

void SettingViewController::actionChangeHead() { sheet_->showActionSheet(); }

void SettingViewController::didSelectedImagesCallback(const std::vector<platform::media::Image>& images) {
    // No image, or a null first image, returns before the spinner shows; only the first image is
    // ever used.
    if (images.empty() || !images.front()) return;
    hud_->showIndeterminate();
    platform::media::Image picture = images.front();
    // Pictures wider than kHeadWidth are scaled down to it; narrower ones keep their own size.
    if (picture.size().width > kHeadWidth) picture = ::ui::scaleToWidth(picture, kHeadWidth);
    const auto png = picture.pngData();
    // The PNG bytes are moved into the form callback as a string.
    std::string bytes(png.begin(), png.end());

    const Value& session = SharedManager::manager().values();
    // The upload authenticates with the session's stored username and password.
    const Value parameters = Value::dictionary({{"ValidationUsername", session.get("ValidationUsername")},
                                                {"ValidationPassword", session.get("ValidationPassword")}});
    std::weak_ptr<SettingViewController> weak = std::static_pointer_cast<SettingViewController>(shared_from_this());
    auto replied = platform::bindWeak(weak, [](SettingViewController& self, const Value& reply) {
        const auto code = intForKey(reply, "ResultCode");
        if (code == ServerReply::kSuccess) {
            const std::string headURL = stringForKey(reply, "HeadURL");
            SharedManager& manager = SharedManager::manager();
            // A Profile that can be changed; the identity check below decides whether it must be
            // written back.
            Value profile = mutableDictionaryForKey(manager.values(), "Profile");
            profile.set("HeadURL", Value(headURL));
            // A profile that could not be changed in place is replaced by the changed copy.
            if (!manager.values().get("Profile").isIdentical(profile)) manager.values().set("Profile", profile);
            // The cache is written after the profile holds the new HeadURL, so the saved session
            // carries it.
            manager.writeSessionCache();
            // A returned path or full address both become the full address that the button and
            // HeadDidChangeNotification receive; the tab roots' avatars follow that notification.
            const std::string address = fullHeadAddress(headURL);
            ::ui::setCircle(*self.headButton_);
            ::ui::setHeadWithURL(*self.headButton_, Value(address));
            NotificationCenter::defaultCenter().post(HeadDidChangeNotification, Value(address));
            self.hud_->showMsgThenHide("修改成功.");
        } else if (code == ServerReply::kSignInInvalid) {
            // An expired sign-in clears the push tags and alias, then posts the sign-out through
            // ServerReply.
            clearPushTagsAndAlias(self.weakSelf<SettingViewController>());
            ServerReply::postSignOut();
        } else {
            // Any other code is shown with the server's Message: code 7 with message "x" shows
            // "错误码：7 x".
            self.hud_->showMsgThenHide(
                platform::stringWithFormat("错误码：%d %@", {code, Value(stringForKey(reply, "Message"))}));
        }
    });
    // A failed request replaces the spinner with a retry message.
    auto failed =
        platform::bindWeak(weak, [](SettingViewController& self) { self.hud_->showMsgThenHide("修改失败,请重试."); });
    // A multipart POST to ChangeHead, with the credentials as parameters and the picture as the
    // file part head.png.
    CommonHelper::postData(
        AppServerAPIBase() + "/ChangeHead", parameters,
        [bytes = std::move(bytes)](platform::http::MultipartBody& form) {
            form.addData("head", "head.png", "image/png", bytes);
        },
        std::move(replied), std::move(failed));
}

void SettingViewController::usreLogout() {
    const Value& session = SharedManager::manager().values();
    // The sign-out request carries the credentials plus Client and UUID.
    const Value parameters = Value::dictionary({{"ValidationUsername", session.get("ValidationUsername")},
                                                {"ValidationPassword", session.get("ValidationPassword")},
                                                {"Client", Value(LoginViewController::clientText())},
                                                {"UUID", Value(ProjectUtils::uuid())}});
    std::weak_ptr<SettingViewController> weak = std::static_pointer_cast<SettingViewController>(shared_from_this());
    // Signed out locally whether or not the server heard it, so a user can sign out offline.
    auto signOut = [weak] {
        clearPushTagsAndAlias(weak);
        NotificationCenter::defaultCenter().post(LoginViewControllerLogoutNotification);
    };
    HttpRequestManager().POST(
        AppServerBase() + "/Api/Logout", parameters, requestTimeout(kLogoutTimeout),
        [weak, signOut](const Value& reply) {
            // Only success and an expired sign-in act on the reply; any other result code leaves
            // the user signed in.
            const auto code = unsignedIntegerForKey(reply, "ResultCode");
            if (code == ServerReply::kSuccess) {
                signOut();
            } else if (code == ServerReply::kSignInInvalid) {
                // A forced sign-out must not leave the push service addressing this user.
                clearPushTagsAndAlias(weak);
                // This sign-out notification carries 0, where the usual one carries no object.
                NotificationCenter::defaultCenter().post(LoginViewControllerLogoutNotification, Value(0));
            }
        },
        [signOut](const RequestError&) { signOut(); });
}

std::string SettingViewController::downloadPageURL() {
    // The download page lives on the app server's host, port 9004.
    std::string host = platform::settings::string("AppServer", "127.0.0.1");
    if (!host.empty() && host.front() == '[') {
        host = host.substr(0, host.find(']') + 1);
    } else if (auto colon = host.find(':'); colon != std::string::npos) {
        host.resize(colon);
    }
    return "http://" + host + ":9004/Download";
}

namespace {

// The resource's own bytes: the preview is the file as shipped, not a re-encoding.
platform::Bytes logoData() {
    // An empty path or a failed read gives empty bytes, and the share then goes out without a
    // preview.
    const std::string path = platform::bundle::pathForResource("Logo@2x", ".png");
    std::string bytes;
    if (path.empty() || !platform::sandbox::readFile(path, bytes)) return {};
    return platform::Bytes(bytes.begin(), bytes.end());
}

}  // namespace

void SettingViewController::actionShareToQQ() {
    auto& qq = platform::services::QQService::shared();
    // Without QQ installed, the share stops at an alert.
    if (!qq.isQQInstalled()) {
        showAlert("", "未安装手机QQ客户端，\n请安装后重试.", "确定");
        return;
    }
    platform::services::QQSendMessageRequest request;
    request.content.url = downloadPageURL();
    request.content.title = "直播正能量";
    request.content.previewImageData = logoData();
    // The send result goes to handleSendResult, which alerts only for the failure codes it lists.
    handleSendResult(qq.sendReq(request));
}

void SettingViewController::actionShareToWeixin() {
    platform::services::WeChatSendMessageRequest request;
    // bText false sends a message with a media object rather than plain text.
    request.bText = false;
    request.scene = 0;
    request.message.title = "直播正能量";
    request.message.thumbData = logoData();
    request.message.mediaObject.webpageUrl = downloadPageURL();
    // The send result is the only check, and a false return is reported as WeChat not being
    // installed.
    if (!platform::services::WeChatService::shared().sendReq(request))
        showAlert("", "未安装微信客户端，\n请安装后重试.", "确定");
}

void SettingViewController::handleSendResult(int code) {
    const char* text = nullptr;
    // Codes 3, 4 and 5 share one message. Any code not listed, such as 0, returns without an
    // alert.
    switch (code) {
        case -1:
            text = "发送失败";
            break;
        case 1:
            text = "未安装手Q";
            break;
        case 2:
            text = "API接口不支持";
            break;
        case 3:
        case 4:
        case 5:
            text = "发送参数错误";
            break;
        case 6:
            text = "App未注册";
            break;
        case 10000:
            text = "空间分享不支持纯文本分享，请使用图文分享";
            break;
        case 10001:
            text = "空间分享不支持纯图片分享，请使用图文分享";
            break;
        default:
            return;
    }
    showAlert("Error", text, "取消");
}

}  // namespace app
