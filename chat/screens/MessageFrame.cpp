/*
 * Lays out one chat row. The setters only mark the frames stale; cellHeight() then runs
 * resetCellHeight(), which reads the live-room flag and the screen width, places the time row,
 * head image and name, sizes the content by message type and wraps it in the bubble. Text is
 * measured in an emoji text view, a picture is read from its file, a voice gets a fixed size and a
 * video's thumbnail size comes from its info text. The status seen at layout time is kept, so a
 * status changed directly on the message also makes the frames stale.
 */
#include "chat/screens/MessageFrame.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "chat/ChatEntry.h"
#include "chat/ChatFiles.h"
#include "chat/screens/MessageDisplay.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Strings.h"
#include "platform/media/Image.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Screen.h"
#include "ui/EmojiTextView.h"

namespace chat {
namespace {

using platform::Rect;
using platform::Size;

// The message's type() is compared with these codes; any other type gets an empty bubble.
enum ContentType { kText = 0, kPicture = 1, kVoice = 2, kVideo = 3 };

constexpr double kIconSide = 40;
constexpr double kMargin = 10;
constexpr double kBubbleInset = 20;
constexpr double kBottomMargin = 12;
// A picture wider than this is shown 180 wide.
constexpr double kWidePicture = 360;
// The VideoInfo text is split on ';' and must have exactly this many fields; fields 1 and 2 are
// the thumbnail's width and height.
constexpr std::size_t kVideoInfoFields = 8;

using platform::strings::split;

// Leading blanks, an optional sign and a number; 0 when there is none.
float floatValue(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    // std::from_chars takes no leading '+', so it is dropped here; a '-' is still read.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    (void)ptr;
    // The text after the number is ignored: "12.5px" gives 12.5, "abc" gives 0.
    return ec == std::errc() ? v : 0;
}

// The size of a picture file in points. Only a picture of the chat's own
// making is read: a path elsewhere, a device, a pipe or a folder gives nothing.
std::optional<Size> pictureSize(const std::string& path) {
    // A file that is not the chat's own, or that does not decode, leaves the content size at zero.
    if (!ChatFiles::isOwnFile(path)) return std::nullopt;
    auto image = platform::media::Image::fromFile(path);
    if (!image) return std::nullopt;
    return image.size();
}

Size shownPictureSize(double w, double h) {
    // A wide picture is scaled to 360 wide, then halved: 720×480 gives 180×120; a 300×200 picture
    // is only halved to 150×100.
    if (w > kWidePicture) return {180, (h * kWidePicture / w) / 2};
    return {w / 2, h / 2};
}

// A thumbnail's size from the VideoInfo text, worked in single precision as
// the text was written.
std::optional<Size> videoContentSize(std::string_view videoInfo) {
    auto fields = split(videoInfo, ';');
    if (fields.size() != kVideoInfoFields) return std::nullopt;
    float w = floatValue(fields[1]);
    float h = floatValue(fields[2]);
    // Example: fields "…;720;480;…" give 180×120, the same rule as for pictures.
    if (w > float(kWidePicture)) return Size{180, double((h * 360.0f / w) / 2.0f)};
    return Size{double(w / 2.0f), double(h / 2.0f)};
}

}  // namespace

void MessageFrame::setMessage(std::shared_ptr<Message> message) { setMessage(std::move(message), false); }

void MessageFrame::setMessage(std::shared_ptr<Message> message, bool showTime) {
    // Messages are compared by pointer identity, so setting the same object again with the same
    // flag keeps the frames.
    if (message == message_ && showTime == showTime_) return;
    message_ = std::move(message);
    showTime_ = showTime;
    // The old message's status no longer applies; the next cellHeight() lays out again.
    isCellHeightReady_ = false;
}

void MessageFrame::setShowTime(bool showTime) {
    if (showTime == showTime_) return;
    showTime_ = showTime;
    isCellHeightReady_ = false;
}

int MessageFrame::status() const { return message_ ? message_->status() : 0; }

void MessageFrame::setStatus(int status) {
    if (!message_ || status == message_->status()) return;
    message_->setStatus(status);
    isCellHeightReady_ = false;
}

// Ready only if nothing was marked stale and the message's status still equals the one the layout
// was made for.
bool MessageFrame::isCellHeightReady() const { return isCellHeightReady_ && laidOutStatus_ == status(); }

double MessageFrame::cellHeight() {
    if (!isCellHeightReady()) resetCellHeight();
    return cellHeight_;
}

void MessageFrame::resetCellHeight() {
    // Both values are read on every layout, so a change in the room kind or the screen width only
    // shows after the frames go stale.
    const bool live = ChatEntry::isLiveChat(app::SharedManager::manager().values());
    const double W = platform::ui::Screen::main().bounds().width();
    // Every message of a live room is shown as received.
    const bool received = live || !message_ || message_->from() != 0;

    // With no time row the zero rect makes the head image start at y 10.
    timeF_ = (!live && showTime_) ? Rect(0, 8, W, 20) : Rect::zero();

    const double iconTop = timeF_.maxY() + kMargin;
    // An own message puts the 40-point head image 10 points from the right edge (W - 50).
    iconF_ = Rect(received ? kMargin : W - 50, iconTop, kIconSide, kIconSide);
    nameF_ = Rect(iconF_.maxX() + 20, iconTop + 2, 100, 12);
    // In a live room the time moves onto the name's line, to its right, after the head image is
    // placed.
    if (live) timeF_ = Rect(160, iconTop + 2, W - 180, 20);

    double cw = 0, ch = 0;
    // -1 matches no branch, so a frame without a message gets a 40×40 bubble of insets only.
    const int type = message_ ? message_->type() : -1;
    if (type == kText) {
        // The text view is created at the bubble's largest text width and then sized by the text
        // it is given.
        const float textWidth = float(W - 120) - 20.0f;
        auto textView = ::ui::EmojiTextView::create(Rect(0, 0, double(textWidth), 30));
        auto text = contentDisplay(*message_);
        textView->setAttributedString(text ? std::optional(*text) : std::nullopt);
        contentS_ = textView->bounds().size;
        cw = contentS_.width - 9;
        ch = contentS_.height - 15;
    } else if (type == kPicture) {
        // An unreadable picture leaves cw and ch at 0 and contentS_ as it was.
        if (auto size = pictureSize(message_->content())) {
            contentS_ = shownPictureSize(size->width, size->height);
            cw = contentS_.width;
            ch = contentS_.height;
        }
    } else if (type == kVoice) {
        contentS_ = Size(70, 20);
        cw = 70;
        ch = 20;
    } else if (type == kVideo) {
        if (auto size = videoContentSize(message_->content())) {
            contentS_ = *size;
            cw = contentS_.width;
            ch = contentS_.height;
        }
    }

    // The bubble adds 20 points on each side: a voice's 70×20 becomes 110×60.
    const Size bubble(cw + 2 * kBubbleInset, ch + 2 * kBubbleInset);
    // A received bubble sits right of the head image, 14 points lower; an own one sits left of it,
    // 8 points higher.
    if (received)
        contentF_ = Rect({iconF_.maxX() + kMargin, iconTop + 14}, bubble);
    else
        contentF_ = Rect({iconF_.x() - kMargin - bubble.width, iconTop - 8}, bubble);

    // Example, not live, time shown, received voice: time row ends at 28, icon top 38, bubble
    // 110×60 at y 52 ends at 112; plus 12 gives 124, above the icon's bottom 78, so the row is 124
    // high.
    double height = contentF_.maxY();
    if (showTime_ || live) height += kBottomMargin;
    cellHeight_ = std::max(height, iconF_.maxY());
    laidOutStatus_ = status();
    isCellHeightReady_ = true;
}

}  // namespace chat
