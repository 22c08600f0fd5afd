/*
 * Loads pictures into image views and buttons through WebImageCache, keeping at most one pending
 * load per view in a main-thread table keyed by the view's address. A new request cancels the
 * view's old load token and takes a fresh generation number. A completion applies its picture only
 * while the view is still alive and its entry still carries that generation. Each public entry
 * decides which addresses it accepts: full http addresses (escaped), server paths beginning with
 * '/' (joined to serverBase), local file paths, or empty (placeholder only). The head variants
 * also round the view into a circle.
 */
#include "ui/HeadImage.h"

#include <memory>
#include <unordered_map>

#include "platform/dispatch/SequenceChecker.h"
#include "platform/http/Http.h"
#include "ui/Locations.h"

namespace ui {

using platform::Value;
using platform::media::Image;
using platform::ui::Button;
using platform::ui::ControlState;
using platform::ui::ImageView;
using platform::ui::View;

namespace {

// The load each view waits for: a newer request supersedes the older one.
struct Current {
    // The owner is held weakly so the table never keeps a view alive; an expired owner marks an
    // entry that can be pruned.
    std::weak_ptr<platform::ui::Responder> owner;
    std::uint64_t generation = 0;
    std::uint64_t token = 0;
};
std::unordered_map<const View*, Current>& loads() {
    // The table is only touched on the main thread, so it is used without a lock.
    SF_DCHECK_ON_MAIN_THREAD();
    static std::unordered_map<const View*, Current> t;
    return t;
}
// Shared by all views and only advanced in supersede, which goes through the main-thread check in
// loads().
std::uint64_t nextGeneration = 1;

// Cancels what the view waited for and answers the generation of the new wait.
std::uint64_t supersede(View& view) {
    auto& t = loads();
    if (auto it = t.find(&view); it != t.end()) {
        if (it->second.token) WebImageCache::shared().cancel(it->second.token);
        t.erase(it);
    }
    // Past 256 entries, the entries of destroyed views are pruned. Their completions would be
    // dropped anyway, because the weak owner no longer locks.
    if (t.size() > 256)
        for (auto it = t.begin(); it != t.end();) it = it->second.owner.expired() ? t.erase(it) : std::next(it);
    return nextGeneration++;
}

bool stillWanted(const View* view, std::uint64_t generation) {
    auto it = loads().find(view);
    // An older completion for the same view finds a different generation, or no entry, and is
    // ignored.
    return it != loads().end() && it->second.generation == generation;
}

Image placeholderImage(std::string_view name) { return name.empty() ? Image{} : Image::named(name); }

// The "http" prefix also covers https addresses.
bool isFullAddress(const std::string& s) { return s.starts_with("http"); }

// Loads the URL and hands a picture to `apply` while the view still wants it.
void loadInto(View& view, const std::string& url, unsigned options, std::function<void(const Image&)> apply,
              WebImageCompletion completed) {
    const std::uint64_t generation = supersede(view);
    std::weak_ptr<platform::ui::Responder> weak = view.weak_from_this();
    const View* key = &view;
    // The entry exists before load is called, so a completion that runs inside load still finds
    // it. Its token stays 0 until load returns.
    loads()[key] = {weak, generation, 0};
    const std::uint64_t token = WebImageCache::shared().load(
        url, options,
        [weak, key, generation, apply = std::move(apply), completed = std::move(completed)](
            const Image& image, const platform::Error& error, WebImageCacheType type, const std::string& u) {
            auto owner = weak.lock();
            if (!owner || !stillWanted(key, generation)) return;
            // The entry is erased first because the load has finished. The completion is still
            // called when no image came back, but apply is not.
            loads().erase(key);
            if (image) apply(image);
            if (completed) completed(image, error, type, u);
        });
    // If the completion already ran inside load, the entry is gone and the token is not stored.
    // Otherwise the token is kept so a later request or cancel can stop this load.
    if (stillWanted(key, generation)) {
        if (token) loads()[key].token = token;
    }
}

void makeRound(View& view) {
    view.setClipsToBounds(true);
    // The radius is half the width at call time; for example, a 40-wide view gets 20, which is a
    // circle only when the view is square.
    view.setCornerRadius(view.frame().width() / 2);
}

void buttonLoad(Button& button, const std::string& url, std::string_view placeholder, unsigned options,
                WebImageCompletion completed) {
    // The placeholder shows at once and stays if the load fails.
    button.setImage(placeholderImage(placeholder), ControlState::Normal);
    Button* target = &button;
    // The raw pointer is only used after the callback has locked the view's weak owner.
    loadInto(
        button, url, options, [target](const Image& image) { target->setImage(image, ControlState::Normal); },
        std::move(completed));
}

}  // namespace

std::string escapedImageURL(std::string_view address) { return platform::http::finishUrl(address); }

std::string serverImageURL(std::string_view path) {
    return platform::http::finishUrl(platform::http::joinUrl(serverBase(), path));
}

std::string addressText(const Value& address) { return address.isString() ? address.string() : std::string(); }

void cancelImageLoad(const View& view) {
    // Does the same as the first step of supersede but starts no new wait; views given a final
    // image directly call it so a late load cannot overwrite that image.
    auto& t = loads();
    if (auto it = t.find(&view); it != t.end()) {
        if (it->second.token) WebImageCache::shared().cancel(it->second.token);
        t.erase(it);
    }
}

// ---- Image views.

void loadImage(ImageView& view, const std::string& url, const Image& placeholder, unsigned options,
               WebImageCompletion completed) {
    view.setImage(placeholder);
    ImageView* target = &view;
    loadInto(
        view, url, options, [target](const Image& image) { target->setImage(image); }, std::move(completed));
}

void setHeadWithURL(ImageView& view, const Value& address) {
    const std::string text = addressText(address);
    if (text.empty()) {
        cancelImageLoad(view);
        view.setImage(placeholderImage(kDefaultHeadImage));
        return;
    }
    // Any non-empty address that is not http is treated as a server path; an empty one shows the
    // default head and cancels any pending load.
    loadImage(view, isFullAddress(text) ? escapedImageURL(text) : serverImageURL(text),
              placeholderImage(kDefaultHeadImage), 0);
}

void getImageWithURL(ImageView& view, const Value& address, std::string_view placeholder,
                     WebImageCompletion completed) {
    const std::string text = addressText(address);
    if (text.empty()) {
        cancelImageLoad(view);
        view.setImage(placeholderImage(placeholder));
        return;
    }
    // Only http addresses load over the network here. Anything else, including "/a.png", is read
    // as a local file with no server join.
    if (isFullAddress(text))
        return loadImage(view, escapedImageURL(text), placeholderImage(placeholder), 0, std::move(completed));
    cancelImageLoad(view);
    view.setImage(Image::fromFile(text));
}

void getHeadWithURL(ImageView& view, const Value& address, std::string_view placeholder) {
    getImageWithURL(view, address, placeholder);
    makeRound(view);
}

// ---- Buttons.

void setHeadWithURL(Button& button, const Value& address) {
    const std::string text = addressText(address);
    // A path of at least two characters that starts with '/' is joined to the server. A bare "/"
    // and other non-http values reach setImageWithURLEx, which shows only the placeholder.
    if (text.size() >= 2 && text.starts_with('/'))
        return setImageWithURLEx(button, Value(serverImageURL(text)), kDefaultHeadImage);
    setImageWithURLEx(button, address, kDefaultHeadImage);
}

void setImageWithURLEx(Button& button, const Value& address, std::string_view placeholder,
                       WebImageCompletion completed) {
    const std::string text = addressText(address);
    // Only full http addresses load; any other value cancels the pending load and shows the
    // placeholder.
    if (!isFullAddress(text)) {
        cancelImageLoad(button);
        button.setImage(placeholderImage(placeholder), ControlState::Normal);
        return;
    }
    buttonLoad(button, escapedImageURL(text), placeholder, 0, std::move(completed));
}

void setImageWithURLEx(Button& button, const Value& address, WebImageCompletion completed) {
    setImageWithURLEx(button, address, std::string_view(), std::move(completed));
}

void getImageWithURL(Button& button, const Value& address, std::string_view placeholder, unsigned options,
                     WebImageCompletion completed) {
    const std::string text = addressText(address);
    if (text.empty()) {
        cancelImageLoad(button);
        button.setImage(placeholderImage(placeholder), ControlState::Normal);
        return;
    }
    if (isFullAddress(text))
        return buttonLoad(button, escapedImageURL(text), placeholder, options, std::move(completed));
    // Unlike setHeadWithURL, even a bare "/" is sent to the server. Text without a leading slash
    // is read as a local file.
    if (text.starts_with('/'))
        return buttonLoad(button, serverImageURL(text), placeholder, options, std::move(completed));
    cancelImageLoad(button);
    button.setImage(Image::fromFile(text), ControlState::Normal);
}

void getImageWithURL(Button& button, const Value& address, std::string_view placeholder, WebImageCompletion completed) {
    getImageWithURL(button, address, placeholder, 0, std::move(completed));
}

void getImageWithURL(Button& button, const Value& address, std::string_view placeholder) {
    // This overload passes WebImageCacheMemoryOnly as its options, while the overload taking a
    // completion passes 0.
    getImageWithURL(button, address, placeholder, WebImageCacheMemoryOnly, {});
}

void getHeadWithURL(Button& button, const Value& address, std::string_view placeholder) {
    // Rounding uses the frame width at the time of the call, not the size of the picture that
    // arrives later.
    getImageWithURL(button, address, placeholder);
    makeRound(button);
}

}  // namespace ui
