#pragma once
// Sharing one broadcast to some of the user's managed classes: the request,
// the texts and the timing the class share page and the QQ/WeChat share page
// both follow. One request at a time: a second tap while one runs sends nothing.

#include <functional>
#include <memory>

#include "platform/foundation/Value.h"

namespace ui {
class ProgressHud;
}

namespace live {

class ClassShareRequest {
public:
    static constexpr double kTimeout = 10;
    static constexpr double kMessageShown = 1;
    static constexpr double kPopDelay = 1;

    // Sends the share of the record's LiveID to the classes in classList, the
    // texts on the overlay; `pop` runs 1 s after a success. False (and the hint
    // or nothing shown) when nothing was sent.
    bool send(const platform::Value& record, const platform::Value& classList,
              const std::shared_ptr<::ui::ProgressHud>& hud, std::function<void()> pop);
    bool isSending() const { return *sending_; }

private:
    std::shared_ptr<bool> sending_ = std::make_shared<bool>(false);
};

}  // namespace live
