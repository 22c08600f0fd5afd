/*
 * Builds the attributed text a chat bubble shows for a message and caches it on the message. A
 * cached value is returned as is; otherwise the content is rendered at 16-point text with 28-point
 * emoji pictures, stored on the message and returned.
 */
#include "chat/screens/MessageDisplay.h"

#include "chat/Message.h"
#include "platform/ui/AttributedString.h"
#include "ui/NSMutableAttributedStringWeibo.h"

namespace chat {

std::shared_ptr<const platform::ui::AttributedString> contentDisplay(const Message& message) {
    // Only this function fills the message's cache, so the cast is safe.
    if (const auto& cached = message.contentDisplayCache())
        return std::static_pointer_cast<const platform::ui::AttributedString>(cached);
    constexpr double kFontSize = 16;
    constexpr double kEmojiHeight = 28;
    // A sender of 0 marks an own message, drawn white; any other sender is drawn black.
    auto color = message.from() == 0 ? platform::ui::Color::white() : platform::ui::Color::black();
    auto text = ::ui::chatAttributedStringWithString(message.content(), color, kFontSize, kEmojiHeight);
    // When the helper gives no text, an empty string is cached, so the next call finds a cache and
    // does not render again.
    auto display = std::make_shared<const platform::ui::AttributedString>(text ? std::move(*text)
                                                                               : platform::ui::AttributedString());
    message.setContentDisplayCache(display);
    return display;
}

}  // namespace chat
