#pragma once
// The photo browser's small additions to the web image cache: preloading a
// picture into the cache, and loading one into an image view over a placeholder.
// Only http(s) addresses are loaded; anything else (a local path, a file URL, an
// empty text) counts as a failed load and never opens a file.

#include <memory>
#include <string>
#include <string_view>

#include "platform/media/Image.h"

namespace platform::ui {
class ImageView;
}

namespace ui {

// Whether the address is one the browser may load: "http://" or "https://".
bool isLoadableImageAddress(std::string_view url);

// ---- Preloading
// Downloads into the cache (retry-failed, low priority) and forgets the result.
void downloadWithURL(const std::string& url);

// ---- Image views
// Shows the placeholder, then the picture once loaded (retry-failed, low
// priority). A newer load on the same view replaces an older one.
void setImageURL(const std::shared_ptr<platform::ui::ImageView>& view, const std::string& url,
                 const platform::media::Image& placeholder);
void setImageURLStr(const std::shared_ptr<platform::ui::ImageView>& view, const std::string& urlString,
                    const platform::media::Image& placeholder);

}  // namespace ui
