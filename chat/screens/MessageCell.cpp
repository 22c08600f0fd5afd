/*
 * Renders one chat message row: the time, the sender's head button, the name, and a bubble button
 * whose inside depends on the message type, plus a sending spinner or failure mark for the user's
 * own messages. setMessageFrame takes positions from the MessageFrame, clears whatever the reused
 * cell showed before, then fills the bubble and wires its tap to the delegate's voice, picture or
 * video callback. Content views are created lazily and kept for reuse, and chat pictures come
 * through a small process-wide cache of decoded images.
 */
#include "chat/screens/MessageCell.h"

#include <list>
#include <utility>

#include "chat/ChatEntry.h"
#include "chat/ChatFiles.h"
#include "chat/Message.h"
#include "chat/screens/MessageDisplay.h"
#include "chat/screens/MessageFrame.h"
#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/EmojiTextView.h"
#include "ui/HeadImage.h"
#include "ui/MyImageView.h"

namespace chat {

namespace pui = platform::ui;
using platform::Rect;
using platform::media::Image;

namespace {

// Compared with Message::type(); any other value leaves the bubble empty and without a tap action.
enum ContentType { kText = 0, kPicture = 1, kVoice = 2, kVideo = 3 };

const pui::Color kGrey = pui::Color::rgb255(122, 122, 122);

// The few most recently shown chat pictures stay decoded: a row scrolled back
// into view does not decode its picture again. A name can come to hold other
// bytes (a received "Chat-<room type>-<room id>-<message id>" is written again
// when a message of that id brings other bytes, the viewer's "Chat-<id>" when
// it is fetched again), so a decoded picture is used only while its file is
// the one it was decoded from, with the size and time it had then.
class PictureCache {
public:
    // Looks up path by its current file version: a hit with the same stamp moves to the front and
    // is returned, while a changed stamp drops the entry and reloads the picture as on a miss.
    Image get(const std::string& path) {
        const Stamp stamp = stampOf(path);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->path == path) {
                if (it->stamp != stamp) {
                    entries_.erase(it);
                    break;
                }
                // splice relinks the node without invalidating it, so it->image is still valid
                // after the move.
                entries_.splice(entries_.begin(), entries_, it);
                return it->image;
            }
        // Only paths ChatFiles accepts as the app's own are read; any other path gives a null
        // image, and that null result is cached like a picture until the file's stamp changes.
        Image image = ChatFiles::isOwnFile(path) ? Image::fromFile(path) : Image();
        entries_.push_front(Entry{path, stamp, image});
        // The least recently used entry is dropped once there are more than 24, so at most 24
        // pictures stay decoded.
        if (entries_.size() > kEntries) entries_.pop_back();
        return image;
    }

private:
    using Stamp = std::optional<platform::sandbox::FileVersion>;
    struct Entry {
        std::string path;
        Stamp stamp;
        Image image;
    };
    // Two empty stamps compare equal, so a path with no version stays cached.
    static Stamp stampOf(const std::string& path) { return platform::sandbox::fileVersion(path); }

    static constexpr std::size_t kEntries = 24;
    std::list<Entry> entries_;
};

PictureCache& pictureCache() {
    // Function-local static: one cache shared by every cell, built on first use.
    static PictureCache cache;
    return cache;
}

bool liveRoom(const app::SharedManager* sm) {
    // Falls back to the shared manager when the cell has none.
    const auto& values = (sm ? *sm : app::SharedManager::manager()).values();
    return ChatEntry::isLiveChat(values);
}

}  // namespace

std::shared_ptr<MessageCell> MessageCell::create(pui::TableViewCellStyle style, std::string reuseIdentifier,
                                                 std::shared_ptr<app::SharedManager> sm,
                                                 std::weak_ptr<pui::NavigationController> navigation) {
    return std::make_shared<MessageCell>(style, std::move(reuseIdentifier), std::move(sm), std::move(navigation));
}

