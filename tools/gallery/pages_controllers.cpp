// Screens in their containers: a navigation stack, the tab shell, an alert and an
// action sheet, each in a 320 x 568 window dressed as the app dresses its bars.

#include <cmath>

#include "Gallery.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LaunchScreen.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Text attributes of one colour.
TextAttributes withColour(Color c) {
    // Only the foreground colour is set. Every other field keeps the TextAttributes default, so
    // assigning the result replaces any other title attribute set earlier on that appearance.
    TextAttributes a;
    a.foregroundColor = c;
    return a;
}

// The app's bar look: dark bars, grey items, white titles; red selected tab titles.
void dressBars() {
    // The appearance objects are reached by reference and changed in place, so these values
    // outlast the call. Each page calls this before it builds its controllers.
    auto& nav = NavigationBar::appearance();
    nav.translucent = false;
    nav.barStyle = BarStyle::Black;
    nav.tintColor = Color::fromWhite(223 / 255.0);
    nav.barTintColor = Color::rgb255(48, 47, 52);
    nav.titleTextAttributes = withColour(Color::white());
    // The tab bar gets only non-translucency here; its background picture is set per shell in
    // tabShell.
    TabBar::appearance().translucent = false;
    TabBarItem::appearance().normalTitleTextAttributes = withColour(Color::rgb255(152, 152, 152));
    TabBarItem::appearance().selectedTitleTextAttributes = withColour(Color::rgb255(208, 7, 17));
}

// The status bar's texts over the top 20 points (the system draws them on a phone).
void statusBar(const std::shared_ptr<Window>& window, Color color) {
    // The strip takes no touches, so taps fall through to the screen beneath.
    auto bar = View::create({0, 0, 320, 20});
    bar->setUserInteractionEnabled(false);
    // Three 100-point labels at x 6, 110 and 214 span 6–106, 110–210 and 214–314, aligned left,
    // centre and right.
    auto left = Label::create({6, 0, 100, 20});
    left->setText("中国移动");
    auto time = Label::create({110, 0, 100, 20});
    time->setText("09:41");
    time->setTextAlignment(TextAlignment::Center);
    auto right = Label::create({214, 0, 100, 20});
    right->setText("100%");
    right->setTextAlignment(TextAlignment::Right);
    for (auto& l : {left, time, right}) {
        l->setFont(Font::boldSystemFont(12));
        l->setTextColor(color);
        bar->addSubview(l);
    }
    // Pages call this after the root controller is set, so the strip is added after the root's
    // view and sits above it.
    window->addSubview(bar);
}

media::Image avatar() {
    Canvas c({36, 36}, 2);
    c.fillEllipse({0, 0, 36, 36}, Color::rgb255(52, 152, 219));
    // The 24-point-high text box starts 6 points down, which centres the 18-point glyph in the
    // 36-point circle.
    c.drawText("王", {0, 6, 36, 24}, Font::boldSystemFont(18), Color::white(), TextAlignment::Center);
    return c.makeImage();
}

media::Image menuIcon() {
    Canvas c({22, 22}, 2);
    // Three bars 2.5 points high start at y 4, 10 and 16, running from x 2 to 20.
    for (int i = 0; i < 3; ++i) c.fillRect({2, 4 + i * 6.0, 18, 2.5}, Color::black());
    return c.makeImage();
}

// Rows are 50 points tall but step 51 from y 10, so a 1-point strip of the 0.94 grey shows between
// them. For example, the third row starts at 10 + 2 × 51 = 112.
std::shared_ptr<ViewController> listScreen(const std::string& title, std::vector<std::string> rows) {
    auto vc = std::make_shared<ViewController>();
    vc->setTitle(title);
    const ViewRef& v = vc->view();
    v->setBackgroundColor(Color::fromWhite(0.94));
    double y = 10;
    for (auto& text : rows) {
        auto row = View::create({0, y, 320, 50});
        row->setBackgroundColor(Color::white());
        auto label = Label::create({15, 0, 290, 50});
        label->setText(text);
        label->setFont(Font::systemFont(16));
        row->addSubview(label);
        v->addSubview(row);
        y += 51;
    }
    return vc;
}

std::shared_ptr<ViewController> messageRoot() {
    auto root =
        listScreen("消息", {"三年级二班：明天上午九点开运动会", "考勤：张小明 已到校 07:45", "私信：谢谢老师！"});
    // A corner radius of half the 36-point side makes the button a circle, and clipping trims the
    // avatar to it.
    auto head = Button::create({0, 0, 36, 36});
    head->setImage(avatar());
    head->setCornerRadius(18);
    head->setClipsToBounds(true);
    root->navigationItem().setLeftBarButtonItems({BarButtonItem::fixedSpace(0), BarButtonItem::withCustomView(head)});
    root->navigationItem().setRightBarButtonItems({BarButtonItem::fixedSpace(0), BarButtonItem::withImage(menuIcon())});
    return root;
}

