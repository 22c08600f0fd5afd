/*
 * Declares the two cell classes and the delegate interfaces they report to. A cell keeps the
 * record passed to setItem or setMessage, lays itself out from it, and on a tap hands itself and
 * that record to a weakly held delegate, which does the server work. The static height functions
 * need only a record, so a table can size rows before it dequeues a cell; they must stay in step
 * with each cell's layout. Accessors expose the subviews for callers that inspect or adjust them.
 */
#pragma once
// The rows of the post detail, built in code: the head row (title, five
// counters, share, like, favourite and likers buttons) and one row per post or
// review (author, floor, date, text with emoji, pictures or the video cover,
// edit, delete and reply buttons). The cells never call the server: every
// button goes to the delegate. Each class computes its own row height.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewCell.h"
#include "ui/LumoPhotoBrowser.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

namespace ui {
class EmojiTextView;
class UIImageViewThurmb;
}  // namespace ui

namespace messages {

class MessageDetailHeadCell;
class MessageDetailCell;

// Every method has an empty default, so a delegate overrides only the taps it handles; a tap
// nobody handles does nothing.
class MessageDetailHeadCellDelegate {
public:
    virtual ~MessageDetailHeadCellDelegate() = default;
    virtual void shareMessage(MessageDetailHeadCell&, const platform::Value& item) {}
    virtual void praiseMessage(MessageDetailHeadCell&, const platform::Value& item) {}
    virtual void favoriteMessage(MessageDetailHeadCell&, const platform::Value& item) {}
    virtual void reportMessage(MessageDetailHeadCell&, const platform::Value& item) {}
};

// Same empty-default pattern for the body cell's delete, edit and reply taps.
class MessageDetailCellDelegate {
public:
    virtual ~MessageDetailCellDelegate() = default;
    virtual void deleteMessage(MessageDetailCell&, const platform::Value& message) {}
    virtual void editMessage(MessageDetailCell&, const platform::Value& message) {}
    virtual void reviewMessage(MessageDetailCell&, const platform::Value& message) {}
};

class MessageDetailHeadCell : public platform::ui::TableViewCell {
public:
    // The reuse identifier a table registers this class under; the constructor uses it unless
    // given another.
    static constexpr const char* kIdentifier = "MessageDetailHeadCell";
    explicit MessageDetailHeadCell(std::string reuseIdentifier = kIdentifier);

    void setDelegate(std::weak_ptr<MessageDetailHeadCellDelegate> d) { delegate_ = std::move(d); }
    const platform::Value& item() const { return item_; }
    // isDetails false shows every counter as 0; in both cases the cell is laid out again for the
    // new title.
    void setItem(const platform::Value& item, bool isDetails);
    // Height from the record's title alone, with no cell instance needed.
    static double cellHeightForItem(const platform::Value& item);

    // Public, so a caller can start the same forwarding a button tap does.
    void actionShare();
    void actionPraise();
    void actionFavorite();
    void actionReport();

    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::Button>& praiseButton() const { return praiseButton_; }
    const std::shared_ptr<platform::ui::Button>& favoriteButton() const { return favoriteButton_; }
    const std::shared_ptr<platform::ui::Button>& shareButton() const { return shareButton_; }
    const std::shared_ptr<platform::ui::Button>& reportButton() const { return reportButton_; }
    // share, praise, favourite, views, reviews
    std::vector<std::shared_ptr<platform::ui::Label>> countLabels() const;

    const char* className() const override { return "MessageDetailHeadCell"; }

private:
    void layout();

    // Weak, so the cell never keeps its delegate alive; once the delegate is gone, taps are
    // dropped.
    std::weak_ptr<MessageDetailHeadCellDelegate> delegate_;
    platform::Value item_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::View> controlView_;
    std::shared_ptr<platform::ui::Button> shareButton_, praiseButton_, favoriteButton_, reportButton_;
    std::shared_ptr<platform::ui::Label> shareCountLabel_, praiseCountLabel_, favoriteCountLabel_, viewCountLabel_,
        reviewCountLabel_;
    std::shared_ptr<platform::ui::ImageView> viewCountImageView_, reviewCountImageView_;
};

// Also a photo-browser delegate; tapping a picture opens the browser through
// actionShowImageBrowser.
class MessageDetailCell : public platform::ui::TableViewCell, public ::ui::LumoPhotoBrowserDelegate {
public:
    static constexpr const char* kIdentifier = "MessageDetailCell";
    explicit MessageDetailCell(std::string reuseIdentifier = kIdentifier);

    void setDelegate(std::weak_ptr<MessageDetailCellDelegate> d) { delegate_ = std::move(d); }
    const platform::Value& message() const { return message_; }
    // index becomes the number in the floor label.
    void setMessage(const platform::Value& message, std::uint64_t index);
    static double cellHeightForMessage(const platform::Value& message);
    // The media height alone (the table of sizes by video and picture count).
    static double mediaHeight(const platform::Value& message);

    // Only visibility changes; the buttons keep their frames, and the caller decides who sees
    // them.
    void hideEditButton(bool hidden);
    void hideDeleteButton(bool hidden);

    void actionEdit();
    void actionDelete();
    void actionReview();
    // Plays the video when the sender is the video cover; otherwise opens the browser at the
    // tapped picture.
    void actionShowImageBrowser(::ui::UIImageViewThurmb& sender);

    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::Label>& floorLabel() const { return floorLabel_; }
    const std::shared_ptr<platform::ui::Label>& creationDateLabel() const { return creationDateLabel_; }
    const std::shared_ptr<::ui::EmojiTextView>& contentTextView() const { return contentTextView_; }
    const std::shared_ptr<platform::ui::Button>& editButton() const { return editButton_; }
    const std::shared_ptr<platform::ui::Button>& deleteButton() const { return deleteButton_; }
    const std::shared_ptr<platform::ui::Button>& reviewButton() const { return reviewButton_; }
    // Media views of the current record, in creation order; the list is replaced on every
    // setMessage.
    const std::vector<std::shared_ptr<::ui::UIImageViewThurmb>>& imageViews() const { return imageViews_; }

    const char* className() const override { return "MessageDetailCell"; }

private:
    // Must run before setupImageView, because the media are placed from the text view's frame set
    // here.
    void resize();
    void setupImageView(const platform::Value& message);

    std::weak_ptr<MessageDetailCellDelegate> delegate_;
    platform::Value message_;
    std::shared_ptr<platform::ui::ImageView> headImageView_;
    std::shared_ptr<platform::ui::View> headerView_, footerView_;
    std::shared_ptr<platform::ui::Label> titleLabel_, floorLabel_, creationDateLabel_;
    std::shared_ptr<::ui::EmojiTextView> contentTextView_;
    std::shared_ptr<platform::ui::Button> editButton_, deleteButton_, reviewButton_;
    std::vector<std::shared_ptr<::ui::UIImageViewThurmb>> imageViews_;
};

}  // namespace messages
