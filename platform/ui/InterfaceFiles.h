#pragma once
// Interface files by name: what a storyboard or a nib would lay out is built by
// functions registered here under the same names. A storyboard has an initial
// scene, scenes by identifier and segues by identifier; a nib builds views, and
// may fill the outlets of its owner.
//
// Register at start-up (or in a test's set-up); lookups of unknown names answer
// nullptr / empty.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Responder;
class Storyboard;
class ViewController;

class InterfaceFiles {
public:
    using ControllerBuilder = std::function<std::shared_ptr<ViewController>(Storyboard& storyboard)>;
    // The nib's top-level views; `owner` (may be null) is the file's owner whose
    // outlets the builder fills.
    using NibBuilder = std::function<std::vector<ViewRef>(Responder* owner)>;

    // The storyboard's initial scene.
    static void registerStoryboard(std::string name, ControllerBuilder initial);
    // A scene of the storyboard by identifier (the storyboard exists from then on).
    static void registerController(std::string storyboard, std::string identifier, ControllerBuilder builder);
    // A segue of the storyboard. A non-empty source identifier limits it to that
    // scene (when several scenes use one segue identifier).
    static void registerSegue(std::string storyboard, std::string identifier, ControllerBuilder destination,
                              SegueKind kind = SegueKind::Push, std::string sourceIdentifier = {},
                              StoryboardSegue::Performer performer = {});
    static void registerNib(std::string name, NibBuilder builder);

    static bool hasStoryboard(std::string_view name);
    static bool hasNib(std::string_view name);
    // Forgets every registration (tests).
    static void clear();

    struct SegueTemplate {
        std::string identifier;
        ControllerBuilder destination;
        SegueKind kind = SegueKind::Push;
        std::string sourceIdentifier;
        StoryboardSegue::Performer performer;
    };
    // The segue for a source scene: one registered for that scene, else one for any.
    static std::optional<SegueTemplate> findSegue(std::string_view storyboard, std::string_view identifier,
                                                  std::string_view sourceIdentifier);
    static ControllerBuilder initialBuilder(std::string_view storyboard);
    static ControllerBuilder controllerBuilder(std::string_view storyboard, std::string_view identifier);
    static NibBuilder nibBuilder(std::string_view name);
};

class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    // nullptr when no storyboard of that name is registered.
    static std::shared_ptr<Storyboard> storyboardWithName(std::string_view name);

    const std::string& name() const { return name_; }
    std::shared_ptr<ViewController> instantiateInitialViewController();
    // nullptr when the storyboard has no scene of that identifier.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(std::string_view identifier);

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

private:
    friend class ViewController;
    std::shared_ptr<ViewController> adopt(std::shared_ptr<ViewController> vc, std::string identifier);

    std::string name_;
};

class Nib {
public:
    static std::shared_ptr<Nib> nibWithName(std::string_view name);
    // Builds the top-level views, filling the owner's outlets.
    std::vector<ViewRef> instantiateWithOwner(Responder* owner) const;
    const std::string& name() const { return name_; }

    Nib(std::string name, InterfaceFiles::NibBuilder builder) : name_(std::move(name)), builder_(std::move(builder)) {}

private:
    std::string name_;
    InterfaceFiles::NibBuilder builder_;
};

}  // namespace platform::ui
