#pragma once
// What the keyboard types into: the first responder, when it takes text (a text
// field or a text view). "\n" is the return key; selectAll is the keyboard's
// "select all", after which typing replaces the whole text.

#include <string_view>

#include "platform/ui/TextInputTraits.h"

namespace platform::ui {

class KeyInput {
public:
    virtual ~KeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(std::string_view text) = 0;
    virtual void deleteBackward() = 0;
    virtual void selectAll() = 0;
    virtual const TextInputTraits& textInputTraits() const = 0;
};

}  // namespace platform::ui
