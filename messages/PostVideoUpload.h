#pragma once
// The post screens' use of the chunked video upload (chat/ChunkedVideoUpload):
// the same protocol for the four screens that attach a video to a post, which
// differ only in the address and the names of the credential fields.
//
// The older address names its credentials AccountName/AccountPassword, which
// the sign-in does not store; when the session has none, the session's own
// ValidationUsername/ValidationPassword go in those fields (the server knows
// the same accounts under both names).

#include <cstdint>
#include <string>

#include "chat/ChunkedVideoUpload.h"
#include "platform/foundation/Value.h"

namespace messages {

enum class PostUploadUse {
    NewPost,          // the message tab: "/Upload", Validation names
    EditedPost,       // the post detail: "/SendVideo/Upload", Account names
    ForumNewPost,     // the forum board: "/SendVideo/Upload", Account names
    ForumEditedPost,  // the forum post page: "/SendVideo/Upload", Account names
};

// Address and credentials of the use, read from the session values; the
// caller fills videoPath, expectedLength and thumbnail.
chat::ChunkedVideoUpload::Options postUploadOptions(PostUploadUse use, const platform::Value& session);

}  // namespace messages
