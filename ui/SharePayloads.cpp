/*
 * Turns a share type and an item record into what the QQ and WeChat libraries and the counting
 * endpoint need. sharePageAddress is the gate: for any type other than 0 or 1 it gives nothing,
 * and both payload builders then give nothing too. Title, description and link are the same for
 * both services; only the preview differs. The counting helpers build the follow-up request, and
 * applyPublicShare raises the item's own count.
 */
#include "ui/SharePayloads.h"

#include "core/AppServer.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "core/TextUtils.h"
#include "platform/http/Http.h"

namespace ui {

using platform::Value;

std::string shareTitle(const Value& item) {
    return app::cutCharacters(app::stringForKey(item, "Title"), kShareTitleLength);
}

std::optional<std::string> sharePageAddress(std::uint64_t type, const Value& item) {
    if (type == 0)
        return platform::http::appendQuery(app::AppServerBase() + "/Api/PostPublicShare",
                                           {{"PostID", app::stringForKey(item, "PostID")}});
    if (type == 1)
        return platform::http::appendQuery(app::AppServerBase() + "/LiveApi/Client/PublicShare",
                                           {{"LiveID", app::stringForKey(item, "LiveID")}});
    return std::nullopt;
}

std::optional<platform::services::QQNewsObject> qqNewsObject(std::uint64_t type, const Value& item, bool hasImage,
                                                             const platform::Bytes& previewData) {
    auto page = sharePageAddress(type, item);
    if (!page) return std::nullopt;
    platform::services::QQNewsObject news;
    news.url = *page;
    news.title = shareTitle(item);
    news.description = kShareDescription;
    // A broadcast without the page's own picture sends its cover's address; every other case sends
    // previewData, the scaled picture or the logo.
    if (type == 1 && !hasImage)
        news.previewImageURL = app::AppServerBase() + "/" + app::stringForKey(item, "CoverURL");
    else
        news.previewImageData = previewData;
    return news;
}

std::optional<platform::services::WeChatSendMessageRequest> weChatRequest(std::uint64_t type, const Value& item,
                                                                          const platform::Bytes& thumbData, int scene) {
    auto page = sharePageAddress(type, item);
    if (!page) return std::nullopt;
    platform::services::WeChatSendMessageRequest request;
    // Marks the request as a message carrying the web page object rather than plain text.
    request.bText = false;
    request.message.title = shareTitle(item);
    request.message.description = kShareDescription;
    request.message.thumbData = thumbData;
    request.message.mediaObject.webpageUrl = *page;
    // The scene is passed through unchanged: 0 from the chat button, 1 from the timeline button.
    request.scene = scene;
    return request;
}

std::optional<std::string> qqSendResultText(int code) {
    // Only these codes produce an alert text; every other code, 0 included, gives nothing and
    // shareToQQ shows no alert.
    switch (code) {
        case -1:
            return "发送失败";
        case 1:
            return "未安装手Q";
        case 2:
            return "API接口不支持";
        case 3:
        case 4:
        case 5:
            return "发送参数错误";
        case 6:
            return "App未注册";
        case 10000:
            return "空间分享不支持纯文本分享，请使用图文分享";
        case 10001:
            return "空间分享不支持纯图片分享，请使用图文分享";
        default:
            return std::nullopt;
    }
}

std::string publicShareSuccessPath(std::uint64_t type) {
    // Unlike sharePageAddress, every non-zero type gets the broadcast endpoint; the path has no
    // leading slash because joinUrl adds the base.
    return type == 0 ? "Api/PostPublicShareSuccess" : "LiveApi/Client/PublicShareSuccess";
}

Value publicShareSuccessFields(std::uint64_t type, const Value& item) {
    const Value& session = app::SharedManager::manager().values();
    // Every count carries the signed-in user's validation name and password from the session
    // values.
    Value fields = Value::dictionary({{"ValidationUsername", Value(app::stringForKey(session, "ValidationUsername"))},
                                      {"ValidationPassword", Value(app::stringForKey(session, "ValidationPassword"))}});
    if (type == 0)
        fields.set("PostID", Value(app::stringForKey(item, "PostID")));
    else
        fields.set("LiveID", Value(app::stringForKey(item, "LiveID")));
    return fields;
}

void applyPublicShare(const Value& item) {
    // Writes back one more than the stored PublicShareCount.
    item.set("PublicShareCount", Value(app::integerForKey(item, "PublicShareCount") + 1));
}

}  // namespace ui
