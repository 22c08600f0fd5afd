#pragma once
// Registers the chat's interface files with platform::ui::InterfaceFiles:
// "ChatView" (the chat screen, filling its owner's outlets and wiring its
// actions) and "ChattingView_iPhone" (the container's root view). Safe to call
// again.

namespace chat {

void registerChatInterfaceFiles();

}  // namespace chat
