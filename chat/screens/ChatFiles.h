#pragma once
// The files a chat message may name: only files of the client's own making,
// "Chat-..." directly in AppFiles. Whatever else a content path says (a path
// from a notification, a rewritten record) is never opened.

#include <string>

namespace chat {

bool isOwnChatFile(const std::string& path);

}  // namespace chat