MessageCell::MessageCell(pui::TableViewCellStyle style, std::string reuseIdentifier,
                         std::shared_ptr<app::SharedManager> sm, std::weak_ptr<pui::NavigationController> navigation)
    : TableViewCell(style, std::move(reuseIdentifier)), sm_(std::move(sm)), navigation_(std::move(navigation)) {
    setBackgroundColor(pui::Color::clear());
    setSelectionStyle(pui::TableViewCellSelectionStyle::None);

    timeLbl_ = pui::Label::create();
    // A live room right-aligns the time and other chats center it; this is decided once, at
    // construction.
    timeLbl_->setTextAlignment(liveRoom(sm_.get()) ? pui::TextAlignment::Right : pui::TextAlignment::Center);
    timeLbl_->setTextColor(kGrey);
    timeLbl_->setBackgroundColor(pui::Color::clear());
    timeLbl_->setFont(pui::Font::systemFont(12));
    contentView()->addSubview(timeLbl_);

    iconView_ = pui::Button::create();
    // A tap on the head goes to actionUserInfo.
    iconView_->addTarget(this, pui::ControlEvent::TouchUpInside,
                         [this](pui::Control&, pui::ControlEvent) { actionUserInfo(); });
    contentView()->addSubview(iconView_);

    nameLbl_ = pui::Label::create();
    nameLbl_->setTextColor(kGrey);
    nameLbl_->setBackgroundColor(pui::Color::clear());
    nameLbl_->setFont(pui::Font::systemFont(12));
    contentView()->addSubview(nameLbl_);

    contentBtn_ = pui::Button::create({}, pui::ButtonType::Custom);
    contentView()->addSubview(contentBtn_);
    // Received and sent bubble backgrounds, normal and pressed, are stretchable with caps of 24
    // and 36 and are loaded once per cell.
    normalOther_ = Image::named("chat_recive_nor.png").stretchable(24, 36);
    focusedOther_ = Image::named("chat_recive_press.png").stretchable(24, 36);
    normalMe_ = Image::named("chat_send_nor.png").stretchable(24, 36);
    focusedMe_ = Image::named("chat_send_press.png").stretchable(24, 36);
    voiceImageOther_ = Image::named("voice_receive_icon_nor.png");
    voiceImageMe_ = Image::named("voice_send_icon_nor.png");
}

MessageCell::~MessageCell() = default;

std::shared_ptr<pui::Label> MessageCell::createLabel(pui::Color color, pui::TextAlignment alignment,
                                                     const pui::Font& font) {
    auto label = pui::Label::create();
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setFont(font);
    label->setBackgroundColor(pui::Color::clear());
    return label;
}

std::string MessageCell::voiceLengthText(const platform::Bytes& data) {
    std::int64_t ms = 0;
    // The first four bytes are a little-endian signed millisecond count; shorter data counts as 0
    // ms.
    if (data.size() >= 4) {
        const std::uint32_t u = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                                std::uint32_t(data[3]) << 24;
        ms = std::int32_t(u);
    }
    // Rounded up to whole seconds (a negative count rounds towards zero).
    const std::int64_t seconds = ms > 0 ? (ms + 999) / 1000 : -((-ms) / 1000);
    return std::to_string(seconds) + "\"";
}

void MessageCell::setMessageFrame(std::shared_ptr<MessageFrame> frame) {
    messageFrame_ = std::move(frame);
    // Without a frame or message, the new frame is stored but the views keep what they showed
    // before.
    if (!messageFrame_ || !messageFrame_->message()) return;
    const Message& message = *messageFrame_->message();

    timeLbl_->setText(message.timeDisplay());
    timeLbl_->setFrame(messageFrame_->timeF());

    // In a live room every message is laid out as received, including the user's own;
    // showContent's own flag is the exact opposite of this test.
    const bool received = message.from() != 0 || liveRoom(sm_.get());
    // The head button's tag carries the sender's user ID, narrowed to int.
    iconView_->setTag(int(message.userID()));
    iconView_->setFrame(messageFrame_->iconF());
    // An empty head path stays empty instead of becoming the bare server address; the left or
    // right placeholder head matches the side of the bubble.
    const std::string address = message.headURL().empty() ? std::string() : app::AppServerBase() + message.headURL();
    ::ui::getHeadWithURL(*iconView_, platform::Value(address), received ? "H000L.png" : "H000R.png");

    nameLbl_->setText(message.name());
    nameLbl_->setFrame(messageFrame_->nameF());

    // Clearing first matters because cells are reused: otherwise the previous message's views and
    // tap target would stay in the bubble.
    clearContent();
    showContent(message);
    contentBtn_->setFrame(messageFrame_->contentF());
    contentBtn_->setContentEdgeInsets({20, 20, 20, 20});

    if (received) {
        contentBtn_->setBackgroundImage(normalOther_, pui::ControlState::Normal);
        contentBtn_->setBackgroundImage(focusedOther_, pui::ControlState::Highlighted);
        // Received messages carry no send state, so any spinner or warning left from an earlier
        // own message is cleared.
        if (activity_) activity_->stopAnimating();
        if (warning_) warning_->setHidden(true);
        return;
    }
    contentBtn_->setBackgroundImage(normalMe_, pui::ControlState::Normal);
    contentBtn_->setBackgroundImage(focusedMe_, pui::ControlState::Highlighted);
    showStatus(message);
}

