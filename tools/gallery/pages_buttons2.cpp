// The drawn buttons, the hold-to-talk button, the inset field, tooltips and avatars.

#include "Gallery.h"
#include "platform/media/Image.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "ui/ButtonHelper.h"
#include "ui/DrawnButtons.h"
#include "ui/HeadImage.h"
#include "ui/InsetsTextField.h"
#include "ui/TooltipView.h"

using platform::Value;
using platform::media::Image;
using namespace platform::ui;

namespace {

// Rows start 10 points from the left, and the sheet keeps that x because it is positive.
ViewRef row(double height) { return View::create({10, 0, 300, height}); }

gallery::Register buttons2("buttons2", [] {
    gallery::Sheet sheet;

    auto flat = row(40);
    auto share = ::ui::FlatButton::create({0, 0, 90, 36});
    share->setTitle(std::string("分享"), Color::white());
    auto pressed = ::ui::FlatButton::create({100, 0, 90, 36});
    pressed->setTitle(std::string("已按下"), Color::white());
    // The highlighted colour is set before the state is forced on, so the button draws in the
    // pressed colour.
    pressed->setBtnColor(Color::rgb255(0, 140, 0), ControlState::Highlighted);
    pressed->setHighlighted(true);
    auto off = ::ui::FlatButton::create({200, 0, 90, 36});
    off->setTitle(std::string("不可用"), Color::white());
    // Same approach for the disabled look: the disabled colour is set, then enabled is turned off.
    off->setBtnColor(Color::fromWhite(0.7), ControlState::Disabled);
    off->setEnabled(false);
    for (ViewRef b : std::initializer_list<ViewRef>{share, pressed, off}) flat->addSubview(b);
    sheet.add("FlatButton：普通 / 按下 / 禁用", flat);

    auto rounded = row(40);
    auto left = ::ui::RoundedButton::create({0, 0, 70, 32});
    // The two halves sit edge to edge (x 0 and x 70, each 70 wide). With only the outer corners
    // rounded, they draw as one split control.
    left->setRoundingCorners(RectCornerTopLeft | RectCornerBottomLeft);
    left->setTitle(std::string("消息"));
    left->setSelected(true);
    // The blue fill is tied to the selected state, which was set on the line before, so it shows.
    left->setFillColor(Color::rgb255(0, 120, 220), ControlState::Selected);
    auto right = ::ui::RoundedButton::create({70, 0, 70, 32});
    right->setRoundingCorners(RectCornerTopRight | RectCornerBottomRight);
    right->setTitle(std::string("通话"));
    auto outline = ::ui::RoundedButton::create({150, 0, 70, 32});
    outline->setTitle(std::string("描边"));
    // The stroke width and colour are set only on the third button, for the outlined look.
    outline->setStorkeLineWidth(2);
    outline->setStorkeColor(Color::rgb255(0, 100, 0), ControlState::Normal);
    auto disabled = ::ui::RoundedButton::create({230, 0, 70, 32});
    disabled->setTitle(std::string("禁用"));
    disabled->setEnabled(false);
    for (ViewRef b : std::initializer_list<ViewRef>{left, right, outline, disabled}) rounded->addSubview(b);
    sheet.add("RoundedButton：选中 / 普通 / 描边 / 禁用", rounded);

    auto talk = row(44);
    auto idle = ::ui::TalkButton::create({0, 0, 145, 40});
    auto held = ::ui::TalkButton::create({155, 0, 145, 40});
    held->setHighlighted(true);
    talk->addSubview(idle);
    talk->addSubview(held);
    sheet.add("TalkButton：按住说话 / 松开发送", talk);

    // The field is built in code, so awakeFromNib is called directly after the 20-point rounded
    // background image is set.
    auto field = ::ui::InsetsTextField::create({10, 0, 300, 40});
    Canvas c({20, 20}, 2);
    c.fillPath(Path::roundedRect({0.5, 0.5, 19, 19}, 4), Color::white());
    c.strokePath(Path::roundedRect({0.5, 0.5, 19, 19}, 4), Color::fromWhite(0.75), 1);
    field->setBackground(c.makeImage());
    field->awakeFromNib();
    field->setPlaceholder("请输入新的昵称");
    // The fourth argument gives the placeholder colour an alpha of 0.6.
    field->setPlaceholderColor(Color::rgb255(200, 60, 60, 0.6));
    sheet.add("InsetsTextField（占位文字颜色带透明度）", field);

    auto valid = ::ui::ValidTooltipView::create();
    // The tooltip gets a zero-height frame. The sheet reads the frame when add runs, after
    // setText.
    valid->setFrame({10, 0, 300, 0});
    valid->setText("昵称可以使用");
    sheet.add("ValidTooltipView", valid);
    auto invalid = ::ui::InvalidTooltipView::create();
    invalid->setFrame({10, 0, 300, 0});
    invalid->setText("密码长度应为4-20位，请重新输入您的新密码并再次确认");
    sheet.add("InvalidTooltipView", invalid);

    auto heads = row(60);
    // The three image calls pass different empty values: a default Value, Value::null() and an
    // empty string.
    auto square = ImageView::create({0, 0, 56, 56});
    ::ui::getImageWithURL(*square, Value(), "DefaultHead.png");
    auto round = ImageView::create({70, 0, 56, 56});
    ::ui::getHeadWithURL(*round, Value::null());
    auto headButton = Button::create({140, 0, 56, 56});
    ::ui::getHeadWithURL(*headButton, Value(""));
    // The default head image is scaled to 30 points before centerImageAndTitle stacks it over the
    // title with a spacing of 4.
    auto stacked = Button::create({210, 0, 80, 60});
    stacked->setImage(Image::named("DefaultHead.png").scaledTo({30, 30}));
    stacked->setTitle(std::string("王老师"));
    stacked->setTitleColor(Color::darkGray());
    stacked->setFont(Font::systemFont(12));
    ::ui::centerImageAndTitle(*stacked, 4);
    // All four avatars go into the 60-point row at 70-point steps.
    for (auto& v : std::initializer_list<ViewRef>{square, round, headButton, stacked}) heads->addSubview(v);
    sheet.add("头像：占位图 / 圆形 / 圆形按钮 / 图上字下", heads);

    return sheet.view();
});

}  // namespace
