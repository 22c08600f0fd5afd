// The pop-up overlays (date-time panel, class drop-down, area chooser, page
// chooser, status list) and the map pin with its callout, each on a phone screen.

#include "Gallery.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Label.h"
#include "ui/AreaView.h"
#include "ui/ClassListView.h"
#include "ui/MyMKAnnotation.h"
#include "ui/MyMKAnnotationView.h"
#include "ui/PagesView.h"
#include "ui/StatusView.h"
#include "ui/TimeView.h"

using platform::Value;
using namespace platform::ui;

namespace {

// Phone screen size in points. Every screen, overlay and strip frame in this file is built from
// these two values, so changing them resizes the overlays and the sheet together.
constexpr double kScreenW = 320;
constexpr double kScreenH = 568;

// A phone screen with a title bar and a few lines of content under the overlay.
ViewRef screen(const std::string& title) {
    // Clipping matters because strip() sets screens only 10 points apart, so anything drawn past
    // the 320 x 568 frame would spill onto the next screen.
    auto s = View::create({0, 0, kScreenW, kScreenH});
    s->setBackgroundColor(Color::white());
    s->setClipsToBounds(true);
    // The title bar is 64 points tall, and the class list and map below start at y 64 to sit just
    // under it.
    auto bar = Label::create({0, 0, kScreenW, 64});
    bar->setBackgroundColor(Color::rgb255(6, 193, 174));
    bar->setTextColor(Color::white());
    bar->setTextAlignment(TextAlignment::Center);
    bar->setFont(Font::boldSystemFont(17));
    bar->setText(title);
    s->addSubview(bar);
    // There are eight filler lines, 56 points apart from y 80. The last one spans 472 to 516,
    // which stays inside the 568-point screen.
    for (int i = 0; i < 8; ++i) {
        auto line = Label::create({15, 80.0 + i * 56, 290, 44});
        line->setText("列表内容 " + std::to_string(i + 1));
        line->setTextColor(Color::darkGray());
        s->addSubview(line);
    }
    return s;
}

// Builds an array with one dictionary per name, each holding only a "Name" key, which is the shape
// the class list gets. An empty list gives an empty array.
Value records(std::initializer_list<const char*> names) {
    auto list = Value::array();
    for (const char* n : names) list.append(Value::dictionary({{"Name", Value(n)}}));
    return list;
}

// Screens side by side on one sheet, 10 points apart.
ViewRef strip(const std::vector<ViewRef>& screens) {
    // The sheet width is 10 + n × (320 + 10). For example, the six screens here give 10 + 6 × 330
    // = 1990. The height adds a 10-point margin above and below.
    auto root = View::create({0, 0, 10 + screens.size() * (kScreenW + 10), kScreenH + 20});
    root->setBackgroundColor(Color::fromWhite(0.85));
    double x = 10;
    for (const auto& s : screens) {
        // Each screen's own origin is replaced here, so callers may create screens at (0, 0). x
        // moves on by 330 for each screen.
        s->setFrame({x, 10, kScreenW, kScreenH});
        root->addSubview(s);
        x += kScreenW + 10;
    }
    return root;
}

// Registered under "popups". The builder makes six screens in a fixed order and returns them as
// one strip.
gallery::Register popups("popups", [] {
    std::vector<ViewRef> screens;

    auto timeScreen = screen("开始时间");
    // The time panel covers the whole screen, title bar included. Its format string is the same
    // pattern used to parse the start date on the next line.
    auto time = ui::TimeView::initWithFrame({0, 0, kScreenW, kScreenH}, "yyyy-MM-dd HH:mm:ss", 2);
    // The parse result is dereferenced directly, so the literal must match the pattern exactly.
    time->setDate(*platform::text::DateFormatter("yyyy-MM-dd HH:mm:ss").parse("2015-05-12 08:30:00"));
    time->setHidden(false);
    timeScreen->addSubview(time);
    screens.push_back(timeScreen);

    auto classScreen = screen("考勤");
    // The list is placed below the 64-point bar, so its height is 568 − 64 = 504.
    classScreen->addSubview(ui::ClassListView::initWithFrame(
        {0, 64, kScreenW, kScreenH - 64}, records({"一年级一班", "一年级二班", "二年级一班", "三年级二班"}), 80));
    screens.push_back(classScreen);

    auto areaScreen = screen("所在地区");
    areaScreen->addSubview(ui::AreaView::initWithFrame({0, 0, kScreenW, kScreenH}, {}));
    screens.push_back(areaScreen);

    auto pagesScreen = screen("论坛");
    auto pages = ui::PagesView::initWithFrame({0, 0, kScreenW, kScreenH});
    pages->setHidden(false, 5, 3);
    pagesScreen->addSubview(pages);
    screens.push_back(pagesScreen);

    auto statusScreen = screen("直播设置");
    // Only the first entry has an "Icon" key, so the list shows rows both with and without that
    // key.
    auto statusItems = Value::array({
        Value::dictionary({{"Name", Value("公开")}, {"Icon", Value("new.png")}}),
        Value::dictionary({{"Name", Value("仅本班可见")}}),
        Value::dictionary({{"Name", Value("仅老师可见")}}),
    });
    statusScreen->addSubview(ui::StatusView::initWithFrame({0, 0, kScreenW, kScreenH}, "选择范围", statusItems));
    screens.push_back(statusScreen);

    auto mapScreen = screen("学校位置");
    // The map area is a plain green view under the bar. Six white 6-point strips, 80 points apart
    // from y 40 (the last at y 440), are drawn across it as roads.
    auto map = View::create({0, 64, kScreenW, kScreenH - 64});
    map->setBackgroundColor(Color::rgb255(232, 240, 226));
    for (int i = 0; i < 6; ++i) {
        auto road = View::create({0, 40.0 + i * 80, kScreenW, 6});
        road->setBackgroundColor(Color::white());
        map->addSubview(road);
    }
    // Both pin views below share this one annotation, so they carry the same coordinate, title and
    // subtitle.
    auto annotation = std::make_shared<ui::MyMKAnnotation>(ui::LocationCoordinate2D{30.657, 104.066}, "实验小学",
                                                           "成都市青羊区天府广场旁", 0);
    auto pin = std::make_shared<ui::MyMKAnnotationView>(annotation, "pin");
    // The pin is sized by MyMKAnnotationView's own width and height constants, so only its
    // position is chosen here.
    pin->setFrame({144, 220, ui::MyMKAnnotationView::kWidth, ui::MyMKAnnotationView::kHeight});
    pin->setCanShowCallout(true);
    // Only this pin has its callout enabled and is selected; the green pin below is left
    // unselected.
    pin->setSelected(true);
    map->addSubview(pin);
    auto other = std::make_shared<ui::MyMKAnnotationView>(annotation, "pin");
    other->setFrame({60, 330, ui::MyMKAnnotationView::kWidth, ui::MyMKAnnotationView::kHeight});
    other->setPinColor(ui::PinAnnotationColor::Green);
    map->addSubview(other);
    mapScreen->addSubview(map);
    screens.push_back(mapScreen);

    // The screens appear left to right in the order they were pushed: time, class, area, pages,
    // status, map.
    return strip(screens);
});

}  // namespace

