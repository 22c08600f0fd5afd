#pragma once
// Reading the animations a pop-up started.

#include <memory>
#include <string_view>

#include "platform/ui/View.h"

namespace popup_test {

// The latest animation of the key recorded on the view, or nullptr.
inline std::shared_ptr<platform::ui::PropertyAnimation> animationOf(const platform::ui::View& view,
                                                                    std::string_view key) {
    std::shared_ptr<platform::ui::PropertyAnimation> found;
    for (const auto& a : view.animations())
        if (a->key == key) found = a;
    return found;
}

}  // namespace popup_test
