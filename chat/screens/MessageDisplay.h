#pragma once
// How a chat message's content is drawn. Main thread only.

#include <memory>

namespace platform::ui {
class AttributedString;
}

namespace chat {

class Message;

// The content as text with emoji pictures, white for an own message and black
// for a received one; built once and kept with the message until its content
// changes.
std::shared_ptr<const platform::ui::AttributedString> contentDisplay(const Message& message);

}  // namespace chat
