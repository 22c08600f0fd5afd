// Progress overlays over a screen's content, and the small view, table, colour and
// image helpers.

#include "Gallery.h"
#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "ui/CommonHelperViews.h"
#include "ui/ProgressHud.h"
#include "ui/UIImageHelper.h"
#include "ui/ViewCategories.h"

using namespace platform::ui;
using platform::media::Image;

namespace {

// A piece of a notice list for the overlay to cover.
std::shared_ptr<View> screen() {
    // The four rows start at y 8 and step by 36 (8, 44, 80, 116). The last ends at 146, inside the
    // 150-point host.
    auto host = View::create({10, 0, 300, 150});
    host->setBackgroundColor(Color::white());
    host->setClipsToBounds(true);
    const char* rows[] = {"三年级二班 家长会通知", "本周食谱已更新", "期中考试安排", "校车路线调整"};
    double y = 8;
    for (const char* r : rows) {
        auto l = Label::create({12, y, 276, 30});
        l->setText(r);
        l->setFont(Font::systemFont(15));
        host->addSubview(l);
        y += 36;
    }
    return host;
}

// Fades are cut short so the picture shows the overlay as it stands when shown.
void settled(const std::shared_ptr<ui::ProgressHud>& hud) {
    // A null result is ignored; otherwise any running animations are removed so the overlay is
    // drawn in its final state.
    if (hud) hud->removeAllAnimations();
}

// Registered under "progress". The first two overlays are built with initWithView; the last three
// come from static helpers whose result goes through settled().
gallery::Register progress("progress", [] {
    gallery::Sheet sheet;

    auto spinner = screen();
    auto hud = ui::ProgressHud::initWithView(spinner, {}, false);
    hud->showIndeterminateWithMsg("正在加载...", false);
    sheet.add("转圈与文字 showIndeterminateWithMsg", spinner);

    auto text = screen();
    // The third argument is true here and false in the spinner panel above; this panel's caption
    // names the grey background.
    auto tinted = ui::ProgressHud::initWithView(text, {}, true);
    tinted->showMsg("保存成功，正在返回上一页", false);
    sheet.add("只有文字，needColor 灰色背景", text);

    auto ok = screen();
    // The helper returns the overlay it shows, which is passed straight to settled() so its fade
    // does not affect the picture.
    settled(ui::ProgressHud::showSuccess("提交成功", ok));
    sheet.add("成功图标 showSuccess（0.7 秒后消失）", ok);

    auto bad = screen();
    settled(ui::ProgressHud::showError("网络连接失败，请稍后重试", bad));
    sheet.add("错误图标 showError", bad);

    auto dim = screen();
    settled(ui::ProgressHud::showMessag("登录中...", dim));
    sheet.add("变暗背景 showMessag", dim);
    return sheet.view();
});

// A row of a 44 × 28 chip, coloured by parsing text with colorWithHexString, next to the text
// itself in quotes, so the input and the resulting colour can be compared.
std::shared_ptr<View> swatch(const char* text) {
    auto row = View::create({10, 0, 300, 28});
    auto chip = View::create({0, 0, 44, 28});
    chip->setBackgroundColor(ui::colorWithHexString(text));
    ui::setCornerRadius(*chip, 6);
    auto label = Label::create({56, 0, 244, 28});
    label->setText(std::string("“") + text + "”");
    label->setFont(Font::systemFont(14));
    row->addSubview(chip);
    row->addSubview(label);
    return row;
}

// A fixed three-row source. names[ip.row % 3] keeps the index inside the array even if the row
// count grew.
class ClassList : public TableViewDataSource {
public:
    int numberOfRowsInSection(TableView&, int) override { return 3; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
        static const char* names[] = {"一年级一班", "一年级二班", "二年级三班"};
        // Cells are fetched through getCellWithIdentifier under "ClassCell", with the colours,
        // font, alignment and accessory set in that one call.
        auto cell =
            ui::getCellWithIdentifier(t, "ClassCell", Color::white(), Color::rgb255(48, 47, 52), Font::systemFont(15),
                                      TextAlignment::Left, TableViewCellAccessoryType::DisclosureIndicator);
        cell->textLabel()->setText(names[ip.row % 3]);
        return cell;
    }
};

gallery::Register categories("categories", [] {
    gallery::Sheet sheet;
    // Five spellings are shown: a # prefix, a 0x prefix padded with spaces, no prefix, a
    // three-digit form, and a second colour.
    for (const char* hex : {"#FF8000", " 0xff8000 ", "ff8000", "#FFF", "#3CB371"}) sheet.add("颜色文字", swatch(hex));

    auto table = TableView::create({10, 0, 300, 200});
    // This is static so the source outlives the builder for as long as the table asks it for rows.
    static auto source = std::make_shared<ClassList>();
    table->setDataSource(source);
    ui::setExtraCellLineHidden(*table, false);
    // The separators are inset 15 points from the left and 0 on the other sides.
    ui::setSeparatorInsetWithUIEdgeInsets(*table, {0, 15, 0, 0});
    table->reloadData();
    table->layoutIfNeeded();
    sheet.add("表格：末行以下无分隔线", table);

    auto row = View::create({10, 0, 300, 100});
    auto avatar = ImageView::create(Rect{0, 0, 80, 80});
    avatar->setImage(ui::imageWithColor(Color::rgb255(66, 133, 244), {80, 80}));
    ui::setCircle(*avatar);
    row->addSubview(avatar);
    // The new mark is placed at (74, 2), near the top-right corner of the 80-point avatar.
    ui::CommonHelperViews::addNewImageView(*row, {74, 2});

    // A wide picture fitted into a square (transparent bands above and below).
    auto wide = ui::imageWithColor(Color::rgb255(208, 7, 17), {200, 100});
    // Scaling the 2:1 picture into 80 × 80 with its aspect kept gives an 80 × 40 image, which
    // leaves 20-point bands above and below.
    auto fitted = ImageView::create(ui::imageByScalingToSize(wide, {80, 80}));
    fitted->setFrame({100, 0, 80, 80});
    fitted->setBackgroundColor(Color::fromWhite(0.85));
    row->addSubview(fitted);

    // A 30 × 16 white mark is put onto a 100 × 80 green picture; the caption places it at the
    // lower right.
    auto marked = ImageView::create(ui::imageWithWaterMask(ui::imageWithColor(Color::rgb255(2, 120, 0), {100, 80}),
                                                           ui::imageWithColor(Color::white(), {30, 16})));
    marked->setFrame({200, 0, 100, 80});
    row->addSubview(marked);
    sheet.add("圆形头像与新标记 · 等比缩放 · 右下角水印", row);
    return sheet.view();
});

}  // namespace
