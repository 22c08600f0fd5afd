#pragma once
// "Api/PostDetails" as the post lists ask it before opening a post: the
// newest version of the post, or the news that it is gone (404). 10000 signs
// the user out (the reply convention).

#include <cstdint>
#include <functional>
#include <string>

#include "platform/foundation/Value.h"

namespace messages {

struct PostDetailsOutcome {
    enum class Kind { Found, Gone, Failed, SignedOut, TransportFailed };
    Kind kind = Kind::TransportFailed;
    platform::Value post;  // Found
    std::string message;   // Gone, Failed: the reply's Message
};

inline constexpr double kPostDetailsTimeout = 10;
inline constexpr const char* kPostDetailsFailedText = "获取帖子详情失败";

// The answer arrives on the main queue.
void requestPostDetails(std::uint64_t postID, std::function<void(const PostDetailsOutcome&)> done);

}  // namespace messages