void MessageCell::clearContent() {
    // The views are only detached, not released, so showContent can reuse them.
    for (pui::View* v :
         {static_cast<pui::View*>(contentImageView_.get()), static_cast<pui::View*>(contentTextView_.get()),
          static_cast<pui::View*>(contentVoiceView_.get()), static_cast<pui::View*>(voiceLbl_.get()),
          static_cast<pui::View*>(videoView_.get())})
        if (v) v->removeFromSuperview();
    // Both events are removed because the voice case registers both, so a reused cell never fires
    // the previous type's action.
    contentBtn_->removeTarget(this, pui::ControlEvent::TouchUpInside | pui::ControlEvent::TouchUpOutside);
}

void MessageCell::showContent(const Message& message) {
    const bool own = message.from() == 0 && !liveRoom(sm_.get());
    const platform::Size size = messageFrame_->contentS();
    switch (message.type()) {
        case kText: {
            // Created on the first text message this cell shows and reused after that.
            if (!contentTextView_) {
                contentTextView_ = ::ui::EmojiTextView::create();
                contentTextView_->setBackgroundColor(pui::Color::clear());
                contentTextView_->setUserInteractionEnabled(false);
            }
            contentTextView_->setFrame({15.5, 12.5, size.width, size.height});
            auto text = contentDisplay(message);
            // A missing display string clears the text view rather than leaving the old text in
            // place.
            contentTextView_->setAttributedString(text ? std::optional(*text) : std::nullopt);
            contentBtn_->addSubview(contentTextView_);
            break;
        }
        case kPicture: {
            if (!contentImageView_) {
                contentImageView_ = pui::ImageView::create();
                contentImageView_->setUserInteractionEnabled(false);
            }
            // The message content is taken as the picture's file path.
            Image picture = pictureCache().get(message.content());
            if (picture) {
                contentImageView_->setContentMode(pui::ContentMode::ScaleToFill);
                contentImageView_->setFrame({20, 20, size.width, size.height});
                contentImageView_->setImage(picture);
            } else {
                // A picture that did not arrive or does not decode: the placeholder
                // inside the empty bubble.
                const Rect bubble = messageFrame_->contentF();
                contentImageView_->setContentMode(pui::ContentMode::ScaleAspectFit);
                // The placeholder sits 8 points inside the bubble; a bubble smaller than 16 points
                // gives a zero size rather than a negative one.
                contentImageView_->setFrame(
                    {8, 8, std::max(0.0, bubble.width() - 16), std::max(0.0, bubble.height() - 16)});
                contentImageView_->setImage(Image::named(kPictureFailedImage));
            }
            contentBtn_->addSubview(contentImageView_);
            contentBtn_->addTarget(this, pui::ControlEvent::TouchUpInside,
                                   [this](pui::Control&, pui::ControlEvent) { showRawImage(); });
            break;
        }
        case kVoice: {
            if (!contentVoiceView_) {
                contentVoiceView_ = pui::ImageView::create();
                contentVoiceView_->setUserInteractionEnabled(false);
            }
            if (!voiceLbl_) {
                voiceLbl_ = pui::Label::create();
                voiceLbl_->setBackgroundColor(pui::Color::clear());
                voiceLbl_->setFont(pui::Font::systemFont(12));
                voiceLbl_->setUserInteractionEnabled(false);
            }
            // Own voice: icon on the right at x 70, with the length label to its left,
            // right-aligned, in white; received voice: icon on the left, with the label to its
            // right, in black.
            if (own) {
                contentVoiceView_->setFrame({70, 20, 20, 20});
                contentVoiceView_->setImage(voiceImageMe_);
                voiceLbl_->setFrame({20, 20, 46, 20});
                voiceLbl_->setTextColor(pui::Color::white());
                voiceLbl_->setTextAlignment(pui::TextAlignment::Right);
            } else {
                contentVoiceView_->setFrame({20, 20, 20, 20});
                contentVoiceView_->setImage(voiceImageOther_);
                voiceLbl_->setFrame({44, 20, 46, 20});
                voiceLbl_->setTextColor(pui::Color::black());
                voiceLbl_->setTextAlignment(pui::TextAlignment::Left);
            }
            voiceLbl_->setText(voiceLengthText(message.data()));
            contentBtn_->addSubview(contentVoiceView_);
            contentBtn_->addSubview(voiceLbl_);
            // TouchUpOutside also plays, so a finger that slides off the bubble still starts the
            // voice.
            contentBtn_->addTarget(this, pui::ControlEvent::TouchUpInside | pui::ControlEvent::TouchUpOutside,
                                   [this](pui::Control&, pui::ControlEvent) { playVoice(); });
            break;
        }
        case kVideo: {
            const Rect frame{20, 20, size.width, size.height};
            if (!videoView_) {
                videoView_ = ::ui::MyImageView::create(frame, ::ui::MyImageView::LargeVideo);
                videoView_->setUserInteractionEnabled(false);
            }
            videoView_->setFrame(frame);
            // Addresses in a peer's text are never opened as local files.
            videoView_->setVideoInfo(message.content(), own);
            // The message data holds the thumbnail bytes; when there are none, or they do not
            // decode, the view shows its own thumbnail.
            Image thumb = message.data().empty() ? Image() : Image::decode(message.data());
            if (thumb)
                videoView_->setImage(thumb);
            else
                videoView_->showThumbImage();
            contentBtn_->addSubview(videoView_);
            contentBtn_->addTarget(this, pui::ControlEvent::TouchUpInside,
                                   [this](pui::Control&, pui::ControlEvent) { playVideo(); });
            break;
        }
        default:
            break;
    }
}

