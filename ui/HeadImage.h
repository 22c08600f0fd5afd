#pragma once
// Avatars and pictures from server records on image views and buttons (normal
// state). An address is a full "http" address, a path on the application server
// ("/Upload/..."), a local file path, or nothing (absent, null or empty), which
// shows the placeholder. Server paths are joined to the server base with exactly
// one "/" and escaped like full addresses. Main thread only; a view shows the
// placeholder until its picture arrives, and keeps it when the load fails.

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "ui/WebImageCache.h"

namespace ui {

inline constexpr std::string_view kDefaultHeadImage = "DefaultHead.png";

// A full address escaped as UTF-8 where a URL may not hold the character.
std::string escapedImageURL(std::string_view address);
// The server base (ui/Locations.h) joined with the path by one "/", escaped.
std::string serverImageURL(std::string_view path);
// The address text, or "" for absent, null and anything that is not text.
std::string addressText(const platform::Value& address);

// ---- Image views.
// Shows the placeholder, then the picture of the address (loaded as it is) once it
// arrives. A newer load on the same view through any of these helpers replaces it.
void loadImage(platform::ui::ImageView& view, const std::string& url, const platform::media::Image& placeholder,
               unsigned options, WebImageCompletion completed = {});
// Full addresses load as they are; any other text is a path on the server.
void setHeadWithURL(platform::ui::ImageView& view, const platform::Value& address);
// Full addresses load; any other text is a local file.
void getImageWithURL(platform::ui::ImageView& view, const platform::Value& address, std::string_view placeholder,
                     WebImageCompletion completed = {});
// getImageWithURL, then the view is made round.
void getHeadWithURL(platform::ui::ImageView& view, const platform::Value& address,
                    std::string_view placeholder = kDefaultHeadImage);

// ---- Buttons.
// A text of two or more characters starting with "/" is a server path; the rest go
// to setImageWithURLEx with the default head.
void setHeadWithURL(platform::ui::Button& button, const platform::Value& address);
// Only full addresses load; anything else shows the placeholder and the
// completion is not called.
void setImageWithURLEx(platform::ui::Button& button, const platform::Value& address, std::string_view placeholder,
                       WebImageCompletion completed = {});
void setImageWithURLEx(platform::ui::Button& button, const platform::Value& address, WebImageCompletion completed);
// Full addresses and server paths ("/...") load with the options; other text is a
// local file.
void getImageWithURL(platform::ui::Button& button, const platform::Value& address, std::string_view placeholder,
                     unsigned options, WebImageCompletion completed);
void getImageWithURL(platform::ui::Button& button, const platform::Value& address, std::string_view placeholder,
                     WebImageCompletion completed);
// Options WebImageCacheMemoryOnly, no completion.
void getImageWithURL(platform::ui::Button& button, const platform::Value& address, std::string_view placeholder);
// getImageWithURL (options WebImageCacheMemoryOnly), then the button is made round.
void getHeadWithURL(platform::ui::Button& button, const platform::Value& address,
                    std::string_view placeholder = kDefaultHeadImage);

// Stops the view's pending load, if any (its picture stays as it is).
void cancelImageLoad(const platform::ui::View& view);

}  // namespace ui
