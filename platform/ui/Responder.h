#pragma once
// The responder chain: views and controllers receive touches and may hold the
// focus (first responder). Touches a responder does not handle go to its next
// responder: a view's controller if it has one, else its superview; a controller's
// view's superview; the window ends the chain.

#include <memory>

#include "platform/ui/Touch.h"

namespace platform::ui {

class Responder : public std::enable_shared_from_this<Responder> {
public:
    virtual ~Responder() = default;

    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    // Focus. At most one responder of the process is first at a time; becoming first
    // asks the current one to resign, and fails if it refuses.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<Responder> currentFirstResponder();

    // The default passes the touches on to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);

    // shared_from_this() typed as the subclass.
    template <class T>
    std::shared_ptr<T> self() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    template <class T>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
};

}  // namespace platform::ui
