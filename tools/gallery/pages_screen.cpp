// A whole window as a screen would fill it: bar, list rows, tab strip.

#include "Gallery.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Registered under "window". Instead of using a sheet, this builds one 320 × 568 Window and
// returns it directly.
gallery::Register screen("window", [] {
    auto window = Window::create({0, 0, 320, 568});
    window->setBackgroundColor(Color::rgb255(240, 240, 240));
    auto bar = View::create({0, 0, 320, 64});
    bar->setBackgroundColor(Color::rgb255(2, 189, 0));
    // The title spans x 60 to 260 and starts at y 20, so it fills the lower 44 points of the
    // 64-point bar.
    auto title = Label::create({60, 20, 200, 44});
    title->setText("消息中心");
    title->setTextAlignment(TextAlignment::Center);
    title->setTextColor(Color::white());
    title->setFont(Font::boldSystemFont(18));
    bar->addSubview(title);
    window->addSubview(bar);

    // The avatar is drawn once, at scale 2, into a 36 × 36 canvas, and the same image is reused by
    // all five rows.
    Canvas face({36, 36}, 2);
    face.fillEllipse({0, 0, 36, 36}, Color::rgb255(52, 152, 219));
    face.drawText("王", {0, 6, 36, 24}, Font::boldSystemFont(18), Color::white(), TextAlignment::Center);
    media::Image avatar = face.makeImage();
    const char* names[] = {"王老师", "李老师", "三年级二班", "考勤通知", "张同学家长"};
    const char* lines[] = {"明天上午九点开运动会，请穿运动服。", "作业已经批改完毕。", "班级相册更新了 12 张照片",
                           "张小明 已到校 07:45", "谢谢老师！"};
    for (int i = 0; i < 5; ++i) {
        // The five 60-point rows run from y 64 to 364, directly under the bar.
        auto row = View::create({0, 64 + i * 60.0, 320, 60});
        row->setBackgroundColor(Color::white());
        auto img = ImageView::create({10, 12, 36, 36});
        img->setImage(avatar);
        auto name = Label::create({56, 10, 200, 20});
        name->setText(names[i]);
        name->setFont(Font::systemFont(16));
        auto line = Label::create({56, 32, 250, 18});
        line->setText(lines[i]);
        line->setFont(Font::systemFont(13));
        line->setTextColor(Color::gray());
        // The 0.5-point separator at y 59.5 lies on each row's bottom edge and starts at x 56, in
        // line with the text.
        auto sep = View::create({56, 59.5, 264, 0.5});
        sep->setBackgroundColor(Color::lightGray());
        for (ViewRef v : std::vector<ViewRef>{img, name, line, sep}) row->addSubview(v);
        window->addSubview(row);
    }
    // The tab strip is placed at 568 − 49 = 519, so it ends at the bottom of the window.
    auto tabs = View::create({0, 519, 320, 49});
    tabs->setBackgroundColor(Color::fromWhite(0.97));
    const char* tabNames[] = {"消息", "直播", "发现"};
    for (int i = 0; i < 3; ++i) {
        // Each button is 320 / 3 ≈ 106.67 wide, at x 0, 106.67 and 213.33. Only the first title
        // uses the bar's green.
        auto b = Button::create({i * 320.0 / 3, 0, 320.0 / 3, 49});
        b->setTitle(tabNames[i]);
        b->setTitleColor(i == 0 ? Color::rgb255(2, 189, 0) : Color::gray());
        b->setFont(Font::systemFont(12));
        tabs->addSubview(b);
    }
    window->addSubview(tabs);
    // The window is returned as a View, the type the registered builders return.
    return std::static_pointer_cast<View>(window);
});

}  // namespace
