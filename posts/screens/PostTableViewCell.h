#pragma once
// A row of the forum board, 68 points high: the author's round head, the post's
// title (with the hot mark past 50 replies), the author's nick name, the time
// text, a picture or video marker and the reply count. A row still being sent
// shows a spinner in place of its time.

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {
class ActivityIndicatorView;
class ImageView;
class Label;
}  // namespace platform::ui

namespace posts {

class PostTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kNibName = "PostTableViewCell";
    static constexpr double kRowHeight = 68;
    static void registerInterfaceFile();

    PostTableViewCell();

    void initWithItem(const platform::Value& item, const platform::Value& session);

    const std::shared_ptr<platform::ui::Label>& txtTitle() const { return txtTitle_; }
    const std::shared_ptr<platform::ui::Label>& txtNickName() const { return txtNickName_; }
    const std::shared_ptr<platform::ui::Label>& txtTime() const { return txtTime_; }
    const std::shared_ptr<platform::ui::Label>& txtReplyCount() const { return txtReplyCount_; }
    const std::shared_ptr<platform::ui::ImageView>& ivHead() const { return ivHead_; }
    const std::shared_ptr<platform::ui::ImageView>& ivTitle() const { return ivTitle_; }
    const std::shared_ptr<platform::ui::ImageView>& ivImage() const { return ivImage_; }
    const std::shared_ptr<platform::ui::View>& statusView() const { return statusView_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& aiView() const { return aiView_; }
    const char* className() const override { return "PostTableViewCell"; }

private:
    std::shared_ptr<platform::ui::Label> txtTitle_, txtNickName_, txtTime_, txtReplyCount_;
    std::shared_ptr<platform::ui::ImageView> ivHead_, ivReply_, ivTitle_, ivImage_;
    std::shared_ptr<platform::ui::View> replyView_, statusView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> aiView_;
};

}  // namespace posts
