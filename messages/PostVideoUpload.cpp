/*
 * Builds the upload options for one of the four post video uses from the session values. The
 * new-post use takes the Validation credentials under the default field names. Every other use
 * takes the Account fields, and falls back to the Validation pair when AccountName is empty.
 */
#include "messages/PostVideoUpload.h"

#include "core/NSDictionaryHelper.h"

namespace messages {

chat::ChunkedVideoUpload::Options postUploadOptions(PostUploadUse use, const platform::Value& session) {
    chat::ChunkedVideoUpload::Options o;
    const std::string validationName = app::stringForKey(session, "ValidationUsername");
    const std::string validationPassword = app::stringForKey(session, "ValidationPassword");
    if (use == PostUploadUse::NewPost) {
        o.url = chat::ChunkedVideoUpload::uploadUrl();
        o.username = validationName;
        o.password = validationPassword;
        return o;
    }
    o.url = chat::ChunkedVideoUpload::sendVideoUploadUrl();
    o.usernameField = "AccountName";
    o.passwordField = "AccountPassword";
    const std::string accountName = app::stringForKey(session, "AccountName");
    // Only an empty AccountName triggers the fallback, and the password is always taken from the
    // same pair as the name.
    if (!accountName.empty()) {
        o.username = accountName;
        o.password = app::stringForKey(session, "AccountPassword");
    } else {
        o.username = validationName;
        o.password = validationPassword;
    }
    return o;
}

}  // namespace messages
