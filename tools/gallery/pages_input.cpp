// Tables, collections, text fields, a text view and the wheels.

#include <string>
#include <vector>

#include "Gallery.h"
#include "platform/media/Image.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

// A filled circle 28 points across, used as a cell's picture.
media::Image dot(Color c) {
    Canvas canvas({28, 28}, 2);
    canvas.fillEllipse({0, 0, 28, 28}, c);
    return canvas.makeImage();
}

// A contacts-like list: classes with members, as the screens fill their cells.
struct ClassList : TableViewDataSource, TableViewDelegate {
    // One cell's content. The style picks the cell layout and the reuse identifier, and colour
    // tints the dot.
    struct Row {
        std::string title, detail;
        TableViewCellStyle style;
        TableViewCellAccessoryType accessory;
        Color colour;
    };
    // Rows are indexed by section, then by row. titles is indexed by the same section number, so
    // it needs an entry for each section.
    std::vector<std::vector<Row>> sections;
    std::vector<std::string> titles;

    int numberOfSectionsInTableView(TableView&) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return int(sections[std::size_t(s)].size()); }
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override { return titles[std::size_t(s)]; }
    // Every row is editable, which lets the page open a delete confirmation on a row.
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return true; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
        const Row& r = sections[std::size_t(ip.section)][std::size_t(ip.row)];
        // The reuse identifier carries the style, so a dequeued cell always has the style its row
        // asks for.
        std::string id = "Row" + std::to_string(int(r.style));
        auto cell = t.dequeueReusableCellWithIdentifier(id);
        if (!cell) cell = TableViewCell::create(r.style, id);
        cell->textLabel()->setText(r.title);
        // Styles without a detail label skip this line, so the Default rows' empty details are
        // never set.
        if (auto d = cell->detailTextLabel()) d->setText(r.detail);
        cell->imageView()->setImage(dot(r.colour));
        cell->setAccessoryType(r.accessory);
        return cell;
    }
};

gallery::Register table("table", [] {
    auto window = Window::create({0, 0, 320, 568});
    auto t = TableView::create(window->bounds());
    // Static, so the list outlives this builder. Each run of the builder overwrites its titles and
    // sections, and each table page has its own static.
    static auto data = std::make_shared<ClassList>();
    using S = TableViewCellStyle;
    using A = TableViewCellAccessoryType;
    data->titles = {"三年级二班", "家长"};
    data->sections = {
        {{"王老师", "", S::Default, A::DisclosureIndicator, Color::rgb255(52, 152, 219)},
         {"李老师", "教师", S::Value1, A::None, Color::rgb255(46, 204, 113)},
         {"张小明", "已到校 07:45", S::Subtitle, A::Checkmark, Color::rgb255(231, 76, 60)},
         {"班级相册", "12 张", S::Value1, A::DisclosureIndicator, Color::rgb255(241, 196, 15)}},
        {{"张同学家长", "", S::Default, A::DetailButton, Color::rgb255(155, 89, 182)},
         {"刘同学家长", "电话 138****0001", S::Subtitle, A::None, Color::rgb255(230, 126, 34)},
         {"赵同学家长", "", S::Default, A::None, Color::rgb255(26, 188, 156)}},
    };
    t->setDelegate(data);
    t->setDataSource(data);
    window->addSubview(t);
    // Layout comes before selecting and opening the delete confirmation, so the rows exist when
    // those calls run.
    window->layoutIfNeeded();
    t->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    t->showDeleteConfirmationForRow({1, 2});
    return std::static_pointer_cast<View>(window);
});

gallery::Register groupedTable("table_grouped", [] {
    auto window = Window::create({0, 0, 320, 400});
    // Grouped style; this page returns without forcing layout.
    auto t = TableView::create(window->bounds(), TableViewStyle::Grouped);
    static auto data = std::make_shared<ClassList>();
    using S = TableViewCellStyle;
    using A = TableViewCellAccessoryType;
    data->titles = {"账号", "通用"};
    data->sections = {
        {{"修改密码", "", S::Default, A::DisclosureIndicator, Color::rgb255(52, 152, 219)},
         {"修改昵称", "小明妈妈", S::Value1, A::DisclosureIndicator, Color::rgb255(46, 204, 113)}},
        {{"消息提醒", "", S::Default, A::Checkmark, Color::rgb255(231, 76, 60)},
         {"清除缓存", "12.5 MB", S::Value1, A::None, Color::rgb255(241, 196, 15)},
         {"关于", "版本 2.3", S::Value2, A::None, Color::rgb255(155, 89, 182)}},
    };
    t->setDelegate(data);
    t->setDataSource(data);
    window->addSubview(t);
    return std::static_pointer_cast<View>(window);
});

