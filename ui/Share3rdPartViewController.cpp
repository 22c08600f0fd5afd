/*
 * Builds the share page and runs each share from button to server count. Four icon buttons,
 * described by kTargets, lead to the QQ or WeChat send paths. These build their payloads with the
 * SharePayloads helpers and add to pendingShares_ only when the library accepted the send. The
 * app's success notification, observed from viewDidLoad, reaches shareSuccess. It uses up one
 * pending share, posts the counting request and, on a good reply, tells the delegate, raises the
 * item's count and pops the page. For type 1 a picker of the user's groups and a red submit button
 * also appear, and actionDone hands the picked classes to the opener's class share.
 */
#include "ui/Share3rdPartViewController.h"

#include "core/AppServer.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/http/Http.h"
#include "platform/services/QQService.h"
#include "platform/services/WeChatService.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/DrawnButtons.h"
#include "ui/ProgressHud.h"
#include "ui/SharePayloads.h"
#include "ui/UIImageHelper.h"

namespace ui {

using platform::Value;
namespace pui = platform::ui;

namespace {

// Height of the icon row: buttons run from y 8 to 52 and labels from 56 to 76, so the picker
// starts at 84 below both.
constexpr double kShareBarHeight = 84;
constexpr pui::Color kButtonRed = pui::Color::rgb255(208, 7, 17);

// One share button: its image, its label and accessibility text, and the member action that the
// button calls through a weak binding.
struct Target {
    const char* icon;
    const char* title;
    void (Share3rdPartViewController::*action)();
};
// The order sets the column: each target gets an equal slice of the width, left to right.
const Target kTargets[] = {
    {"分享QQ.png", "QQ好友", &Share3rdPartViewController::actionShareToQQ},
    {"分享QQ.png", "QQ空间", &Share3rdPartViewController::actionShareToQQZone},
    {"分享微信.png", "微信好友", &Share3rdPartViewController::actionShareToWeixin},
    {"分享微信.png", "朋友圈", &Share3rdPartViewController::actionShareToWeixinGroup},
};

}  // namespace

Share3rdPartViewController::Share3rdPartViewController() : ViewController("Share3rdPartViewController") {}

Share3rdPartViewController::~Share3rdPartViewController() = default;

void Share3rdPartViewController::loadView() {
    // The fixed 320-point width is what viewDidLoad measures, so the button columns are computed
    // from it before any resize.
    auto root = pui::View::create({0, 0, 320, 568});
    root->setBackgroundColor(pui::Color::white());
    setView(root);
}

void Share3rdPartViewController::viewDidLoad() {
    setTitle("分享");
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    const double width = view()->bounds().size.width;
    for (std::size_t i = 0; i < std::size(kTargets); ++i) {
        // With 320 points and four targets each cell is 80 wide; target 2 gets its 44-point button
        // at x = 160 + 18 = 178, and its label across 160..240.
        const double cell = width / double(std::size(kTargets));
        auto button = pui::Button::create({cell * double(i) + (cell - 44) / 2, 8, 44, 44});
        button->setImage(platform::media::Image::named(kTargets[i].icon));
        button->setAccessibilityLabel(kTargets[i].title);
        button->addTarget(this, pui::ControlEvent::TouchUpInside,
                          platform::bindWeak(weakSelf<Share3rdPartViewController>(), kTargets[i].action));
        view()->addSubview(button);
        auto label = pui::Label::create({cell * double(i), 56, cell, 20});
        label->setText(kTargets[i].title);
        label->setFont(pui::Font::systemFont(12));
        label->setTextAlignment(pui::TextAlignment::Center);
        label->setTextColor(pui::Color::darkGray());
        view()->addSubview(label);
    }
    // The picker lists the session's ManageUserGroups, keyed by UserGroupID and labelled by Name,
    // starting with nothing picked.
    const Value groups = app::arrayForKey(app::SharedManager::manager().values(), "ManageUserGroups");
    pvc_ = ::ui::PickerViewController::initWithItems(groups, "UserGroupID", "Name", Value::array(), true);
    pvc_->setDelegate(weakSelf<Share3rdPartViewController>());
    view()->addSubview(pvc_->view());
    submitButton_ = ::ui::FlatButton::create();
    submitButton_->setFillColor(kButtonRed, pui::ControlState::Normal);
    submitButton_->setStorkeColor(kButtonRed, pui::ControlState::Normal);
    submitButton_->setTitle("分享", pui::Color::white());
    submitButton_->addTarget(
        this, pui::ControlEvent::TouchUpInside,
        platform::bindWeak(weakSelf<Share3rdPartViewController>(), &Share3rdPartViewController::actionDone));
    view()->addSubview(submitButton_);
    // One overlay serves both the counting request and the class share handed to actionDone.
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, false);
    observers_ = std::make_unique<platform::ObserverSet>();
    // Every success report posted by the app comes here, whichever share it concerns; shareSuccess
    // decides whether it counts.
    observers_->observe(kDidShare3rdPartNotification, platform::bindWeak(weakSelf<Share3rdPartViewController>(),
                                                                         &Share3rdPartViewController::shareSuccess));
}

