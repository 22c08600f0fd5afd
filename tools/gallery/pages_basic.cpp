// Views, labels, images, buttons and the small controls.

#include <cmath>

#include "Gallery.h"
#include "platform/media/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"

using namespace platform;
using namespace platform::ui;

namespace {

// A picture drawn here: a sunset-coloured square with a darker ring, w x h points at 2x.
media::Image sample(double w, double h) {
    // Draws on a 2x canvas at w x h points: the square, a filled ellipse inset 20% on each side,
    // and a 2-point ring inset 10%.
    Canvas c({w, h}, 2);
    c.fillRect({0, 0, w, h}, Color::rgb255(255, 170, 60));
    c.fillEllipse({w * 0.2, h * 0.2, w * 0.6, h * 0.6}, Color::rgb255(230, 80, 40));
    c.strokeEllipse({w * 0.1, h * 0.1, w * 0.8, h * 0.8}, Color::rgb255(120, 40, 20), 2);
    return c.makeImage();
}

// A bubble with fixed 10-point corners, for stretching.
media::Image bubble() {
    // A 30-point square holding a rounded rectangle with a radius of 9. The 10-point insets passed
    // to resizable keep the corners whole while the middle stretches to any size.
    Canvas c({30, 30}, 2);
    c.fillPath(Path::roundedRect({1, 1, 28, 28}, 9), Color::rgb255(2, 189, 0));
    c.strokePath(Path::roundedRect({1, 1, 28, 28}, 9), Color::rgb255(0, 120, 0), 2);
    return c.makeImage().resizable(EdgeInsets::all(10));
}

// Makes a plain view with a background colour, used for the coloured squares below.
ViewRef box(Rect f, Color c) {
    auto v = View::create(f);
    v->setBackgroundColor(c);
    return v;
}

// Each row is a 300-wide container placed 10 in from the left. The sheet keeps that x because it
// is positive, so the squares inside are laid out relative to the row.
gallery::Register views("views", [] {
    gallery::Sheet sheet;
    auto row = View::create({10, 0, 300, 80});
    auto plain = box({0, 10, 60, 60}, Color::rgb255(52, 152, 219));
    auto rounded = box({70, 10, 60, 60}, Color::rgb255(46, 204, 113));
    rounded->setCornerRadius(12);
    auto bordered = box({140, 10, 60, 60}, Color::white());
    bordered->setBorderWidth(3);
    bordered->setBorderColor(Color::rgb255(231, 76, 60));
    // A corner radius of 30 is half the 60-point side, so the bordered square draws as a circle.
    bordered->setCornerRadius(30);
    auto shadowed = box({210, 10, 60, 60}, Color::white());
    shadowed->setShadowOpacity(0.5);
    shadowed->setShadowOffset({0, 3});
    shadowed->setShadowRadius(6);
    for (auto& v : {plain, rounded, bordered, shadowed}) row->addSubview(v);
    sheet.add("背景、圆角、边框、阴影 (background, corners, border, shadow)", row);

    auto row2 = View::create({10, 0, 300, 90});
    auto turned = box({20, 15, 60, 60}, Color::rgb255(155, 89, 182));
    // Rotates by pi / 8, about 22.5 degrees. The scaled box next to it stretches to 1.3 times the
    // width and 0.7 times the height.
    turned->setTransform(AffineTransform::makeRotation(M_PI / 8));
    auto scaled = box({110, 15, 60, 60}, Color::rgb255(241, 196, 15));
    scaled->setTransform(AffineTransform::makeScale(1.3, 0.7));
    auto faded = box({200, 15, 60, 60}, Color::rgb255(52, 73, 94));
    faded->setAlpha(0.4);
    for (auto& v : {turned, scaled, faded}) row2->addSubview(v);
    sheet.add("变换与透明度 (transform, alpha)", row2);

    auto clip = box({10, 0, 120, 60}, Color::rgb255(236, 240, 241));
    clip->setClipsToBounds(true);
    clip->setCornerRadius(10);
    // The orange child starts at x -20 and runs past the grey box's bottom. With clipsToBounds on,
    // only the part inside the rounded grey box is drawn.
    clip->addSubview(box({-20, 20, 100, 60}, Color::rgb255(230, 126, 34)));
    sheet.add("裁剪 (clips to rounded bounds)", clip);
    return sheet.view();
});

gallery::Register labels("labels", [] {
    gallery::Sheet sheet;
    auto l1 = Label::create({0, 0, 300, 24});
    l1->setText("家校通 — 系统字体 17");
    sheet.add("单行 (one line, system font)", l1);

    auto l2 = Label::create({0, 0, 300, 24});
    l2->setText("粗体标题 Bold title");
    l2->setFont(Font::boldSystemFont(20));
    l2->setTextColor(Color::rgb255(2, 120, 0));
    sheet.add("粗体 20 (bold system font)", l2);

    auto l3 = Label::create({0, 0, 300, 20});
    l3->setText("HelveticaNeue-Bold 14: 名称映射到粗体");
    l3->setFont(Font::named("HelveticaNeue-Bold", 14));
    sheet.add("命名字体 (named font)", l3);

    // Each alignment gets its own white-backed label of the same width, so the text's position
    // inside the bar shows the alignment.
    for (auto [caption, align] : {std::pair{"左对齐", TextAlignment::Left}, std::pair{"居中", TextAlignment::Center},
                                  std::pair{"右对齐", TextAlignment::Right}}) {
        auto l = Label::create({0, 0, 300, 20});
        l->setText(std::string(caption) + " alignment");
        l->setTextAlignment(align);
        l->setBackgroundColor(Color::white());
        sheet.add(caption, l);
    }

    auto l4 = Label::create({0, 0, 300, 20});
    l4->setText("这是一段很长很长的通知文字，超出宽度时在末尾截断显示省略号。");
    l4->setFont(Font::systemFont(15));
    sheet.add("截断 (truncate tail)", l4);

    // The label starts at zero height. Once the text is set, sizeThatFits with a zero height limit
    // gives the wrapped height, and the frame is reset to it before the sheet reads it.
    auto l5 = Label::create({0, 0, 300, 0});
    l5->setNumberOfLines(0);
    l5->setFont(Font::systemFont(14));
    l5->setText(
        "多行文字：今天下午三点在学校礼堂召开家长会，请各位家长准时参加。"
        "Multi-line text wraps by words and characters.");
    l5->setFrame({0, 0, 300, l5->sizeThatFits({300, 0}).height});
    l5->setBackgroundColor(Color::white());
    sheet.add("多行 (numberOfLines 0, sized to fit)", l5);

    // Each run carries its own font and colour. The link run alone uses the bold font.
    AttributedString s("富文本 ", TextAttributes::withFont(Font::systemFont(16)));
    s.append("#话题#", TextAttributes::withFont(Font::systemFont(16), Color::purple()));
    s.append(" 带图片 ", TextAttributes::withFont(Font::systemFont(16)));
    // The attachment's rect origin y of -4 moves the 20-point sample image below the line
    // position, so it sits level with the text.
    s.append(AttributedString::withAttachment({sample(20, 20), Rect{0, -4, 20, 20}}));
    s.append(" 和链接", TextAttributes::withFont(Font::boldSystemFont(16), Color::rgb255(0, 122, 255)));
    auto l6 = Label::create({0, 0, 300, 28});
    l6->setAttributedText(s);
    sheet.add("属性文字与内嵌图片 (attributed, inline image)", l6);
    return sheet.view();
});

gallery::Register images("images", [] {
    gallery::Sheet sheet;
    media::Image img = sample(60, 40);
    auto row = View::create({10, 0, 300, 70});
    double x = 0;
    // Shows the same 60x40 image in four 64-point square views, one per content mode, at 74-point
    // steps (x 0, 74, 148, 222). Clipping keeps the aspect-fill and centre results inside each
    // frame.
    for (ContentMode m :
         {ContentMode::ScaleToFill, ContentMode::ScaleAspectFit, ContentMode::ScaleAspectFill, ContentMode::Center}) {
        auto v = ImageView::create({x, 0, 64, 64});
        v->setImage(img);
        v->setContentMode(m);
        v->setBackgroundColor(Color::white());
        v->setClipsToBounds(true);
        v->setBorderWidth(0.5);
        v->setBorderColor(Color::gray());
        row->addSubview(v);
        x += 74;
    }
    sheet.add("填充、适应、充满、居中 (content modes)", row);

    // The bubble's 10-point insets let it stretch to 280x60 with its corners unchanged. The white
    // label is a subview so it draws over the stretched image.
    auto stretched = ImageView::create({10, 0, 280, 60});
    stretched->setImage(bubble());
    auto text = Label::create({10, 0, 260, 60});
    text->setText("九宫格拉伸：圆角不变形");
    text->setTextColor(Color::white());
    stretched->addSubview(text);
    sheet.add("九宫格拉伸 (9-slice with cap insets)", stretched);

    auto avatar = ImageView::create({10, 0, 60, 60});
    avatar->setImage(sample(60, 60));
    // A radius of 30 on a 60-point view, plus clipping, gives a circular avatar.
    avatar->setCornerRadius(30);
    avatar->setClipsToBounds(true);
    sheet.add("圆形头像 (circle)", avatar);
    return sheet.view();
});

gallery::Register buttons("buttons", [] {
    gallery::Sheet sheet;
    // Every image-backed button shares the bubble background, white bold title and a 60% alpha
    // title for the highlighted state.
    auto make = [](const char* title) {
        auto b = Button::create({0, 0, 140, 40});
        b->setTitle(title);
        b->setBackgroundImage(bubble());
        b->setTitleColor(Color::white());
        b->setTitleColor(Color::white().withAlpha(0.6), ControlState::Highlighted);
        b->setFont(Font::boldSystemFont(16));
        return b;
    };
    auto row = View::create({10, 0, 300, 40});
    auto normal = make("登录");
    auto pressed = make("按下");
    pressed->setFrame({150, 0, 140, 40});
    // Forcing the highlighted state shows the pressed look without a touch. The frame was moved
    // first so it sits 10 points right of the normal button.
    pressed->setHighlighted(true);
    row->addSubview(normal);
    row->addSubview(pressed);
    sheet.add("背景图按钮：正常与按下 (normal, highlighted)", row);

    auto row2 = View::create({10, 0, 300, 40});
    auto disabled = make("不可用");
    disabled->setEnabled(false);
    auto system = Button::create({150, 0, 140, 40}, ButtonType::System);
    system->setTitle("系统按钮 System");
    row2->addSubview(disabled);
    row2->addSubview(system);
    sheet.add("禁用与系统按钮 (disabled, system)", row2);

    auto withImage = Button::create({0, 0, 200, 44}, ButtonType::System);
    withImage->setImage(sample(24, 24));
    withImage->setTitle("图片在左 标题在右");
    withImage->setBackgroundColor(Color::white());
    withImage->setCornerRadius(6);
    sheet.add("图片与标题 (image left of title)", withImage);

    auto stacked = Button::create({0, 0, 80, 70}, ButtonType::System);
    stacked->setImage(sample(30, 30));
    stacked->setTitle("相册");
    // Lays the button out first, so the image view and title label frames read on the next line
    // hold their laid-out sizes.
    stacked->layoutIfNeeded();
    Size is = stacked->imageView()->frame().size, ts = stacked->titleLabel()->frame().size;
    double total = 4 + is.height + ts.height;
    // The negative insets move the image up and the title down by what the other takes, stacking
    // them 4 points apart. Example: image 30 tall, title 20 tall and 24 wide give total 54. The
    // image gets -24 first and -24 last, and the title gets -30 second and -34 third.
    stacked->setImageEdgeInsets({-(total - is.height), 0, 0, -ts.width});
    stacked->setTitleEdgeInsets({0, -is.width, -(total - ts.height), 0});
    stacked->setBackgroundColor(Color::white());
    sheet.add("图片在上 (edge insets stack image over title)", stacked);
    return sheet.view();
});

gallery::Register controls("controls", [] {
    gallery::Sheet sheet;
    auto row = View::create({10, 0, 300, 31});
    // The switches are created with zero-size frames; only their origins place them, 70 points
    // apart.
    auto off = Switch::create({0, 0, 0, 0});
    auto on = Switch::create({70, 0, 0, 0});
    on->setOn(true);
    row->addSubview(off);
    row->addSubview(on);
    sheet.add("开关 (switch off, on)", row);

    auto slider = Slider::create({0, 0, 280, 31});
    slider->setValue(0.35);
    sheet.add("滑块 (slider at 0.35)", slider);

    auto progress = ProgressView::create({0, 0, 280, 2});
    progress->setProgress(0.6);
    // The 4 passed here makes the sheet advance 4 points for the 2-point progress bar, leaving its
    // frame at 2.
    sheet.add("进度 (progress 0.6)", progress, 4);

    auto segments = SegmentedControl::create({"直播", "回放", "预告"}, {0, 0, 280, 29});
    segments->setSelectedSegmentIndex(1);
    sheet.add("分段控件 (segmented, second selected)", segments);

    // The page control is placed on a dark grey backing view of the same size.
    auto dotsBack = View::create({0, 0, 280, 37});
    dotsBack->setBackgroundColor(Color::darkGray());
    auto dots = PageControl::create({0, 0, 280, 37});
    dots->setNumberOfPages(5);
    dots->setCurrentPage(2);
    dotsBack->addSubview(dots);
    sheet.add("页码 (page control, page 3 of 5)", dotsBack);

    auto spinBack = View::create({0, 0, 120, 50});
    spinBack->setBackgroundColor(Color(0, 0, 0, 0.7));
    spinBack->setCornerRadius(8);
    // The large white indicator and the grey one share a translucent black rounded backing,
    // centred 60 points apart. Both are started so the picture shows them animating.
    auto spinner = ActivityIndicatorView::create(ActivityIndicatorStyle::WhiteLarge);
    spinner->setCenter({30, 25});
    spinner->startAnimating();
    auto gray = ActivityIndicatorView::create(ActivityIndicatorStyle::Gray);
    gray->setCenter({90, 25});
    gray->startAnimating();
    spinBack->addSubview(spinner);
    spinBack->addSubview(gray);
    sheet.add("活动指示器 (activity indicators)", spinBack);
    return sheet.view();
});

}  // namespace
