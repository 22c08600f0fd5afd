#pragma once
// What a share of a post (type 0) or a broadcast (type 1) hands the QQ and
// WeChat libraries: a link to the item's public page on the application server
// with its title, the fixed description and a preview, and what the server is
// told once the share came back successful. Other types share nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/services/QQService.h"
#include "platform/services/WeChatService.h"

namespace ui {

inline constexpr const char* kShareDescription = "直播正能量";
inline constexpr std::size_t kShareTitleLength = 30;

// The item's Title, cut to 30 characters (never inside a surrogate pair).
std::string shareTitle(const platform::Value& item);
// The public page: "<base>/Api/PostPublicShare?PostID=n" or
// "<base>/LiveApi/Client/PublicShare?LiveID=n"; nothing for another type.
std::optional<std::string> sharePageAddress(std::uint64_t type, const platform::Value& item);

// The QQ news object. `previewData` is the picture the page shows (scaled and
// encoded) or the logo; a broadcast without a picture sends its cover's address
// ("<base>/<CoverURL>") instead.
std::optional<platform::services::QQNewsObject> qqNewsObject(std::uint64_t type, const platform::Value& item,
                                                             bool hasImage, const platform::Bytes& previewData);
// The WeChat request for a scene (0 a chat, 1 the timeline).
std::optional<platform::services::WeChatSendMessageRequest> weChatRequest(std::uint64_t type,
                                                                          const platform::Value& item,
                                                                          const platform::Bytes& thumbData, int scene);

// The alert text of a QQ send result; nothing for results that need none.
std::optional<std::string> qqSendResultText(int code);

// The counting request after a confirmed share: the endpoint under
// AppServerBase and the id field.
std::string publicShareSuccessPath(std::uint64_t type);
platform::Value publicShareSuccessFields(std::uint64_t type, const platform::Value& item);
// The item's PublicShareCount up by one once the server counted the share.
void applyPublicShare(const platform::Value& item);

}  // namespace ui
