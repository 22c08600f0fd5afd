#pragma once
// A row of the forum post page: the post (floor 1) or a comment, placed from its
// FramContent. Its edit, delete and reply buttons follow the rights of the
// catalog; a row still being sent shows a spinner instead of its time and offers
// no button. Pictures open in the photo browser, a video plays full screen.

#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewCell.h"
#include "posts/screens/FramContent.h"
#include "ui/LumoPhotoBrowser.h"

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class ViewController;
}  // namespace platform::ui

namespace ui {
class EmojiTextView;
class MyImageView;
}  // namespace ui

namespace posts {

// Every message is optional; the cell holds its delegate weakly.
class ContentTableViewCellDelegate {
public:
    virtual ~ContentTableViewCellDelegate() = default;
    virtual void editPostCallback(const std::shared_ptr<FramContent>& fc) {}
    virtual void replyPostCallback(const std::shared_ptr<FramContent>& fc) {}
    virtual void deletePostCallback(const std::shared_ptr<FramContent>& fc) {}
};

class ContentTableViewCell : public platform::ui::TableViewCell, public ::ui::LumoPhotoBrowserDelegate {
public:
    static constexpr const char* kNibName = "ContentTableViewCell";
    static void registerInterfaceFile();

    ContentTableViewCell();

    // Fills the cell from the row's layout; the rights come from the session.
    void InitWithFramContent(const std::shared_ptr<FramContent>& fc, const platform::Value& session,
                             const platform::Value& catalogItem,
                             const std::shared_ptr<platform::ui::ViewController>& vc);
    void setButtomPos(double y);
    void showImageBtn();
    void setPermissions(const FramContent& fc, const platform::Value& session, const platform::Value& catalogItem);

    void actionEdit();
    void actionDelete();
    void actionReply();
    void actionShowImage(::ui::MyImageView& sender);

    const std::shared_ptr<FramContent>& fc() const { return fc_; }
    std::shared_ptr<ContentTableViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ContentTableViewCellDelegate> d) { delegate_ = std::move(d); }

    const std::shared_ptr<platform::ui::ImageView>& ivHead() const { return ivHead_; }
    const std::shared_ptr<platform::ui::Label>& txtNickName() const { return txtNickName_; }
    const std::shared_ptr<platform::ui::Label>& txtTime() const { return txtTime_; }
    const std::shared_ptr<platform::ui::Label>& txtFloor() const { return txtFloor_; }
    const std::shared_ptr<platform::ui::ImageView>& ivTag() const { return ivTag_; }
    const std::shared_ptr<::ui::EmojiTextView>& emojiTV() const { return emojiTV_; }
    const std::shared_ptr<platform::ui::Button>& btnEdit() const { return btnEdit_; }
    const std::shared_ptr<platform::ui::Button>& btnDelete() const { return btnDelete_; }
    const std::shared_ptr<platform::ui::Button>& btnReply() const { return btnReply_; }
    const std::shared_ptr<platform::ui::View>& statusView() const { return statusView_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& aiView() const { return aiVIew_; }
    const char* className() const override { return "ContentTableViewCell"; }

private:
    std::shared_ptr<platform::ui::ImageView> ivHead_;
    std::shared_ptr<platform::ui::Label> txtNickName_, txtTime_, txtFloor_;
    std::shared_ptr<platform::ui::ImageView> ivTag_;
    std::shared_ptr<::ui::EmojiTextView> emojiTV_;
    std::shared_ptr<platform::ui::Button> btnEdit_, btnDelete_, btnReply_;
    std::shared_ptr<platform::ui::View> statusView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> aiVIew_;
    std::shared_ptr<FramContent> fc_;
    std::vector<std::shared_ptr<::ui::MyImageView>> temp_;
    std::weak_ptr<ContentTableViewCellDelegate> delegate_;
    std::weak_ptr<platform::ui::ViewController> viewController_;
};

}  // namespace posts
