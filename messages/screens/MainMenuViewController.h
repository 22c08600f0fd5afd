#pragma once
// The message tab's drop-down menu: one icon-and-title row per option bit, in
// the order "发帖" (1), "联系人" (2), "学生考勤" (4), "监控视频" (8). A tapped
// row's bit goes to the delegate (held weakly); the tab decides the rows and
// opens the screens.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "ui/MenuViewController.h"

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

class MainMenuViewController : public ::ui::MenuViewController {
public:
    static constexpr double kWidth = 160;
    // Room above the rows for the pointer towards the menu button.
    static constexpr double kTopInset = 13;
    // The panel is opaque: the list under the menu never shows through.
    static constexpr platform::ui::Color kPanelColor = platform::ui::Color::rgb255(40, 40, 40);
    static constexpr platform::ui::Color kSeparatorColor = platform::ui::Color::rgb255(68, 68, 68);
    static constexpr platform::EdgeInsets kBackgroundCaps{18, 4, 4, 24};

    struct Row {
        std::string title;
        std::uint64_t options = 0;
    };

    MainMenuViewController() : MenuViewController("MainMenuViewController") {}
    static std::shared_ptr<MainMenuViewController> initWithOptions(std::uint64_t options);

    void setOptions(std::uint64_t options);
    const std::vector<Row>& menus() const { return menus_; }
    std::shared_ptr<MainMenuViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MainMenuViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    const char* className() const override { return "MainMenuViewController"; }

private:
    std::size_t rowCount() const override { return menus_.size(); }
    std::string rowTitle(std::size_t row) const override { return menus_[row].title; }
    void rowSelected(std::size_t row) override;

    std::vector<Row> menus_;
    std::weak_ptr<MainMenuViewControllerDelegate> delegate_;
    std::shared_ptr<platform::ui::ImageView> backgroundImageView_;
};

}  // namespace messages