// Text sits 10 points in, 20 kept clear on the right, over a stretched frame.
class InsetField : public TextField {
public:
    using TextField::TextField;
    // Text starts 10 points in and ends 20 short of the right edge. A 300-wide field gives text
    // from x 10 to 280.
    Rect textRectForBounds(const Rect& b) const override { return {b.x() + 10, b.y(), b.width() - 30, b.height()}; }
    // Editing uses the same box, so the text does not shift when editing starts.
    Rect editingRectForBounds(const Rect& b) const override { return textRectForBounds(b); }
};

media::Image frameImage() {
    Canvas c({20, 20}, 2);
    // The half-point offset puts the 1-point stroke on the 0–1 and 19–20 edges. The 4-point caps
    // in the resizable image keep the rounded corners unstretched.
    c.fillPath(Path::roundedRect({0.5, 0.5, 19, 19}, 4), Color::white());
    c.strokePath(Path::roundedRect({0.5, 0.5, 19, 19}, 4), Color::rgb255(190, 190, 190), 1);
    return c.makeImage().resizable(EdgeInsets::all(4));
}

gallery::Register fields("text_fields", [] {
    gallery::Sheet sheet;
    auto plain = TextField::create({10, 0, 300, 40});
    plain->setBorderStyle(TextBorderStyle::RoundedRect);
    plain->setPlaceholder("请输入用户名或手机号");
    sheet.add("占位文字，默认颜色 (placeholder, default colour)", plain);

    auto tinted = TextField::create({10, 0, 300, 40});
    tinted->setBorderStyle(TextBorderStyle::RoundedRect);
    tinted->setPlaceholder("标题");
    // The placeholder uses the red of the selected tab titles at alpha 0.5.
    tinted->setPlaceholderColor(Color::rgb255(208, 7, 17).withAlpha(0.5));
    sheet.add("占位文字颜色，半透明 (placeholder colour, alpha 0.5)", tinted);

    auto typed = TextField::create({10, 0, 300, 40});
    typed->setBorderStyle(TextBorderStyle::Line);
    typed->setText("三年级二班 王老师");
    typed->setFont(Font::systemFont(17));
    sheet.add("文字 (text)", typed);

    auto secure = TextField::create({10, 0, 300, 40});
    secure->setBorderStyle(TextBorderStyle::RoundedRect);
    secure->setSecureTextEntry(true);
    secure->setText("abc123");
    sheet.add("密码 (secure entry)", secure);

    auto editing = TextField::create({10, 0, 300, 40});
    editing->setBorderStyle(TextBorderStyle::RoundedRect);
    editing->setClearButtonMode(TextFieldViewMode::WhileEditing);
    editing->setText("正在输入");
    // The field becomes first responder before it joins the sheet, so it is drawn with a caret
    // and, under WhileEditing, the clear button.
    editing->becomeFirstResponder();
    sheet.add("编辑中：光标和清除按钮 (editing: caret, clear button)", editing);

    // Built with make_shared through the inherited TextField constructors, since the subclass has
    // no factory of its own.
    auto inset = std::make_shared<InsetField>(Rect{10, 0, 300, 44});
    inset->setBackground(frameImage());
    inset->setPlaceholder("昵称");
    sheet.add("内缩文本框 (inset field over a stretched frame)", inset);

    auto left = TextField::create({10, 0, 300, 40});
    left->setBorderStyle(TextBorderStyle::Bezel);
    auto icon = ImageView::create(dot(Color::rgb255(2, 189, 0)));
    // A 36 × 28 frame with Center content mode leaves 4 points on each side of the 28-point dot.
    icon->setFrame({0, 0, 36, 28});
    icon->setContentMode(ContentMode::Center);
    left->setLeftView(icon);
    left->setLeftViewMode(TextFieldViewMode::Always);
    left->setPlaceholder("搜索");
    sheet.add("左侧视图 (left view)", left);

    auto text = TextView::create({10, 0, 300, 90});
    text->setFont(Font::systemFont(15));
    text->setText("今天下午三点在操场举行运动会，请家长提醒孩子穿运动服、带水杯。\n如有疑问请联系班主任。");
    sheet.add("多行文字 (text view)", text);
    return sheet.view();
});

