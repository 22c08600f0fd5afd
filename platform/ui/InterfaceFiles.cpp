/*
 * Keeps one process-wide registry of storyboard and nib builders behind a mutex. Registration
 * stores or replaces entries, and lookups hand back copies, so builders run with the lock released
 * and may themselves register or look up. A Storyboard fetches a scene builder by its own name,
 * calls it with itself and then adopt stamps the result with the storyboard and identifier.
 * StoryboardSegue then moves from source to destination by push, modal presentation or a custom
 * performer.
 */
#include "platform/ui/InterfaceFiles.h"

#include <map>
#include <mutex>

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

namespace {

struct StoryboardEntry {
    InterfaceFiles::ControllerBuilder initial;
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, InterfaceFiles::ControllerBuilder, std::less<>> scenes;
    std::vector<InterfaceFiles::SegueTemplate> segues;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, StoryboardEntry, std::less<>> storyboards;
    std::map<std::string, InterfaceFiles::NibBuilder, std::less<>> nibs;
};

Registry& registry() {
    // A function-local static is built on first call, and that construction is thread-safe in
    // C++11 and later.
    static Registry r;
    return r;
}

}  // namespace

// ---- Registration.

void InterfaceFiles::registerStoryboard(std::string name, ControllerBuilder initial) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // operator[] creates the entry if needed; registering again replaces only the initial builder
    // and keeps scenes and segues.
    r.storyboards[std::move(name)].initial = std::move(initial);
}

void InterfaceFiles::registerController(std::string storyboard, std::string identifier, ControllerBuilder builder) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // This alone creates the storyboard entry, so hasStoryboard turns true while the initial
    // builder stays empty and instantiateInitialViewController answers nullptr.
    r.storyboards[std::move(storyboard)].scenes[std::move(identifier)] = std::move(builder);
}

void InterfaceFiles::registerSegue(std::string storyboard, std::string identifier, ControllerBuilder destination,
                                   SegueKind kind, std::string sourceIdentifier, StoryboardSegue::Performer performer) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& segues = r.storyboards[std::move(storyboard)].segues;
    // Entries match on the identifier and source identifier together; the same identifier with
    // another source is kept as a separate entry.
    for (auto& s : segues)
        if (s.identifier == identifier && s.sourceIdentifier == sourceIdentifier) {
            s = {std::move(identifier), std::move(destination), kind, std::move(sourceIdentifier),
                 std::move(performer)};
            return;
        }
    segues.push_back(
        {std::move(identifier), std::move(destination), kind, std::move(sourceIdentifier), std::move(performer)});
}

void InterfaceFiles::registerNib(std::string name, NibBuilder builder) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.nibs[std::move(name)] = std::move(builder);
}

bool InterfaceFiles::hasStoryboard(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.storyboards.find(name) != r.storyboards.end();
}

bool InterfaceFiles::hasNib(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.nibs.find(name) != r.nibs.end();
}

void InterfaceFiles::clear() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.storyboards.clear();
    r.nibs.clear();
}

// ---- Lookups. Answers are copies so that a builder may register or look up again.

std::optional<InterfaceFiles::SegueTemplate> InterfaceFiles::findSegue(std::string_view storyboard,
                                                                       std::string_view identifier,
                                                                       std::string_view sourceIdentifier) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.storyboards.find(storyboard);
    if (it == r.storyboards.end()) return std::nullopt;
    // Example: segues show/"" then show/"list"; source "list" returns the second, while source
    // "detail" returns the first one with an empty source.
    const SegueTemplate* any = nullptr;
    for (auto& s : it->second.segues) {
        if (s.identifier != identifier) continue;
        if (!s.sourceIdentifier.empty() && s.sourceIdentifier == sourceIdentifier) return s;
        if (s.sourceIdentifier.empty() && !any) any = &s;
    }
    if (!any) return std::nullopt;
    return *any;
}

