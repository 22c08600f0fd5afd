#pragma once
// One run of a segue: its identifier, the screen it leaves from and the new
// destination. perform() pushes (on the source's navigation controller; presents
// when there is none), presents modally, or runs the custom performer.

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class ViewController;

enum class SegueKind { Push, Modal, Custom };

class StoryboardSegue {
public:
    using Performer = std::function<void(StoryboardSegue&)>;

    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination, SegueKind kind = SegueKind::Push,
                    Performer performer = {});
    virtual ~StoryboardSegue() = default;

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const { return destination_; }
    SegueKind kind() const { return kind_; }

    virtual void perform();

private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
    SegueKind kind_;
    Performer performer_;
};

}  // namespace platform::ui
