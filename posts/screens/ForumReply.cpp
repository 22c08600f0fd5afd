/*
 * Formats a refused reply's numeric code and its message into the refusal text the forum's sends
 * show.
 */
#include "posts/screens/ForumReply.h"

#include "platform/foundation/Format.h"

namespace posts {

std::string forumCodeText(const app::ServerReply::Outcome& outcome) {
    return platform::stringWithFormat("错误码：%d %@",
                                      {platform::Value(outcome.code), platform::Value(outcome.message)});
}

}  // namespace posts