InterfaceFiles::ControllerBuilder InterfaceFiles::initialBuilder(std::string_view storyboard) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.storyboards.find(storyboard);
    return it == r.storyboards.end() ? ControllerBuilder{} : it->second.initial;
}

InterfaceFiles::ControllerBuilder InterfaceFiles::controllerBuilder(std::string_view storyboard,
                                                                    std::string_view identifier) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.storyboards.find(storyboard);
    if (it == r.storyboards.end()) return {};
    auto s = it->second.scenes.find(identifier);
    return s == it->second.scenes.end() ? ControllerBuilder{} : s->second;
}

InterfaceFiles::NibBuilder InterfaceFiles::nibBuilder(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.nibs.find(name);
    return it == r.nibs.end() ? NibBuilder{} : it->second;
}

// ---- Storyboard.

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(std::string_view name) {
    if (!InterfaceFiles::hasStoryboard(name)) return nullptr;
    return std::make_shared<Storyboard>(std::string(name));
}

// shared_from_this requires the Storyboard to be owned by a shared_ptr, as storyboardWithName
// makes it. A storyboard already set is never replaced, and an empty identifier leaves any
// identifier the builder set.
std::shared_ptr<ViewController> Storyboard::adopt(std::shared_ptr<ViewController> vc, std::string identifier) {
    if (!vc) return vc;
    if (!vc->storyboard_) vc->storyboard_ = shared_from_this();
    if (!identifier.empty()) vc->storyboardIdentifier_ = std::move(identifier);
    // A container built by the storyboard shares it with the screens inside.
    for (auto& child : vc->childViewControllers())
        if (!child->storyboard_) child->storyboard_ = shared_from_this();
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc))
        for (auto& child : nav->viewControllers())
            if (!child->storyboard_) child->storyboard_ = shared_from_this();
    return vc;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    // The builder is a copy, so it runs without the registry lock and may call back into
    // InterfaceFiles.
    auto builder = InterfaceFiles::initialBuilder(name_);
    if (!builder) return nullptr;
    return adopt(builder(*this), {});
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(std::string_view identifier) {
    auto builder = InterfaceFiles::controllerBuilder(name_, identifier);
    if (!builder) return nullptr;
    return adopt(builder(*this), std::string(identifier));
}

// ---- Nib.

std::shared_ptr<Nib> Nib::nibWithName(std::string_view name) {
    auto builder = InterfaceFiles::nibBuilder(name);
    if (!builder) return nullptr;
    // The Nib keeps its own copy of the builder, so later re-registration or clear does not change
    // an existing Nib.
    return std::make_shared<Nib>(std::string(name), std::move(builder));
}

std::vector<ViewRef> Nib::instantiateWithOwner(Responder* owner) const {
    if (!builder_) return {};
    return builder_(owner);
}

// ---- Segue.

StoryboardSegue::StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                                 std::shared_ptr<ViewController> destination, SegueKind kind, Performer performer)
    : identifier_(std::move(identifier)),
      source_(std::move(source)),
      destination_(std::move(destination)),
      kind_(kind),
      performer_(std::move(performer)) {}

void StoryboardSegue::perform() {
    // Without both ends nothing happens, and the custom performer is not called either.
    if (!source_ || !destination_) return;
    switch (kind_) {
        case SegueKind::Push:
            // A source that is itself a navigation controller pushes onto its own stack; otherwise
            // the enclosing one is used, and without one the push falls back to modal
            // presentation.
            if (auto nav = std::dynamic_pointer_cast<NavigationController>(source_)) {
                nav->pushViewController(destination_, true);
            } else if (auto enclosing = source_->navigationController()) {
                enclosing->pushViewController(destination_, true);
            } else {
                source_->presentViewController(destination_, true);
            }
            break;
        case SegueKind::Modal:
            source_->presentViewController(destination_, true);
            break;
        case SegueKind::Custom:
            if (performer_) performer_(*this);
            break;
    }
}

}  // namespace platform::ui
