/*
 * Fills message-centre table cells from records held as platform Values: posts, attendance notices
 * and private entries go into a MessageTitleTableViewCell, and a class with its last post goes
 * into a ClassTableViewCell. Each row's red point comes from a read state that cachedRead keeps in
 * the record under IsReaded, asking MessageService only while that key is not true. showLatestRow
 * picks the row kind with the same order of checks that entryIsReaded uses for the read state.
 * Every row function ends with setNeedsLayout, so the cell lays out again after its marks and
 * labels change.
 */
#include "messages/screens/MessageRows.h"

#include <string>

#include "core/DateUtils.h"
#include "core/NSDictionaryHelper.h"
#include "messages/LatestList.h"
#include "messages/MessageRecords.h"
#include "messages/MessageService.h"
#include "messages/PostRecord.h"
#include "messages/PrivateMsgList.h"
#include "messages/screens/MessageListCells.h"
#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/HeadImage.h"
#include "ui/ViewCategories.h"

namespace messages {

using platform::Value;
namespace pui = platform::ui;
using platform::media::Image;

namespace {

// The record's cached read state; asked once it says unread.
template <class Ask>
bool cachedRead(const Value& record, Ask ask) {
    // A stored true returns at once; a stored false or a missing key falls through, so an unread
    // record is asked again on every call until the service says it is read.
    if (app::boolForKey(record, "IsReaded")) return true;
    const bool read = ask();
    // The answer is written back into the record itself, so later rows built from the same Value
    // see it.
    record.set("IsReaded", Value(read));
    return read;
}

// Post and notice form: the service is asked by message type and id.
bool cachedRead(const Value& record, std::uint64_t type, std::uint64_t id, MessageService& service) {
    return cachedRead(record, [&] { return service.messageIsReaded(type, id); });
}

void showIcon(pui::ImageView& icon, const char* name) {
    icon.setHidden(false);
    icon.setImage(Image::named(name));
}

void showRedPoint(pui::ImageView& point, bool unread) {
    // The point is visible only for unread rows.
    point.setHidden(!unread);
    // Without its picture the point is drawn.
    if (!point.image()) {
        point.setBackgroundColor(pui::Color::rgb255(230, 40, 40));
        point.setCornerRadius(4);
    }
}

// Makes the head round, then loads it from the given address Value.
void showHead(pui::ImageView& head, const Value& address) {
    ::ui::setCircle(head);
    ::ui::setHeadWithURL(head, address);
}

void showMediaIcon(pui::ImageView& icon, const Value& post) {
    // Video and Pictures show a named icon through showIcon, which also unhides the view; None
    // hides it.
    switch (postMediaIcon(post)) {
        case PostMediaIcon::Video:
            showIcon(icon, "视频.png");
            break;
        case PostMediaIcon::Pictures:
            showIcon(icon, "图片.png");
            break;
        case PostMediaIcon::None:
            icon.setHidden(true);
            break;
    }
}

std::string listDate(const Value& record) {
    // Every row dates itself from CreationDate in the list format of DateUtils.
    return app::DateUtils::dateDisplayWithDateTimeStringForList(record.get("CreationDate"));
}

}  // namespace

// Private entries are tested first, then attendance notices; anything else is treated as a post
// and looked up by postID.
bool entryIsReaded(const Value& entry, MessageService& service) {
    if (isPrivateMsgEntry(entry)) {
        // A From of 0 counts as read without asking the service and without writing IsReaded.
        if (app::unsignedLongLongForKey(entry, "From") == 0) return true;
        // Received private entries are asked by MessageID together with DisplayUserID, through
        // receivedPrivateMessageIsReaded.
        return cachedRead(entry, [&] {
            return receivedPrivateMessageIsReaded(service, app::unsignedLongLongForKey(entry, "MessageID"),
                                                  app::unsignedLongLongForKey(entry, "DisplayUserID"));
        });
    }
    // Notices are looked up as MessageService::Notice by their UserCheckID.
    if (isCheckingMessage(entry))
        return cachedRead(entry, MessageService::Notice, app::unsignedLongLongForKey(entry, "UserCheckID"), service);
    return cachedRead(entry, MessageService::Post, postID(entry), service);
}

void showPostRow(MessageTitleTableViewCell& cell, const Value& post, bool isReaded, bool withMarks) {
    showRedPoint(*cell.redPointImageView(), !isReaded);
    cell.titleLabel()->setText(app::stringForKey(post, "Title"));
    cell.creationDateLabel()->setText(listDate(post));
    const Value user = postUser(post);
    cell.displayNameLabel()->setText(app::stringForKey(user, "DisplayName"));
    showHead(*cell.headImageView(), user.get("HeadURL"));
    showMediaIcon(*cell.iconImageView(), post);
    // Marks appear only when the caller asks for them; otherwise all three are hidden, so a reused
    // cell keeps none from an earlier row.
    if (withMarks) {
        cell.hotImageView()->setHidden(!postIsHot(post));
        cell.favoriteImageView()->setHidden(!postShowsFavoriteMark(post));
        cell.praiseImageView()->setHidden(!postShowsPraiseMark(post));
        // The favourite mark's leading is 4 when the praise mark is hidden and 28 when it shows.
        cell.setFavoriteImageViewLeading(cell.praiseImageView()->isHidden() ? 4 : 28);
        // A read row gets a trailing margin of 0 and an unread one 20, the case in which
        // showRedPoint has made the red point visible.
        cell.setHotImageViewTrailingMargin(isReaded ? 0 : 20);
    } else {
        cell.hotImageView()->setHidden(true);
        cell.favoriteImageView()->setHidden(true);
        cell.praiseImageView()->setHidden(true);
    }
    cell.setNeedsLayout();
}

void showCheckingRow(MessageTitleTableViewCell& cell, const Value& notice, bool isReaded) {
    showRedPoint(*cell.redPointImageView(), !isReaded);
    // Notices never show the hot mark; hiding it here clears one that a reused cell may carry.
    cell.hotImageView()->setHidden(true);
    // The title comes from titleForChecking, given the notice's UserCheckTypeID and StudentName.
    cell.titleLabel()->setText(titleForChecking(app::unsignedLongLongForKey(notice, "UserCheckTypeID"),
                                                app::stringForKey(notice, "StudentName")));
    cell.creationDateLabel()->setText(listDate(notice));
    // Name and head come from the nested Teacher record, not from the notice itself.
    const Value teacher = notice.get("Teacher");
    cell.displayNameLabel()->setText(app::stringForKey(teacher, "DisplayName"));
    showHead(*cell.headImageView(), teacher.get("HeadURL"));
    cell.praiseImageView()->setHidden(true);
    cell.favoriteImageView()->setHidden(true);
    showIcon(*cell.iconImageView(), "考勤.png");
    cell.setNeedsLayout();
}

void showPrivateRow(MessageTitleTableViewCell& cell, const Value& entry, bool isReaded) {
    showRedPoint(*cell.redPointImageView(), !isReaded);
    cell.hotImageView()->setHidden(true);
    std::string title;
    // Type 0 shows the entry's Title; 1, 2 and 3 show fixed placeholders; any other value leaves
    // the title empty.
    switch (app::unsignedLongLongForKey(entry, "Type")) {
        case 0:
            title = app::stringForKey(entry, "Title");
            break;
        case 1:
            title = "[图片]";
            break;
        case 2:
            title = "[声音]";
            break;
        case 3:
            title = "[视频]";
            break;
        default:
            break;
    }
    cell.titleLabel()->setText(title);
    cell.creationDateLabel()->setText(listDate(entry));
    showIcon(*cell.iconImageView(), "私信.png");
    cell.praiseImageView()->setHidden(true);
    cell.favoriteImageView()->setHidden(true);
    cell.displayNameLabel()->setText(app::stringForKey(entry, "DisplayName"));
    showHead(*cell.headImageView(), entry.get("HeadURL"));
    cell.setNeedsLayout();
}

void showLatestRow(MessageTitleTableViewCell& cell, const Value& entry, MessageService& service) {
    // The read state is worked out before the kind is dispatched, and entryIsReaded checks the
    // kinds in the same order as this chain.
    const bool read = entryIsReaded(entry, service);
    if (isPrivateMsgEntry(entry))
        showPrivateRow(cell, entry, read);
    else if (isCheckingMessage(entry))
        showCheckingRow(cell, entry, read);
    else
        showPostRow(cell, entry, read, true);
}

void showClassRow(ClassTableViewCell& cell, const Value& group, MessageService& service) {
    cell.userGroupNameLabel()->setText(app::stringForKey(group, "Name"));
    // The count is shown with a suffix; for example, a PostCount of 12 becomes "12条".
    cell.messageCountLabel()->setText(std::to_string(app::unsignedLongLongForKey(group, "PostCount")) + "条");
    // The count turns red when the group has HasMaxPostCount set and is black otherwise.
    cell.messageCountLabel()->setTextColor(app::boolForKey(group, "HasMaxPostCount") ? pui::Color::redColor()
                                                                                     : pui::Color::black());
    const Value post = userGroupLastPost(group);
    // A group whose last post is not a dictionary shows the empty placeholder instead.
    if (post.isDictionary()) {
        // Only the last post's read state decides the class row's red point, using the Post lookup
        // and the IsReaded cache.
        const bool read = cachedRead(post, MessageService::Post, postID(post), service);
        showRedPoint(*cell.redPointImageView(), !read);
        cell.titleLabel()->setText(app::stringForKey(post, "Title"));
        cell.creationDateLabel()->setText(listDate(post));
        showHead(*cell.headImageView(), postUser(post).get("HeadURL"));
        showMediaIcon(*cell.iconImageView(), post);
    } else {
        // Empty class: a placeholder title, a cleared date and the default round head, with the
        // icon and red point hidden so nothing is left over from a reused cell.
        cell.titleLabel()->setText("暂无新消息");
        cell.creationDateLabel()->setText("");
        ::ui::setCircle(*cell.headImageView());
        cell.headImageView()->setImage(Image::named("DefaultHead.png"));
        cell.iconImageView()->setHidden(true);
        cell.redPointImageView()->setHidden(true);
    }
    cell.setNeedsLayout();
}

}  // namespace messages