struct Areas : PickerViewDataSource, PickerViewDelegate {
    std::vector<std::vector<std::string>> wheels{
        {"北京市", "四川省", "广东省", "浙江省", "江苏省", "湖北省", "湖南省"},
        {"成都市", "绵阳市", "德阳市", "乐山市", "宜宾市"},
        {"锦江区", "青羊区", "金牛区", "武侯区", "成华区"},
    };
    // The count is fixed at 3, matching the three lists in wheels.
    int numberOfComponentsInPickerView(PickerView&) override { return 3; }
    int numberOfRowsInComponent(PickerView&, int c) override { return int(wheels[std::size_t(c)].size()); }
    // Any reused view is ignored; each row gets a new centred label as wide as its wheel's row.
    std::shared_ptr<View> viewForRow(PickerView& p, int row, int c, std::shared_ptr<View>) override {
        auto label = Label::create({0, 0, p.rowSizeForComponent(c).width, 30});
        label->setText(wheels[std::size_t(c)][std::size_t(row)]);
        label->setFont(Font::systemFont(14));
        label->setTextAlignment(TextAlignment::Center);
        return label;
    }
};

gallery::Register pickers("pickers", [] {
    gallery::Sheet sheet;
    Date day{1'400'000'000 + 9 * 3600};  // 2014-05-14 09:53 in Shanghai
    auto both = DatePicker::create({10, 0, 300, 216});
    both->setDate(day);
    sheet.add("日期和时间 (date and time)", both);
    auto date = DatePicker::create({10, 0, 300, 216});
    date->setDatePickerMode(DatePickerMode::Date);
    date->setDate(day);
    sheet.add("日期 (date)", date);
    auto time = DatePicker::create({10, 0, 300, 216});
    time->setDatePickerMode(DatePickerMode::Time);
    // The time wheel shows minutes in 5-minute steps.
    time->setMinuteInterval(5);
    time->setDate(day);
    sheet.add("时间，五分钟一格 (time, 5-minute steps)", time);
    // Static, so the data outlives this builder, as in the table pages.
    static auto areas = std::make_shared<Areas>();
    auto area = PickerView::create({10, 0, 300, 216});
    area->setDataSource(areas);
    area->setDelegate(areas);
    area->selectRow(1, 0, false);
    area->selectRow(2, 2, false);
    sheet.add("省、市、区 (three wheels of views)", area);
    return sheet.view();
});

struct Photos : CollectionViewDataSource, CollectionViewDelegateFlowLayout {
    int numberOfSectionsInCollectionView(CollectionView&) override { return 2; }
    // Seven photos, then two videos: nine cells in all.
    int numberOfItemsInSection(CollectionView&, int s) override { return s == 0 ? 7 : 2; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
        auto cell = cv.dequeueReusableCellWithReuseIdentifier("Photo", ip);
        // The hue spreads over the nine cells. Section 1, row 1 gives 8/9, so red is 0.3 + 0.533 =
        // 0.833 and blue is 0.9 − 0.533 = 0.367.
        double hue = (ip.section * 7 + ip.row) / 9.0;
        cell->contentView()->setBackgroundColor(Color::rgb(0.3 + 0.6 * hue, 0.5, 0.9 - 0.6 * hue));
        return cell;
    }
    std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(CollectionView& cv, std::string_view kind,
                                                                              IndexPath ip) override {
        auto v = cv.dequeueReusableSupplementaryViewOfKind(kind, "Head", ip);
        auto label = Label::create({10, 0, 300, 30});
        label->setText(ip.section == 0 ? "班级相册" : "视频");
        label->setTextColor(Color::white());
        v->addSubview(label);
        return v;
    }
};

gallery::Register collection("collection", [] {
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    // Four 74-point items with 2-point gaps take 302 of the 320 points; five would need 378, so
    // each row holds four and the 7 photos fill two rows.
    layout->setItemSize({74, 74});
    layout->setMinimumInteritemSpacing(2);
    layout->setMinimumLineSpacing(2);
    layout->setSectionInset({0, 4, 10, 4});
    layout->setHeaderReferenceSize({0, 30});
    auto cv = CollectionView::create({0, 0, 320, 300}, layout);
    // Both classes are registered before the data source is set, so the dequeue calls find "Photo"
    // and "Head".
    cv->registerClass([] { return CollectionViewCell::create(); }, "Photo");
    cv->registerSupplementaryClass([] { return CollectionReusableView::create(); }, kCollectionElementKindSectionHeader,
                                   "Head");
    static auto photos = std::make_shared<Photos>();
    cv->setDelegate(photos);
    cv->setDataSource(photos);
    // Layout runs before returning, so cells and headers are in place when the page is drawn.
    cv->layoutIfNeeded();
    return std::static_pointer_cast<View>(cv);
});

}  // namespace
