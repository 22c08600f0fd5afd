#include "ui/LumoWebCache.h"

#include <cctype>
#include <map>

#include "platform/ui/ImageView.h"
#include "ui/WebImageCache.h"

namespace ui {

using platform::media::Image;
using platform::ui::ImageView;

bool isLoadableImageAddress(std::string_view url) {
    auto startsWith = [&](std::string_view p) {
        if (url.size() <= p.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

void downloadWithURL(const std::string& url) {
    if (!isLoadableImageAddress(url)) return;
    WebImageCache::shared().load(url, WebImageRetryFailed | WebImageLowPriority,
                                 [](const Image&, const platform::Error&, WebImageCacheType, const std::string&) {});
}

namespace {

// The load each view waits for, so that a newer one replaces it.
struct PendingLoad {
    std::weak_ptr<ImageView> view;
    std::uint64_t token = 0;
    std::uint64_t generation = 0;
};
std::map<const ImageView*, PendingLoad>& pendingLoads() {
    static std::map<const ImageView*, PendingLoad> loads;
    return loads;
}
std::uint64_t nextGeneration = 0;

}  // namespace

void setImageURL(const std::shared_ptr<ImageView>& view, const std::string& url, const Image& placeholder) {
    if (!view) return;
    auto& loads = pendingLoads();
    for (auto it = loads.begin(); it != loads.end();) it = it->second.view.expired() ? loads.erase(it) : std::next(it);
    if (auto it = loads.find(view.get()); it != loads.end()) {
        WebImageCache::shared().cancel(it->second.token);
        loads.erase(it);
    }
    view->setImage(placeholder);
    if (!isLoadableImageAddress(url)) return;
    const std::uint64_t generation = ++nextGeneration;
    loads[view.get()] = PendingLoad{view, 0, generation};
    std::weak_ptr<ImageView> weak = view;
    const auto token = WebImageCache::shared().load(
        url, WebImageRetryFailed | WebImageLowPriority,
        [weak, generation](const Image& image, const platform::Error&, WebImageCacheType, const std::string&) {
            auto v = weak.lock();
            if (!v) return;
            auto& all = pendingLoads();
            auto it = all.find(v.get());
            if (it == all.end() || it->second.generation != generation) return;
            all.erase(it);
            if (!image.isNull()) v->setImage(image);
        });
    if (auto it = loads.find(view.get()); it != loads.end() && it->second.generation == generation)
        it->second.token = token;
}

void setImageURLStr(const std::shared_ptr<ImageView>& view, const std::string& urlString, const Image& placeholder) {
    setImageURL(view, urlString, placeholder);
}

}  // namespace ui
