#pragma once
// How the forum screens read a request's reply: only while the screen lives,
// and nothing after a sign-out (the whole app signs out on it).

#include <memory>
#include <string>
#include <utility>

#include "core/ServerReply.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Value.h"

namespace posts {

// read(screen, outcome, reply) for a 200 or a refusal.
template <class Screen, class Read>
auto forumReply(std::weak_ptr<Screen> weak, Read read) {
    return platform::bindWeak(std::move(weak), [read = std::move(read)](Screen& self, const platform::Value& reply) {
        const auto outcome = app::ServerReply::handle(reply);
        if (outcome.kind == app::ServerReply::Kind::SignedOut) return;
        read(self, outcome, reply);
    });
}

// "错误码：<code> <Message>", the sends' refusal text.
std::string forumCodeText(const app::ServerReply::Outcome& outcome);

}  // namespace posts
