#pragma once
// One row of the chat table: the time, the round head image, the sender's name
// and the bubble with the message's text, picture, voice length or video
// thumbnail. Own messages waiting or being sent show a spinner beside the
// bubble, failed ones a warning mark. Taps on the bubble go to the delegate.
// Positions come from the row's MessageFrame. Main thread only.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextLayout.h"

namespace app {
class SharedManager;
}
namespace platform::ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class NavigationController;
}  // namespace platform::ui
namespace ui {
class EmojiTextView;
class MyImageView;
}  // namespace ui

namespace chat {

class Message;
class MessageFrame;

// Every message is optional; the cell holds its delegate weakly.
class MessageCellDelegate {
public:
    virtual ~MessageCellDelegate() = default;
    // The voice file's path (the message's content).
    virtual void playVoiceCallback(const std::string& path) {}
    virtual void showRawImageCallback(const std::shared_ptr<Message>& message) {}
    virtual void playVideoCallback(const std::shared_ptr<Message>& message) {}
};

class MessageCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kPictureFailedImage = "ImagePlaceholderImage.png";

    MessageCell(platform::ui::TableViewCellStyle style, std::string reuseIdentifier,
                std::shared_ptr<app::SharedManager> sm, std::weak_ptr<platform::ui::NavigationController> navigation);
    ~MessageCell() override;
    static std::shared_ptr<MessageCell> create(platform::ui::TableViewCellStyle style, std::string reuseIdentifier,
                                               std::shared_ptr<app::SharedManager> sm,
                                               std::weak_ptr<platform::ui::NavigationController> navigation);

    const std::shared_ptr<MessageFrame>& messageFrame() const { return messageFrame_; }
    void setMessageFrame(std::shared_ptr<MessageFrame> frame);

    std::shared_ptr<MessageCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MessageCellDelegate> d) { delegate_ = std::move(d); }

    // Bubble and head actions.
    void playVoice();
    void showRawImage();
    void playVideo();
    void actionUserInfo();

    // A label with the colour, alignment and font, on a clear background.
    static std::shared_ptr<platform::ui::Label> createLabel(platform::ui::Color color,
                                                            platform::ui::TextAlignment alignment,
                                                            const platform::ui::Font& font);
    // "%d\"" of the length in whole seconds, rounded up, of an i32 count of
    // milliseconds at the start of the data; 0 when the data is shorter.
    static std::string voiceLengthText(const platform::Bytes& data);

    // The parts, for tests and pictures (content views exist once used).
    const std::shared_ptr<platform::ui::Label>& timeLbl() const { return timeLbl_; }
    const std::shared_ptr<platform::ui::Button>& iconView() const { return iconView_; }
    const std::shared_ptr<platform::ui::Label>& nameLbl() const { return nameLbl_; }
    const std::shared_ptr<platform::ui::Button>& contentBtn() const { return contentBtn_; }
    const std::shared_ptr<platform::ui::ImageView>& contentImageView() const { return contentImageView_; }
    const std::shared_ptr<::ui::EmojiTextView>& contentTextView() const { return contentTextView_; }
    const std::shared_ptr<platform::ui::ImageView>& contentVoiceView() const { return contentVoiceView_; }
    const std::shared_ptr<platform::ui::Label>& voiceLbl() const { return voiceLbl_; }
    const std::shared_ptr<::ui::MyImageView>& videoView() const { return videoView_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activity() const { return activity_; }
    const std::shared_ptr<platform::ui::ImageView>& warning() const { return warning_; }
    // Shown in the spinner or warning place.
    bool isShowingSpinner() const;
    bool isShowingWarning() const;

    const char* className() const override { return "MessageCell"; }

private:
    void clearContent();
    void showContent(const Message& message);
    void showStatus(const Message& message);

    std::shared_ptr<app::SharedManager> sm_;
    std::weak_ptr<platform::ui::NavigationController> navigation_;
    std::shared_ptr<MessageFrame> messageFrame_;
    std::weak_ptr<MessageCellDelegate> delegate_;

    std::shared_ptr<platform::ui::Label> timeLbl_;
    std::shared_ptr<platform::ui::Button> iconView_;
    std::shared_ptr<platform::ui::Label> nameLbl_;
    std::shared_ptr<platform::ui::Button> contentBtn_;
    std::shared_ptr<platform::ui::ImageView> contentImageView_;
    std::shared_ptr<::ui::EmojiTextView> contentTextView_;
    std::shared_ptr<platform::ui::ImageView> contentVoiceView_;
    std::shared_ptr<platform::ui::Label> voiceLbl_;
    std::shared_ptr<::ui::MyImageView> videoView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activity_;
    std::shared_ptr<platform::ui::ImageView> warning_;

    platform::media::Image normalOther_, focusedOther_, normalMe_, focusedMe_;
    platform::media::Image voiceImageOther_, voiceImageMe_;
};

}  // namespace chat
