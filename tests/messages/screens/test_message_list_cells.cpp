// The message centre's rows: a reused row shows only what its last filler set,
// and the two spacings close the marks up where the filler hides one.
#include <gtest/gtest.h>

#include "messages/screens/MessageListCells.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

using messages::ClassTableViewCell;
using messages::MessageTitleTableViewCell;

struct Row {
    bool unread, liked, favourited, hot;
};

// What the lists do for each row they show.
void fill(MessageTitleTableViewCell& cell, const Row& r) {
    cell.redPointImageView()->setHidden(!r.unread);
    cell.setHotImageViewTrailingMargin(r.unread ? 20 : 0);
    cell.hotImageView()->setHidden(!r.hot);
    cell.praiseImageView()->setHidden(!r.liked);
    cell.favoriteImageView()->setHidden(!r.favourited);
    cell.setFavoriteImageViewLeading(r.liked ? 28 : 4);
    cell.layoutIfNeeded();
}

TEST(MessageTitleTableViewCell, AReusedRowClosesTheMarksUpAsItsLastFillerSet) {
    MessageTitleTableViewCell cell;
    cell.setFrame({0, 0, 320, MessageTitleTableViewCell::kHeight});
    fill(cell, {true, true, true, true});
    const auto redPoint = cell.redPointImageView()->frame();
    const auto like = cell.praiseImageView()->frame();
    const auto hotBeside = cell.hotImageView()->frame();
    EXPECT_LE(hotBeside.maxX(), redPoint.x());
    EXPECT_GE(cell.favoriteImageView()->frame().x(), like.maxX());
    EXPECT_GE(cell.displayNameLabel()->frame().x(), cell.favoriteImageView()->frame().maxX());

    // The same cell refilled with a read post that has favourites but no likes.
    fill(cell, {false, false, true, true});
    EXPECT_TRUE(cell.redPointImageView()->isHidden());
    EXPECT_TRUE(cell.praiseImageView()->isHidden());
    EXPECT_FALSE(cell.favoriteImageView()->isHidden());
    // The favourite mark where the like mark was; the hot mark moved into the red point's place.
    EXPECT_DOUBLE_EQ(cell.favoriteImageView()->frame().x(), like.x());
    EXPECT_GT(cell.hotImageView()->frame().x(), hotBeside.x());
    EXPECT_GE(cell.hotImageView()->frame().maxX(), redPoint.maxX() - 1);
    // The title keeps clear of the marks on its right.
    EXPECT_LE(cell.titleLabel()->frame().maxX(), cell.iconImageView()->frame().x());

    // And back: the like mark again, the favourite beside it.
    fill(cell, {true, true, true, false});
    EXPECT_DOUBLE_EQ(cell.hotImageView()->frame().x(), hotBeside.x());
    EXPECT_GE(cell.favoriteImageView()->frame().x(), like.maxX());
}

// Made, a cell is laid out (a filler rounds the head by its width before the
// table lays the row out) and shows no hot mark until a filler asks for it.
TEST(MessageTitleTableViewCell, AFreshCellIsLaidOutWithItsHotMarkHidden) {
    MessageTitleTableViewCell title;
    EXPECT_EQ(title.frame().height(), MessageTitleTableViewCell::kHeight);
    EXPECT_EQ(title.headImageView()->frame(), (platform::Rect{12, 11, 44, 44}));
    EXPECT_GT(title.titleLabel()->frame().width(), 0);
    EXPECT_TRUE(title.hotImageView()->isHidden());
    ClassTableViewCell group;
    EXPECT_EQ(group.headImageView()->frame(), (platform::Rect{12, 11, 44, 44}));
    EXPECT_GT(group.userGroupNameLabel()->frame().width(), 0);
}

TEST(ClassTableViewCell, TheTitleTakesTheIconsPlaceWhenThereIsNone) {
    ClassTableViewCell cell;
    cell.setFrame({0, 0, 320, ClassTableViewCell::kHeight});
    cell.iconImageView()->setHidden(false);
    cell.layoutIfNeeded();
    const double withIcon = cell.titleLabel()->frame().x();
    EXPECT_GE(withIcon, cell.iconImageView()->frame().maxX());
    cell.iconImageView()->setHidden(true);
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    EXPECT_DOUBLE_EQ(cell.titleLabel()->frame().x(), cell.iconImageView()->frame().x());
    EXPECT_LE(cell.titleLabel()->frame().maxX(), cell.creationDateLabel()->frame().x());
}

}  // namespace
