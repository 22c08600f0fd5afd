/*
 * Asks the server for one post's details, using the stored validation name and password, and maps
 * the reply to a PostDetailsOutcome that is handed to done. ServerReply::handle sorts the reply:
 * success gives Found, or TransportFailed when no Post dictionary came back; a failure gives Gone
 * for code 404 and Failed for any other code, both keeping the message; a sign-out gives
 * SignedOut.
 */
#include "messages/screens/PostDetailsRequest.h"

#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"

namespace messages {

using platform::Value;

void requestPostDetails(std::uint64_t postID, std::function<void(const PostDetailsOutcome&)> done) {
    const Value& values = app::SharedManager::manager().values();
    const Value params =
        Value::dictionary({{"ValidationUsername", Value(app::stringForKey(values, "ValidationUsername"))},
                           {"ValidationPassword", Value(app::stringForKey(values, "ValidationPassword"))},
                           {"PostID", Value(postID)}});
    // done is copied into both callbacks; a request error calls it with a default outcome, whose
    // kind is TransportFailed.
    app::CommonHelper::getJSON(
        app::AppServerBase() + "/Api/PostDetails", kPostDetailsTimeout, params,
        [done](const Value& reply) {
            // The outcome starts with the Kind default, TransportFailed, and each case of the
            // switch overwrites it.
            PostDetailsOutcome out;
            const auto outcome = app::ServerReply::handle(reply);
            switch (outcome.kind) {
                case app::ServerReply::Kind::Success:
                    out.post = reply.get("Post");
                    // A reply without its post is as good as none.
                    out.kind = out.post.isDictionary() ? PostDetailsOutcome::Kind::Found
                                                       : PostDetailsOutcome::Kind::TransportFailed;
                    break;
                case app::ServerReply::Kind::SignedOut:
                    out.kind = PostDetailsOutcome::Kind::SignedOut;
                    break;
                case app::ServerReply::Kind::Failure:
                    out.kind = outcome.code == 404 ? PostDetailsOutcome::Kind::Gone : PostDetailsOutcome::Kind::Failed;
                    out.message = outcome.message;
                    break;
            }
            done(out);
        },
        [done](const app::RequestError&) { done(PostDetailsOutcome{}); });
}

}  // namespace messages
