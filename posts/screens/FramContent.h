#pragma once
// The layout of one row of a forum post page, worked out before its cell is
// filled: the author, the text with emoji, the pictures or the video thumbnail
// with their frames, the y of the bottom bar and the row's height. Floor 1 is the
// post, floors 2 upwards its comments.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace ui {
class EmojiTextView;
class MyImageView;
}  // namespace ui

namespace posts {

struct FramContent {
    std::int64_t accountID = 0;
    platform::Value authorID;  // as received: absent when the record names no author
    std::int64_t floor = 0;
    std::string nickName;
    platform::Value contentID;  // PostID or CommentID as received
    std::shared_ptr<::ui::EmojiTextView> emojiTV;
    std::string time;
    double framHeight = 0;
    double bottomCtlY = 0;
    std::string headPath;
    std::vector<std::shared_ptr<::ui::MyImageView>> imageList;
    platform::Value item;

    // The screen width the layouts use (the main screen's).
    static double screenWidth();
    // Available width for pictures on a phone: W - 58 - 12.
    static double availableWidth();

    // The post as floor 1.
    static std::shared_ptr<FramContent> postHeight(const platform::Value& post, std::int64_t floor);
    // A comment at its floor; a reply to another comment gets " // @name：text".
    static std::shared_ptr<FramContent> commentHeight(const platform::Value& comment, std::int64_t floor);
    static std::shared_ptr<FramContent> getImageList(const platform::Value& record, std::int64_t floor,
                                                     const std::string& content);
    // Sizes the view to the picture, scaled down so its larger side is at most
    // `available`; returns the new height.
    static double adaptationImageViewFrame(::ui::MyImageView& view, double thumbWidth, double thumbHeight,
                                           double available);
};

}  // namespace posts
