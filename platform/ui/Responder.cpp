/*
 * Keeps the process's one first responder in a single weak slot and, by default, passes each touch
 * phase to the next responder. becomeFirstResponder asks the current holder to resign before
 * taking the slot, and either side can refuse.
 */
#include "platform/ui/Responder.h"

namespace platform::ui {

namespace {
// Held weakly, so a destroyed responder leaves the slot empty instead of dangling.
std::weak_ptr<Responder>& firstResponderSlot() {
    static std::weak_ptr<Responder> slot;
    return slot;
}
}  // namespace

std::shared_ptr<Responder> Responder::currentFirstResponder() { return firstResponderSlot().lock(); }

bool Responder::isFirstResponder() const {
    auto cur = firstResponderSlot().lock();
    return cur && cur.get() == this;
}

bool Responder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto cur = firstResponderSlot().lock()) {
        // The holder's refusal leaves focus unchanged and fails the request.
        if (!cur->resignFirstResponder()) return false;
    }
    firstResponderSlot() = weak_from_this();
    return true;
}

bool Responder::resignFirstResponder() {
    // Resigning while not first does nothing and reports success.
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    firstResponderSlot().reset();
    return true;
}

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
    // With no next responder the touches stop here unhandled.
    if (auto next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

}  // namespace platform::ui
