#pragma once
// The page in the side drawer: the signed-in user (avatar, display name, user
// name), the app version, three rows that open pages on the tab in front (my
// account, my favourites, my works), the sign-out row, and controls that change
// the avatar and share the app to QQ or WeChat.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "ui/ImageActionSheet.h"

namespace platform::ui {
class Button;
class Label;
class NavigationController;
}  // namespace platform::ui

namespace app {

// Posted after an avatar change with the new full avatar address as object.
inline constexpr const char* HeadDidChangeNotification = "HeadDidChangeNotification";

class SettingViewController : public platform::ui::ViewController,
                              public platform::ui::TableViewDataSource,
                              public platform::ui::TableViewDelegate,
                              public ::ui::ImageActionSheetDelegate {
public:
    static constexpr double kLogoutTimeout = 8;
    static constexpr double kHeadWidth = 160;  // uploaded avatars are at most this wide

    SettingViewController() = default;
    ~SettingViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void recevieTopNavigationControllerDidChangeNotification(const platform::Notification& n);
    void recevieNicknameViewControllerNotification(const platform::Notification& n);

    // ---- Rows.
    int numberOfSectionsInTableView(platform::ui::TableView&) override { return 2; }
    int numberOfRowsInSection(platform::ui::TableView&, int section) override { return section == 0 ? 3 : 1; }
    std::optional<double> heightForHeaderInSection(platform::ui::TableView&, int) override { return 10.0; }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

    // ---- Actions.
    void actionChangeHead();
    // The picked pictures: the first becomes the avatar.
    void didSelectedImagesCallback(const std::vector<platform::media::Image>& images) override;
    void usreLogout();
    void tagsAliasCallback(int resultCode, const std::set<std::string>& tags, const std::string& alias) {}
    void actionShareToQQ();
    void actionShareToWeixin();
    void handleSendResult(int code);

    // The address the shares carry: port 9004 of the app server's host, "/Download".
    static std::string downloadPageURL();

    // ---- Outlets, for the drawer's picture and tests.
    const std::shared_ptr<platform::ui::TableView>& settingTableView() const { return settingTableView_; }
    const std::shared_ptr<platform::ui::Button>& headButton() const { return headButton_; }
    const std::shared_ptr<platform::ui::Label>& displayNameLabel() const { return displayNameLabel_; }
    const std::shared_ptr<platform::ui::Label>& usernameLabel() const { return usernameLabel_; }
    const std::shared_ptr<platform::ui::Label>& versionLabel() const { return versionLabel_; }
    const std::shared_ptr<platform::ui::Button>& qqButton() const { return qqButton_; }
    const std::shared_ptr<platform::ui::Button>& weixinButton() const { return weixinButton_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<::ui::ImageActionSheet>& sheet() const { return sheet_; }
    std::shared_ptr<platform::ui::NavigationController> topNavigationController() const { return top_; }

    const char* className() const override { return "SettingViewController"; }

private:
    std::shared_ptr<platform::ui::TableView> settingTableView_;
    std::shared_ptr<platform::ui::View> settingTableViewTopLine_;
    std::shared_ptr<platform::ui::Button> headButton_;
    std::shared_ptr<platform::ui::Label> displayNameLabel_;
    std::shared_ptr<platform::ui::Label> usernameLabel_;
    std::shared_ptr<platform::ui::Label> versionLabel_;
    std::shared_ptr<platform::ui::Button> qqButton_;
    std::shared_ptr<platform::ui::Button> weixinButton_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::shared_ptr<::ui::ImageActionSheet> sheet_;
    std::shared_ptr<platform::ui::NavigationController> top_;
    platform::ObserverSet observers_;
};

}  // namespace app
