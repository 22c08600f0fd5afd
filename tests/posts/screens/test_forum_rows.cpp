// The layout of the forum post page's rows: pictures in rows of three, a single
// picture fitted, a video instead of pictures, the reply text and the nick name
// of an author without one.

#include <gtest/gtest.h>

#include "platform/ui/Screen.h"
#include "posts/screens/FramContent.h"
#include "ui/EmojiTextView.h"
#include "ui/MyImageView.h"

namespace {

using platform::Value;
using posts::FramContent;

Value picture(int w, int h) {
    return Value::dictionary({{"ImageWidth", Value(w)},
                              {"ImageHeight", Value(h)},
                              {"OriginalPath", Value("/Upload/o.jpg")},
                              {"ThumbnailPath", Value("/Upload/t.jpg")}});
}

Value post(Value images) {
    return Value::dictionary({{"PostID", Value(std::int64_t(5000000001))},
                              {"PostContent", Value("正文")},
                              {"OwnerAccountID", Value(1001)},
                              {"CreateTime", Value("2016-03-10 08:00:00")},
                              {"ImageList", images}});
}

}  // namespace

TEST(ForumRows, AdaptationFitsTheLargerSide) {
    struct Case {
        double w, h, outW, outH;
    };
    const Case cases[] = {
        {1200, 900, 300, 225}, {200, 100, 200, 100}, {900, 1200, 225, 300}, {500, 500, 300, 300}, {300, 300, 300, 300}};
    for (const auto& c : cases) {
        auto view = ui::MyImageView::create({58, 40, 10, 10}, ui::MyImageView::Picture);
        EXPECT_EQ(FramContent::adaptationImageViewFrame(*view, c.w, c.h, 300), c.outH) << c.w << "x" << c.h;
        EXPECT_EQ(view->frame().width(), c.outW);
        EXPECT_EQ(view->frame().x(), 58);  // keeps its origin
    }
}

TEST(ForumRows, PicturesInRowsOfThree) {
    const double A = FramContent::availableWidth();
    const double D = (A - 10) / 3;
    auto none = FramContent::postHeight(post(Value::array()), 1);
    auto four = FramContent::postHeight(
        post(Value::array({picture(800, 600), picture(800, 600), picture(800, 600), picture(800, 600)})), 1);
    ASSERT_EQ(four->imageList.size(), 4u);
    // An empty list adds 5 points; four pictures two rows of D + 5 and 10.
    EXPECT_DOUBLE_EQ(four->bottomCtlY - (none->bottomCtlY - 5), 2 * (D + 5) + 10);
    EXPECT_EQ(four->imageList[2]->frame().x(), 58 + 2 * (D + 5));
    EXPECT_EQ(four->imageList[3]->frame().x(), 58);
    EXPECT_EQ(four->imageList[3]->frame().y(), four->imageList[0]->frame().y() + D + 5);
    EXPECT_EQ(four->imageList[3]->tag(), 3);
    EXPECT_DOUBLE_EQ(four->framHeight, four->bottomCtlY + 35);

    // One 1200x900 picture fills the available width at its ratio; D follows it.
    auto one = FramContent::postHeight(post(Value::array({picture(1200, 900)})), 1);
    ASSERT_EQ(one->imageList.size(), 1u);
    EXPECT_DOUBLE_EQ(one->imageList[0]->frame().width(), A);
    EXPECT_DOUBLE_EQ(one->imageList[0]->frame().height(), A * 900 / 1200);
    EXPECT_DOUBLE_EQ(one->bottomCtlY - (none->bottomCtlY - 5), A * 900 / 1200 + 5 + 10);

    // On a screen 370 points wide the available width is 300: 300x225, D 225.
    platform::ui::Screen::main().setSize({370, 568});
    auto wide = FramContent::postHeight(post(Value::array({picture(1200, 900)})), 1);
    platform::ui::Screen::main().setSize({320, 568});
    EXPECT_EQ(wide->imageList[0]->frame().width(), 300);
    EXPECT_EQ(wide->imageList[0]->frame().height(), 225);

    // A null list: no pictures and no room.
    auto nulled = FramContent::postHeight(post(Value::null()), 1);
    EXPECT_DOUBLE_EQ(nulled->bottomCtlY, none->bottomCtlY - 5);
}

TEST(ForumRows, VideoSuppressesPicturesAndCommentTexts) {
    Value p = post(Value::array({picture(800, 600), picture(800, 600)}));
    p.set("VideoInfo", Value("1000;640;360;/Upload/v.jpg;123456;12;0;/Upload/v.mp4"));
    auto video = FramContent::postHeight(p, 1);
    ASSERT_EQ(video->imageList.size(), 1u);
    EXPECT_EQ(video->imageList[0]->type(), ui::MyImageView::LargeVideo);

    Value reply = Value::dictionary({{"CommentID", Value(std::int64_t(7000000004))},
                                     {"CommentContent", Value("不客气")},
                                     {"AccountID", Value(9999)},
                                     {"NickName", Value::null()},
                                     {"ParentContent", Value("拍得真好！")},
                                     {"ParentAccountNickName", Value("小明妈妈")},
                                     {"CreateTime", Value("")}});
    auto fc = FramContent::commentHeight(reply, 5);
    EXPECT_EQ(fc->emojiTV->content().value_or(""), "不客气 // @小明妈妈：拍得真好！");
    EXPECT_EQ(fc->nickName, "昵称9999");
    EXPECT_EQ(fc->time, "无时间信息");
    EXPECT_EQ(fc->floor, 5);
    EXPECT_EQ(fc->contentID.int64Value(), 7000000004);
    // A missing comment text shows as empty; a null parent adds nothing.
    auto bare = FramContent::commentHeight(Value::dictionary({{"ParentContent", Value::null()}}), 2);
    EXPECT_EQ(bare->emojiTV->content().value_or("x"), "");
}
