#pragma once
// "改昵称": the display name, sent to the server; on success the session's
// Profile and its cache hold the new name and NicknameViewControllerNotification
// tells the pages that show it.

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {
class InsetsTextField;
class ProgressHud;
}  // namespace ui

namespace app {

class SharedManager;

// Posted after a successful change with the new name (text) as object.
inline constexpr const char* NicknameViewControllerNotification = "NicknameViewControllerNotification";

class NicknameViewController : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate,
                               public platform::ui::TextFieldDelegate {
public:
    static constexpr double kRequestTimeout = 10;
    static constexpr double kRowHeight = 45;
    static constexpr int kMaxLength = 10;

    NicknameViewController();
    ~NicknameViewController() override;

    const std::shared_ptr<::ui::InsetsTextField>& textFiled() const { return textFiled_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    void saveNickname();

    void viewDidLoad() override;

    int numberOfRowsInSection(platform::ui::TableView&, int section) override { return 1; }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    bool textFieldShouldReturn(platform::ui::TextField& field) override;

    const char* className() const override { return "NicknameViewController"; }

private:
    void nicknameChanged(const std::string& name);

    std::shared_ptr<::ui::InsetsTextField> textFiled_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    SharedManager& sm_;
    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace app
