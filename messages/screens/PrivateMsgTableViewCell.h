#pragma once
// A row of the private-message list: the partner's head and name, the last
// message (text, "[图片]", "[语音]" or "[视频]") and its time, and the unread
// mark beside the head.

#include <memory>

#include "platform/ui/TableViewCell.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui

namespace chat {
class Message;
}

namespace messages {

class PrivateMsgTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "PrivateMsgTableViewCell";
    static constexpr double kHeight = 68;

    PrivateMsgTableViewCell();

    void setParams(const chat::Message& message);

    const std::shared_ptr<platform::ui::Label>& lblNickname() const { return lblNickname_; }
    const std::shared_ptr<platform::ui::Label>& lblMsg() const { return lblMsg_; }
    const std::shared_ptr<platform::ui::Label>& lblTime() const { return lblTime_; }
    const std::shared_ptr<platform::ui::Button>& btnHead() const { return btnHead_; }
    // The unread mark (the only one the row has).
    const std::shared_ptr<platform::ui::ImageView>& updateIV() const { return updateIV_; }

    void layoutSubviews() override;
    const char* className() const override { return "PrivateMsgTableViewCell"; }

private:
    std::shared_ptr<platform::ui::Label> lblNickname_, lblMsg_, lblTime_;
    std::shared_ptr<platform::ui::Button> btnHead_;
    std::shared_ptr<platform::ui::ImageView> updateIV_;
};

}  // namespace messages
