/*
 * Builds one row's layout from a post or comment record before its cell is filled: the author
 * fields, a text view measured by its content, then either one video thumbnail or a grid of
 * picture views. Each block is placed at the running bottomCtlY and pushes it further down, and
 * framHeight ends 35 points below the last value. postHeight and commentHeight prepare the text
 * and the IDs, and both hand the record to getImageList. adaptationImageViewFrame shrinks an
 * oversized picture or video view to the available width. All widths come from the main screen at
 * the time of the call.
 */
#include "posts/screens/FramContent.h"

#include <algorithm>

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "platform/foundation/Format.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"
#include "ui/EmojiTextView.h"
#include "ui/MyImageView.h"

namespace posts {

using platform::Value;

namespace {
// x of the first picture column; the 58 here and the 12 in availableWidth are the margins the
// pictures leave on the left and right.
constexpr double kLeft = 58;
// Gap between pictures, both across a row and between rows.
constexpr double kGap = 5;
}  // namespace

double FramContent::screenWidth() { return platform::ui::Screen::main().bounds().width(); }

double FramContent::availableWidth() { return screenWidth() - kLeft - 12; }

std::shared_ptr<FramContent> FramContent::postHeight(const Value& post, std::int64_t floor) {
    auto fc = getImageList(post, floor, app::stringForKey(post, "PostContent"));
    fc->contentID = post.get("PostID");
    fc->authorID = post.get("OwnerAccountID");
    fc->accountID = app::longLongForKey(post, "OwnerAccountID");
    return fc;
}

std::shared_ptr<FramContent> FramContent::commentHeight(const Value& comment, std::int64_t floor) {
    // A reply to another comment appends the parent's nickname and text, so both are measured and
    // shown in the one text view.
    std::string content = app::stringForKey(comment, "CommentContent");
    if (!comment.get("ParentContent").isNil())
        content += platform::stringWithFormat(" // @%@：%@",
                                              {comment.get("ParentAccountNickName"), comment.get("ParentContent")});
    auto fc = getImageList(comment, floor, content);
    fc->contentID = comment.get("CommentID");
    fc->authorID = comment.get("AccountID");
    fc->accountID = app::longLongForKey(comment, "AccountID");
    // Only a null NickName is replaced, with a name built from the account ID; this overrides the
    // nickName getImageList set.
    if (comment.get("NickName").isNull())
        fc->nickName = platform::stringWithFormat("昵称%d", {Value(app::intForKey(comment, "AccountID"))});
    return fc;
}

std::shared_ptr<FramContent> FramContent::getImageList(const Value& record, std::int64_t floor,
                                                       const std::string& content) {
    const double W = screenWidth();
    auto fc = std::make_shared<FramContent>();
    fc->item = record;
    fc->floor = floor;
    fc->nickName = app::stringForKey(record, "NickName");
    fc->headPath = app::stringForKey(record, "HeadPath");
    fc->time = app::CommonHelper::formatDateTime(app::stringForKey(record, "CreateTime"));

    // The text view starts 30 high and W - 63 wide. bottomCtlY is read from its frame after
    // setContent, so the measured text height plus 26 sets where the media begin.
    fc->emojiTV = ::ui::EmojiTextView::create({0, 0, W - 63, 30});
    fc->emojiTV->setContent(std::string_view(content), platform::ui::Color::fromWhite(0, 0.8));
    fc->bottomCtlY = fc->emojiTV->frame().height() + 26;

    const double A = availableWidth();
    // Three pictures and two 5-point gaps fill the available width. On a 375-wide screen, A = 305
    // and D = (305 - 10) / 3 = 98.33.
    double D = (A - 10) / 3;
    const std::string videoInfo = app::stringForKey(record, "VideoInfo");
    // A non-empty VideoInfo wins, and the ImageList is then not read at all.
    if (!videoInfo.empty()) {
        auto video = ::ui::MyImageView::create({kLeft, fc->bottomCtlY, D, D}, ::ui::MyImageView::LargeVideo);
        video->setVideoInfo(videoInfo);
        // The video view is resized to its own image size, limited to A. The bar then moves below
        // it by that height plus 15.
        const double h = adaptationImageViewFrame(*video, video->imageWidth(), video->imageHeight(), A);
        fc->imageList.push_back(video);
        fc->bottomCtlY += h + 15;
    } else {
        const Value images = record.get("ImageList");
        // A null list leaves bottomCtlY unchanged, while a non-array or empty list adds only 5.
        if (images.isNull()) {
            // No pictures and no room for them.
        } else if (!images.isArray() || images.count() == 0) {
            fc->bottomCtlY += 5;
        } else {
            double x = kLeft, y = fc->bottomCtlY;
            const std::size_t n = images.count();
            for (std::size_t i = 0; i < n; ++i) {
                const Value picture = images.at(i);
                auto view = ::ui::MyImageView::create({x, y, D, D}, ::ui::MyImageView::Picture);
                // A lone picture with a known width keeps its own proportions instead of the D
                // square. D takes its height, so the row step below uses the real height.
                if (n == 1 && !picture.get("ImageWidth").isNil())
                    D = adaptationImageViewFrame(*view, app::doubleForKey(picture, "ImageWidth"),
                                                 app::doubleForKey(picture, "ImageHeight"), A);
                view->setImagePath(app::stringForKey(picture, "OriginalPath"));
                view->setThumbUrl(app::stringForKey(picture, "ThumbnailPath"));
                view->setTag(int(i));
                fc->imageList.push_back(view);
                // Every third picture wraps to a new row at kLeft.
                if ((i + 1) % 3 == 0) {
                    x = kLeft;
                    y += D + kGap;
                } else {
                    x += D + kGap;
                }
            }
            // Rounds the row count up. For example, 4 pictures give (4 + 2) / 3 = 2 rows, so with
            // D = 98.33 the bar moves down 2 × 103.33 + 10 = 216.67.
            const double rows = double((n + 2) / 3);
            fc->bottomCtlY += (D + kGap) * rows + 10;
        }
    }
    // The row ends 35 points below the bottom bar's y.
    fc->framHeight = fc->bottomCtlY + 35;
    return fc;
}

double FramContent::adaptationImageViewFrame(::ui::MyImageView& view, double thumbWidth, double thumbHeight,
                                             double available) {
    double w = thumbWidth, h = thumbHeight;
    const double larger = std::max(w, h);
    // Only a view whose larger side exceeds available is scaled. That side becomes exactly
    // available and the other keeps the ratio: 1200×800 with available 305 gives 305×203.33.
    // Smaller sizes, zero included, are kept as given.
    if (larger > available && larger > 0) {
        const double scale = available / larger;
        w = thumbWidth >= thumbHeight ? available : w * scale;
        h = thumbHeight >= thumbWidth ? available : h * scale;
    }
    // The origin stays where the caller placed the view, and only the size changes.
    auto f = view.frame();
    view.setFrame({f.x(), f.y(), w, h});
    return h;
}

}  // namespace posts