std::shared_ptr<TabBarController> tabShell() {
    auto tab = TabBarController::create();
    const char* titles[] = {"消息", "直播", "发现"};
    std::vector<ViewControllerRef> tabs;
    for (int i = 0; i < 3; ++i) {
        // Only the first tab gets the message screen with its bar buttons; the other two get a
        // one-row list.
        auto root = i == 0 ? messageRoot() : listScreen(titles[i], {i == 1 ? "正在直播：升旗仪式" : "精彩回放"});
        auto nav = NavigationController::create(root);
        auto& item = nav->tabBarItem();
        item.setTitle(titles[i]);
        // The app's own pictures, in their own colours.
        item.setImage(media::Image::named(std::string(titles[i]) + ".png"));
        item.setSelectedImage(media::Image::named(std::string(titles[i]) + "Selected.png"));
        item.setImageRenderingMode(ImageRenderingMode::AlwaysOriginal);
        tabs.push_back(nav);
    }
    // The live tab's selected picture carries its label.
    TextAttributes clear;
    clear.foregroundColor = Color::clear();
    tabs[1]->tabBarItem().setTitleTextAttributes(clear, ControlState::Selected);
    tab->setViewControllers(tabs);
    // The 1-point caps stretch the middle of the blank background across the bar; the live page
    // swaps this picture after selecting tab 1.
    tab->tabBar()->setBackgroundImage(media::Image::named("TabBarBackgroundBlank.png")
                                          .resizable(EdgeInsets::all(1), media::ImageResizingMode::Stretch));
    return tab;
}

std::shared_ptr<Window> screenWindow(std::shared_ptr<ViewController> root) {
    // The window is made key and visible before its root controller is set.
    auto window = Window::create({0, 0, 320, 568});
    window->setBackgroundColor(Color::black());
    window->makeKeyAndVisible();
    window->setRootViewController(std::move(root));
    return window;
}

gallery::Register navigation("controllers-navigation", [] {
    dressBars();
    auto nav = NavigationController::create(messageRoot());
    auto window = screenWindow(nav);
    auto detail = listScreen("消息全文", {"第一楼：王老师", "第二楼：张同学家长 回复"});
    detail->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("编辑"));
    // The detail screen is pushed without animation, so the page shows it on top of the message
    // list at once.
    nav->pushViewController(detail, false);
    statusBar(window, Color::white());
    // Layout runs last, after the status strip is added, so every view has its frame when the
    // window is returned.
    window->layoutIfNeeded();
    return std::static_pointer_cast<View>(window);
});

gallery::Register tabs("controllers-tabbar", [] {
    dressBars();
    auto tab = tabShell();
    auto window = screenWindow(tab);
    statusBar(window, Color::white());
    window->layoutIfNeeded();
    return std::static_pointer_cast<View>(window);
});

// The live tab selected: its picture draws its label, on the live background.
gallery::Register liveTab("controllers-tabbar-live", [] {
    dressBars();
    auto tab = tabShell();
    auto window = screenWindow(tab);
    // The selection is made before the background is replaced, so the shell's blank background is
    // overwritten by the live one.
    tab->setSelectedIndex(1);
    tab->tabBar()->setBackgroundImage(
        media::Image::named("TabBarBackground.png").resizable(EdgeInsets::all(1), media::ImageResizingMode::Stretch));
    statusBar(window, Color::white());
    window->layoutIfNeeded();
    return std::static_pointer_cast<View>(window);
});

// What the screen shows from the start through the launch pause.
gallery::Register launch("launch-screen", [] {
    auto view = ImageView::create({0, 0, 320, 568});
    // The picture is made at the window's 320 × 568 size.
    view->setImage(launchScreenImage({320, 568}, 2));
    return std::static_pointer_cast<View>(view);
});

gallery::Register alert("controllers-alert", [] {
    dressBars();
    auto window = screenWindow(tabShell());
    // The alert is given a cancel title and one other button; show() gets no view to show in.
    auto dialog = AlertView::create("安全提示", "您的密码已经被修改，请重新登录.", {}, "取消", {"确定"});
    dialog->show();
    statusBar(window, Color::white());
    window->layoutIfNeeded();
    return std::static_pointer_cast<View>(window);
});

gallery::Register sheet("controllers-actionsheet", [] {
    dressBars();
    auto tab = tabShell();
    auto window = screenWindow(tab);
    // The sheet has a cancel title, one destructive title and two others, and is shown over the
    // tab shell's view.
    auto actionSheet = ActionSheet::create("更换头像", {}, "取消", "确认删除", {"拍照", "从相册选择"});
    actionSheet->showInView(tab->view());
    statusBar(window, Color::white());
    window->layoutIfNeeded();
    return std::static_pointer_cast<View>(window);
});

}  // namespace
