/*
 * Checks that an address is http(s) before any load. Preloading goes through the shared web image
 * cache with an empty completion. An image-view load either starts a retry-failed, low-priority
 * load, or cancels the view's pending load and shows the placeholder.
 */
#include "ui/LumoWebCache.h"

#include <cctype>

#include "platform/foundation/Strings.h"
#include "platform/ui/ImageView.h"
#include "ui/HeadImage.h"
#include "ui/WebImageCache.h"

namespace ui {

using platform::media::Image;
using platform::ui::ImageView;

bool isLoadableImageAddress(std::string_view url) {
    // A scheme alone is no address.
    auto startsWith = [&](std::string_view p) {
        return url.size() > p.size() && platform::strings::startsWithIgnoringCase(url, p);
    };
    return startsWith("http://") || startsWith("https://");
}

void downloadWithURL(const std::string& url) {
    if (!isLoadableImageAddress(url)) return;
    WebImageCache::shared().load(url, WebImageRetryFailed | WebImageLowPriority,
                                 [](const Image&, const platform::Error&, WebImageCacheType, const std::string&) {});
}

void setImageURL(const std::shared_ptr<ImageView>& view, const std::string& url, const Image& placeholder) {
    if (!view) return;
    if (!isLoadableImageAddress(url)) {
        // Cancelling first keeps an earlier load still running on this view from later covering
        // the placeholder.
        cancelImageLoad(*view);
        view->setImage(placeholder);
        return;
    }
    loadImage(*view, url, placeholder, WebImageRetryFailed | WebImageLowPriority);
}

void setImageURLStr(const std::shared_ptr<ImageView>& view, const std::string& urlString, const Image& placeholder) {
    setImageURL(view, urlString, placeholder);
}

}  // namespace ui