// ---- The load-more table, the segmented bar and the small cells ---------------------

#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "ui/LoadMoreTableView.h"
#include "ui/MenuTableViewCell.h"
#include "ui/SegmentedNavigationBar.h"
#include "ui/StatusTableViewCell.h"
#include "ui/TBMImageView.h"

namespace {

// Every table gets four rows in subtitle style, numbered from ip.row + 1 (1 to 4), and every row
// shows the same detail text.
struct Posts : TableViewDataSource {
    int numberOfRowsInSection(TableView&, int) override { return 4; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath ip) override {
        auto cell = TableViewCell::create(TableViewCellStyle::Subtitle);
        cell->textLabel()->setText("论坛帖子 " + std::to_string(ip.row + 1));
        cell->detailTextLabel()->setText("2015-05-12 08:30");
        return cell;
    }
};

gallery::Register smallViews("popups_small", [] {
    // This is static because both tables receive only a weak_ptr. A local would be destroyed when
    // the builder returns, leaving the tables with an expired source.
    static auto posts = std::make_shared<Posts>();
    gallery::Sheet sheet;

    // layoutIfNeeded runs after the header image is set, so the bar is laid out with its picture
    // before it goes on the sheet.
    auto bar = ui::SegmentedNavigationBar::create({0, 0, 300, 44});
    bar->headerImageView()->setImage(platform::media::Image::named("DefaultHead.png"));
    bar->layoutIfNeeded();
    sheet.add("SegmentedNavigationBar：消息 / 通话", bar);

    // reloadData followed by layoutIfNeeded makes the four rows exist before the table is added to
    // the sheet.
    auto idle = ui::LoadMoreTableView::create({0, 0, 300, 300});
    idle->setDataSource(std::weak_ptr<TableViewDataSource>(posts));
    idle->reloadData();
    idle->layoutIfNeeded();
    sheet.add("LoadMoreTableView：上拉加载更多", idle);

    auto loading = ui::LoadMoreTableView::create({0, 0, 300, 300});
    loading->setDataSource(std::weak_ptr<TableViewDataSource>(posts));
    loading->reloadData();
    loading->layoutIfNeeded();
    // The loading state is switched on only after the first layout. The content is then scrolled
    // by 60 points and laid out again so the second layout reflects both changes.
    loading->setPullTableIsLoadingMore(true);
    loading->setContentOffset({0, 60});
    loading->layoutIfNeeded();
    sheet.add("LoadMoreTableView：加载中", loading);

    // Three rows, each 40 tall and 44 apart, start at y 0, 44 and 88. The last ends at 128, inside
    // the 132-point container.
    auto pictures = View::create({10, 0, 300, 132});
    const TextAlignment alignments[] = {TextAlignment::Left, TextAlignment::Center, TextAlignment::Right};
    const char* texts[] = {"左对齐", "居中对齐", "右对齐"};
    for (int i = 0; i < 3; ++i) {
        // Each row gets the same picture and text setup and differs only in its label alignment,
        // taken from the two arrays by index.
        auto v = ui::TBMImageView::create({0, 44.0 * i, 300, 40});
        v->setBackgroundColor(Color::white());
        v->setSpace(5);
        v->imageView()->setImage(platform::media::Image::named("new.png"));
        v->imageView()->setFrame({0, 0, 20, 20});
        v->label()->setText(texts[i]);
        v->label()->setTextAlignment(alignments[i]);
        v->layoutIfNeeded();
        pictures->addSubview(v);
    }
    sheet.add("TBMImageView：左 / 中 / 右", pictures);

    auto rows = View::create({0, 0, 320, 132});
    auto status = std::make_shared<ui::StatusTableViewCell>();
    // awakeFromNib is called by hand because these cells are created in code, and it runs before
    // setTitle.
    status->awakeFromNib();
    status->setFrame({0, 0, 320, 44});
    // The two status cells differ in their last two arguments: true with 1 here, and false with 2
    // below.
    status->setTitle("允许评论", "new.png", true, 1);
    status->setBackgroundColor(Color::white());
    rows->addSubview(status);
    auto status2 = std::make_shared<ui::StatusTableViewCell>();
    status2->awakeFromNib();
    status2->setFrame({0, 44, 320, 44});
    status2->setTitle("仅本班可见", "new.png", false, 2);
    status2->setBackgroundColor(Color::white());
    rows->addSubview(status2);
    auto menu = std::make_shared<ui::MenuTableViewCell>();
    // The menu cell is only 160 wide and sits in the third 44-point slot at y 88.
    menu->setFrame({0, 88, 160, 44});
    menu->icon()->setImage(platform::media::Image::named("new.png"));
    menu->title()->setText("发起直播");
    menu->setBackgroundColor(Color::white());
    rows->addSubview(menu);
    // Each of the three cells is laid out after its content is set.
    for (auto& v : rows->subviews()) v->layoutIfNeeded();
    sheet.add("StatusTableViewCell / MenuTableViewCell", rows);

    return sheet.view();
});

}  // namespace
