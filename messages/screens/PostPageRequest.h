#pragma once
// A page of a post list or of a post's reviews, as the message screens ask it
// (a form POST). Every answer first settles the screen: its pull states end
// and it hands back its hud, or null when it is gone and nothing more happens.
// A 200 then goes to `received`; a refusal shows its Message and a lost request
// the data-request failure text, each on that hud; a sign-out shows nothing.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace ui {
class ProgressHud;
}

namespace messages {

void requestPostPage(const std::string& address, const platform::Value& params, double timeout,
                     std::function<std::shared_ptr<::ui::ProgressHud>()> settle,
                     std::function<void(const platform::Value& reply)> received);

}  // namespace messages