void Share3rdPartViewController::viewDidLayoutSubviews() {
    const auto bounds = view()->bounds();
    if (pvc_)
        pvc_->view()->setFrame({0, kShareBarHeight, bounds.size.width, bounds.size.height - kShareBarHeight - 60});
    // The null checks let a layout pass that runs before viewDidLoad has built these views do
    // nothing.
    if (submitButton_) submitButton_->setFrame({20, bounds.size.height - 50, bounds.size.width - 40, 40});
}

void Share3rdPartViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Checked on every appearance, so the picker and submit button show only when type 1 is set
    // before the page appears.
    const bool hidden = type_ != 1;
    pvc_->view()->setHidden(hidden);
    submitButton_->setHidden(hidden);
}

void Share3rdPartViewController::pickerViewController(::ui::PickerViewController&, const Value& selectedItems) {
    // Keeps the picker's latest selection whole; actionDone sends exactly this list.
    classList_ = selectedItems;
}

platform::Bytes Share3rdPartViewController::previewData() const {
    // A set picture is scaled to 120 points wide and sent as JPEG at quality 0.8; otherwise the
    // bundled logo, or empty bytes if it can't be read.
    if (image_.size().width > 0) return ::ui::scaleToWidth(image_, kPreviewWidth).jpegData(0.8);
    platform::Bytes logo;
    std::string bytes;
    if (platform::sandbox::readFile(platform::bundle::pathForResource("Logo@2x", "png"), bytes))
        logo.assign(bytes.begin(), bytes.end());
    return logo;
}

void Share3rdPartViewController::alert(const std::string& title, const std::string& message,
                                       const std::string& button) {
    pui::AlertView::create(title, message, {}, button)->show();
}

void Share3rdPartViewController::shareToQQ(bool toQZone) {
    auto& qq = platform::services::QQService::shared();
    // Checked before building anything, so a missing QQ client only shows the alert.
    if (!qq.isQQInstalled()) {
        alert("", "未安装手机QQ客户端，\n请安装后重试.", "确定");
        return;
    }
    auto news = qqNewsObject(type_, item_, image_.size().width > 0, previewData());
    // No news object for a type other than 0 or 1; the tap then does nothing.
    if (!news) return;
    platform::services::QQSendMessageRequest request{*news};
    const int code = toQZone ? qq.sendReqToQZone(request) : qq.sendReq(request);
    // Only a send QQ reports as sent can later be matched by a success report.
    if (code == platform::services::kQQSendSent) ++pendingShares_;
    handleSendResult(code);
}

void Share3rdPartViewController::shareToWeixin(int scene) {
    auto request = weChatRequest(type_, item_, previewData(), scene);
    if (!request) return;
    // A false return from WeChat is shown as a missing client, and nothing is counted.
    if (!platform::services::WeChatService::shared().sendReq(*request)) {
        alert("", "未安装微信客户端，\n请安装后重试.", "确定");
        return;
    }
    ++pendingShares_;
}

void Share3rdPartViewController::handleSendResult(int code) {
    if (auto text = qqSendResultText(code)) alert("Error", *text, "取消");
}

void Share3rdPartViewController::actionDone() {
    // Only a broadcast page whose opener gave a class share reacts to the submit button.
    if (type_ != 1 || !classShare_) return;
    classShare_(classList_, hud_,
                platform::bindWeak(weakSelf<Share3rdPartViewController>(), &Share3rdPartViewController::actionReturn));
}

void Share3rdPartViewController::actionReturn() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void Share3rdPartViewController::shareSuccess() {
    // A report with no pending share, or one that arrives while a count is in flight, is dropped,
    // not queued.
    if (pendingShares_ == 0 || counting_) return;
    // Used up before the request, so a failed or refused count does not give the share back.
    --pendingShares_;
    counting_ = true;
    hud_->showIndeterminate(false);
    std::weak_ptr<Share3rdPartViewController> weak = weakSelf<Share3rdPartViewController>();
    app::HttpRequestManager().POST(
        platform::http::joinUrl(app::AppServerBase(), publicShareSuccessPath(type_)),
        publicShareSuccessFields(type_, item_), kCountTimeout,
        [weak](const Value& reply) {
            // A page already closed ignores the reply.
            auto self = weak.lock();
            if (!self) return;
            self->counting_ = false;
            self->hud_->hide(false);
            auto outcome = app::ServerReply::handle(reply);
            // A signed-out reply ends here with the overlay hidden and nothing counted.
            if (outcome.kind == app::ServerReply::Kind::SignedOut) return;
            if (outcome.kind == app::ServerReply::Kind::Failure) {
                self->hud_->showMsgThenHide2(outcome.message);
                return;
            }
            // The delegate sees the item before applyPublicShare raises its count.
            if (auto d = self->delegate()) d->share3rdPartViewControllerDidSharedMessage(*self, self->item_);
            applyPublicShare(self->item_);
            self->actionReturn();
        },
        [weak](const app::RequestError&) {
            // A failed request only clears the in-flight flag and the overlay; the share stays
            // used up and no message is shown.
            auto self = weak.lock();
            if (!self) return;
            self->counting_ = false;
            self->hud_->hide(false);
        });
}

}  // namespace ui
