#pragma once
// The full-size chat picture: shown from the sender's own file, from the cache
// "Chat-<id>" in AppFiles, or fetched from the chat server over a short
// connection of the viewer's own. A tap closes it through the delegate.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/TidalSocketDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/ui/ViewController.h"
#include "ui/ProgressHud.h"

namespace ui {
class UIImageViewEx;
}

namespace app {
class SharedManager;
}

namespace chat {

class Message;

class ImageViewerViewControllerDelegate {
public:
    virtual ~ImageViewerViewControllerDelegate() = default;
    virtual void hideRawImageCallback() {}
};

// What the chat screen hands to showImage: the picture's message, the chat
// server it is connected to and the complete full-size-picture request packet.
// A missing entry stays empty.
struct ImageViewerRequest {
    std::shared_ptr<Message> message;
    std::optional<std::string> hostname;
    std::optional<std::uint16_t> port;
    std::optional<platform::Bytes> requestData;
};

class ImageViewerViewController : public platform::ui::ViewController,
                                  public net::TidalSocketDelegate,
                                  public ::ui::ProgressHudDelegate {
public:
    static constexpr const char* kBadRequestText = "浏览图片请求参数错误";
    static constexpr const char* kBadTypeText = "浏览图片消息类型错误";
    static constexpr const char* kFetchFailedText = "获取数据失败.";
    static constexpr double kTimeout = 10;
    static constexpr double kReadTimeout = 8;
    static constexpr long kRequestWriteTag = 1006;
    static constexpr long kHeaderReadTag = 2000;
    static constexpr long kBodyReadTag = 2006;

    static std::shared_ptr<ImageViewerViewController> create(app::SharedManager* sm = nullptr);
    explicit ImageViewerViewController(app::SharedManager* sm);
    ~ImageViewerViewController() override;

    void showImage(const ImageViewerRequest& request);
    void hideCallback();
    void handleGesture() { hideCallback(); }

    std::weak_ptr<ImageViewerViewControllerDelegate> delegate;

    const platform::media::Image& srcImage() const { return srcImage_; }
    double currentScale() const { return currentScale_; }
    const std::shared_ptr<::ui::UIImageViewEx>& imageView() const { return imageView_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<net::TidalSocket>& socket() const { return socket_; }

    // The cache file of a received picture.
    static std::string cacheName(std::uint64_t messageID);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override;
    bool prefersStatusBarHidden() const override { return true; }
    const char* className() const override { return "ImageViewerViewController"; }

    void socketDidConnectToHost(const net::TidalSocketRef& sock, const std::string& host, std::uint16_t port) override {
    }
    void socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data, long tag) override;
    void socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef& err) override;

private:
    void show(platform::media::Image image);
    void failFetch();
    void endFetch();

    app::SharedManager* sm_ = nullptr;
    std::shared_ptr<net::TidalSocket> socket_;
    platform::media::Image srcImage_;
    double currentScale_ = 1.0;
    std::shared_ptr<::ui::UIImageViewEx> imageView_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    // The picture this fetch asked for; a reply for another id is not stored.
    std::uint64_t awaitedMessageID_ = 0;
    bool fetching_ = false;
};

}  // namespace chat
