/*
 * Builds each row's attributed text from the row index, the item's count fields and the user
 * lists. cellHeightForItem and setItem both call contentForItem and measure the result at the same
 * width, so the row height and the label frame agree. setItem also picks the icon by index and
 * repositions it.
 */
#include "ui/PraiseDetailTableViewCell.h"

#include <cmath>
#include <cstdio>

#include "core/NSDictionaryHelper.h"
#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace ui {

using platform::Value;
namespace pui = platform::ui;

namespace {

const pui::Font& rowFont() {
    // The font is created on the first call and then reused.
    static const pui::Font font = pui::Font::systemFont(14);
    return font;
}

pui::TextAttributes plain() { return pui::TextAttributes::withFont(rowFont()); }
pui::TextAttributes red() { return pui::TextAttributes::withFont(rowFont(), pui::Color::redColor()); }

// The 50 points are the label's left inset. For example, a 375-point screen gives 325.
double textWidth() { return pui::Screen::main().bounds().size.width - 50; }

pui::AttributedString names(const Value& users, const std::string& count, const char* tail) {
    pui::AttributedString text;
    // At most kMaxNames names are shown, each followed by a comma. For example, [A, B] with count
    // "12" gives "A,B, 等 12 人觉得很赞".
    for (std::size_t i = 0; i < users.count() && i < PraiseDetailTableViewCell::kMaxNames; ++i)
        text.append(app::stringForKey(users.at(i), "DisplayName") + ",", plain());
    text.append(" 等 ", plain());
    text.append(count, red());
    text.append(tail, plain());
    return text;
}

pui::AttributedString icon(const char* name, double size, double lowered) {
    pui::TextAttachment a;
    a.image = platform::media::Image::named(name);
    // A negative y origin lowers the image by `lowered` points relative to the text baseline.
    a.bounds = {0, -lowered, size, size};
    return pui::AttributedString::withAttachment(a, plain());
}

}  // namespace

PraiseDetailTableViewCell::PraiseDetailTableViewCell(std::string reuseIdentifier)
    : TableViewCell(pui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    contentView()->setBackgroundColor(pui::Color::white());
    iconImageView_ = pui::ImageView::create({18, 8, 24, 24});
    iconImageView_->setContentMode(platform::ContentMode::ScaleAspectFit);
    contentView()->addSubview(iconImageView_);
    contentLabel_ = pui::Label::create({50, 12, textWidth(), 20});
    contentLabel_->setNumberOfLines(0);
    contentLabel_->setFont(rowFont());
    contentView()->addSubview(contentLabel_);
}

pui::AttributedString PraiseDetailTableViewCell::contentForItem(const Value& item, const Value& favoriteUsers,
                                                                const Value& praiseUsers, int index) {
    switch (index) {
        case 0: {
            const std::string count = app::stringForKey(item, "PraiseCount");
            // Only the exact text "0" gives the empty message; any other text, empty included,
            // goes on to the names.
            if (count == "0") return pui::AttributedString("无点赞", plain());
            return names(praiseUsers, count, " 人觉得很赞");
        }
        case 1: {
            const std::string count = app::stringForKey(item, "FavoriteCount");
            if (count == "0") return pui::AttributedString("无收藏", plain());
            return names(favoriteUsers, count, " 人已经收藏");
        }
        case 2: {
            const std::string count = app::stringForKey(item, "PublicShareCount");
            pui::AttributedString text("分享到", plain());
            text.append(icon("QQ", 30, 10));
            text.append(icon("微信", 28, 9));
            text.append(" ", plain());
            text.append(count, red());
            text.append(" 次", plain());
            return text;
        }
        case 3: {
            // A non-empty view share count selects the view counts; otherwise the play counts are
            // used.
            const bool post = !app::stringForKey(item, "PublicShareViewCount").empty();
            const std::string shared = post ? app::stringForKey(item, "PublicShareViewCount")
                                            : app::stringForKey(item, "PublicSharePlayCount");
            const std::string total =
                post ? app::stringForKey(item, "ViewCount") : app::stringForKey(item, "PlayCount");
            // Wrapping each text in a one-entry dictionary lets integerForKey do the parsing.
            const double totalCount = double(app::integerForKey(Value::dictionary({{"v", Value(total)}}), "v"));
            const double sharedCount = double(app::integerForKey(Value::dictionary({{"v", Value(shared)}}), "v"));
            // Nothing viewed yet: no share of it either.
            const double ratio = totalCount > 0 ? sharedCount / totalCount * 100 : 0;
            char percent[32];
            // %.0f rounds to a whole number. For example, 50 of 200 gives "25%", and 1 of 3 gives
            // "33%".
            std::snprintf(percent, sizeof percent, "%.0f%%", ratio);
            pui::AttributedString text("观看共 ", plain());
            text.append(total, red());
            // The line break puts the share figures on a second line.
            text.append("次\r\n其中有 ", plain());
            text.append(shared, red());
            text.append(" 次通过分享观看，占比 ", plain());
            text.append(percent, red());
            return text;
        }
        default:
            return pui::AttributedString("", plain());
    }
}

double PraiseDetailTableViewCell::cellHeightForItem(const Value& item, const Value& favoriteUsers,
                                                    const Value& praiseUsers, int index) {
    const auto text = contentForItem(item, favoriteUsers, praiseUsers, index);
    // Twelve of the 21 added points are the label's top offset in setItem. For example, a text
    // 40.2 points high gives ceil(61.2) = 62.
    return std::ceil(text.boundingSize({textWidth(), 1e6}).height + 21);
}

void PraiseDetailTableViewCell::setItem(const Value& item, const Value& favoriteUsers, const Value& praiseUsers,
                                        int index) {
    static const char* const kIcons[] = {"点赞(黑色)", "收藏(黑色)", "分享(黑色)", "浏览(黑色)"};
    // An index outside 0–3 gets an empty image, matching the empty text.
    iconImageView_->setImage(index >= 0 && index < 4 ? platform::media::Image::named(kIcons[index])
                                                     : platform::media::Image{});
    // The frame is set on every call, so a reused cell does not keep row 2's lower offset.
    iconImageView_->setFrame({18, index == 2 ? 16.0 : 8.0, 24, 24});
    const auto text = contentForItem(item, favoriteUsers, praiseUsers, index);
    contentLabel_->setAttributedText(text);
    const auto size = text.boundingSize({textWidth(), 1e6});
    // The label is sized to the text measured at the same width as cellHeightForItem, so it fits
    // the row height computed there.
    contentLabel_->setFrame({50, 12, std::ceil(size.width), std::ceil(size.height)});
}

}  // namespace ui
