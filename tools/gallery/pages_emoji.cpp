// Chat texts with emoji, topics and short links.

#include "Gallery.h"
#include "platform/ui/Color.h"
#include "ui/EmojiTextView.h"

using namespace platform::ui;

namespace {

// The view starts 300 wide and 0 high at x 10. A nullopt colour leaves the text view's default
// colour; size and emoji are the text and emoji sizes in points.
std::shared_ptr<View> text(std::string_view content, std::optional<Color> color, double size, double emoji) {
    auto v = ui::EmojiTextView::create({10, 0, 300, 0});
    v->setContent(content, color, size, emoji);
    return v;
}

// Each sample goes into the sheet under its own title. The cases cover names followed by text,
// names it does not know, topics and links, and a text long enough to wrap.
gallery::Register emoji("emoji", [] {
    gallery::Sheet sheet;
    sheet.add("表情 20", text("早上好/微笑 今天/太阳 天气真好/强", std::nullopt, 20, 20));
    sheet.add("名字后的字 /微笑啊", text("/微笑啊 /爱心 /心碎了 /爱你", std::nullopt, 20, 20));
    sheet.add("话题与短链", text("#春游活动# 照片在这里 http://t.cn/Ab12 /鼓掌/鼓掌", Color::darkGray(), 16, 20));
    sheet.add("未知名字保持原样", text("a/你好b /大笑/大哭/抱抱", Color::blueColor(), 15, 18));
    sheet.add("多行", text("老师您好/握手 孩子这周在家里表现很好/可爱 每天都按时完成作业/胜利 "
                           "周末我们一起去了公园/玫瑰 还给奶奶过了生日/蛋糕/礼物 谢谢老师的关心/抱抱",
                           std::nullopt, 16, 20));
    return sheet.view();
});

}  // namespace