void MessageCell::showStatus(const Message& message) {
    const Rect bubble = messageFrame_->contentF();
    const int status = message.status();
    // Waiting and sending both show the spinner, placed 20 points left of the bubble and 30 points
    // above its bottom.
    if (status == Message::kWaiting || status == Message::kSending) {
        if (warning_) warning_->setHidden(true);
        // The spinner and the warning are made on first need and added to the content view rather
        // than the bubble, so clearContent never removes them.
        if (!activity_) {
            activity_ = pui::ActivityIndicatorView::create(pui::ActivityIndicatorStyle::Gray);
            activity_->setUserInteractionEnabled(false);
            activity_->setHidesWhenStopped(true);
            contentView()->addSubview(activity_);
        }
        activity_->setFrame({bubble.x() - 20, bubble.maxY() - 30, 20, 20});
        activity_->startAnimating();
        return;
    }
    if (activity_) activity_->stopAnimating();
    // A failed send shows the warning mark left of the bubble; every other status hides both
    // marks.
    if (status == Message::kFailed) {
        if (!warning_) {
            warning_ = pui::ImageView::create(Image::named("chat_warning.png"));
            contentView()->addSubview(warning_);
        }
        warning_->setFrame({bubble.x() - 24, bubble.maxY() - 35, 24, 24});
        warning_->setHidden(false);
        return;
    }
    if (warning_) warning_->setHidden(true);
}

// Counts only a spinner that is both animating and visible.
bool MessageCell::isShowingSpinner() const { return activity_ && activity_->isAnimating() && !activity_->isHidden(); }

bool MessageCell::isShowingWarning() const { return warning_ && !warning_->isHidden(); }

// Each callback does nothing without a frame, a message or a live delegate; voice hands over the
// message content, while picture and video hand over the message itself.
void MessageCell::playVoice() {
    if (!messageFrame_ || !messageFrame_->message()) return;
    if (auto d = delegate_.lock()) d->playVoiceCallback(messageFrame_->message()->content());
}

void MessageCell::showRawImage() {
    if (!messageFrame_ || !messageFrame_->message()) return;
    if (auto d = delegate_.lock()) d->showRawImageCallback(messageFrame_->message());
}

void MessageCell::playVideo() {
    if (!messageFrame_ || !messageFrame_->message()) return;
    if (auto d = delegate_.lock()) d->playVideoCallback(messageFrame_->message());
}

void MessageCell::actionUserInfo() {
    // What a head tap opens is not decided; the chat type is all it looks at.
    (void)ChatEntry::current((sm_ ? *sm_ : app::SharedManager::manager()).values()).crType;
}

}  // namespace chat
