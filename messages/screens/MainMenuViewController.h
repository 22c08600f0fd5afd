#pragma once
// The message tab's drop-down menu: one icon-and-title row per option bit, in
// the order "发帖" (1), "联系人" (2), "学生考勤" (4), "监控视频" (8). A tapped
// row's bit goes to the delegate (held weakly); the tab decides the rows and
// opens the screens.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class ImageView;
}

namespace messages {

class MainMenuViewController;

class MainMenuViewControllerDelegate {
public:
    virtual ~MainMenuViewControllerDelegate() = default;
    virtual void mainMenuViewController(MainMenuViewController& menu, std::uint64_t options) {}
};

class MainMenuViewController : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate {
public:
    static constexpr double kWidth = 160;
    static constexpr double kRowHeight = 44;
    // Room above the rows for the pointer towards the menu button.
    static constexpr double kTopInset = 13;

    struct Row {
        std::string title;
        std::uint64_t options = 0;
    };

    MainMenuViewController() : ViewController("MainMenuViewController") {}
    static std::shared_ptr<MainMenuViewController> initWithOptions(std::uint64_t options);

    void setOptions(std::uint64_t options);
    const std::vector<Row>& menus() const { return menus_; }
    std::shared_ptr<MainMenuViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MainMenuViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    const char* className() const override { return "MainMenuViewController"; }

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return int(menus_.size()); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

private:
    std::vector<Row> menus_;
    std::weak_ptr<MainMenuViewControllerDelegate> delegate_;
    std::shared_ptr<platform::ui::ImageView> backgroundImageView_;
    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace messages
