#pragma once
// The head row of the forum post page: the post's title, "来自：" with the
// catalog's name and the reply count. There is one head row, so its layout
// values are kept by the class.

#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

namespace posts {

class HeadTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kNibName = "HeadTableViewCell";
    static void registerInterfaceFile();

    HeadTableViewCell();

    // Measures the row and keeps the values initCell applies.
    static double height(const std::string& title, const std::string& catalogName, long long replyCount);
    void initCell();
    using TableViewCell::setSelected;
    void setSelected(bool selected, bool animated) override;

    const std::shared_ptr<platform::ui::Label>& txtTitle() const { return txtTitle_; }
    const std::shared_ptr<platform::ui::Label>& txtReplyCount() const { return txtReplyCount_; }
    const std::shared_ptr<platform::ui::Button>& btnFrom() const { return btnFrom_; }
    const std::shared_ptr<platform::ui::View>& replyView() const { return replyView_; }
    const char* className() const override { return "HeadTableViewCell"; }

private:
    std::shared_ptr<platform::ui::Label> txtTitle_, txtReplyCount_;
    std::shared_ptr<platform::ui::Button> btnFrom_;
    std::shared_ptr<platform::ui::ImageView> ivReply_;
    std::shared_ptr<platform::ui::View> replyView_;
};

}  // namespace posts
