#include "chat/screens/ImageViewerViewController.h"

#include <filesystem>

#include "chat/ChatPacketHeader.h"
#include "chat/ChatReplies.h"
#include "chat/Message.h"
#include "core/FileManagerUtils.h"
#include "core/SharedManager.h"
#include "net/TidalSocket.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Application.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "ui/UIImageViewEx.h"

namespace chat {

namespace pui = platform::ui;

namespace {
constexpr int kPictureMessageType = 1;
// A cached or sent picture file larger than this is not a chat picture.
constexpr std::size_t kMaxPictureFileBytes = ChatPacketHeader::kMaxBodyLength;

platform::media::Image imageFromFile(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return {};
    // Bounded before the read, so an oversized file is never loaded.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPictureFileBytes) return {};
    std::string bytes;
    if (!platform::sandbox::readFile(path, bytes, kMaxPictureFileBytes)) return {};
    return platform::media::Image::decode(bytes);
}
}  // namespace

std::shared_ptr<ImageViewerViewController> ImageViewerViewController::create(app::SharedManager* sm) {
    return std::make_shared<ImageViewerViewController>(sm);
}

ImageViewerViewController::ImageViewerViewController(app::SharedManager* sm)
    : sm_(sm ? sm : &app::SharedManager::manager()) {}

ImageViewerViewController::~ImageViewerViewController() {
    if (socket_) {
        socket_->setDelegate(nullptr);
        socket_->disconnect();
    }
}

std::string ImageViewerViewController::cacheName(std::uint64_t messageID) {
    return "Chat-" + std::to_string(messageID);
}

void ImageViewerViewController::viewDidLoad() {
    const auto& root = view();
    root->setBackgroundColor(pui::Color::black());
    imageView_ = ::ui::UIImageViewEx::create(root->bounds());
    imageView_->setContentMode(pui::ContentMode::ScaleAspectFit);
    imageView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    root->addSubview(imageView_);
    // Drag, pinch and turn the picture; a tap closes the viewer instead.
    imageView_->setScaleAndRotation(root);
    imageView_->setIsPanEnable(true);
    imageView_->setIsRotateEnable(true);
    imageView_->setIsPinchEnable(true);
    imageView_->setIsTap(false);

    hud_ = ::ui::ProgressHud::initWithView(
        root, std::static_pointer_cast<ImageViewerViewController>(shared_from_this()), false);

    std::weak_ptr<ImageViewerViewController> weak =
        std::static_pointer_cast<ImageViewerViewController>(shared_from_this());
    auto tap = pui::TapGestureRecognizer::create(platform::bindWeak(weak, &ImageViewerViewController::handleGesture));
    root->addGestureRecognizer(tap);
}

void ImageViewerViewController::viewWillAppear(bool) { pui::Application::shared().setStatusBarHidden(true, false); }

void ImageViewerViewController::viewWillDisappear(bool) { pui::Application::shared().setStatusBarHidden(false, false); }

pui::StatusBarStyle ImageViewerViewController::preferredStatusBarStyle() const {
    return pui::StatusBarStyle::LightContent;
}

void ImageViewerViewController::hideCallback() {
    if (auto d = delegate.lock()) d->hideRawImageCallback();
}

void ImageViewerViewController::show(platform::media::Image image) {
    srcImage_ = std::move(image);
    if (imageView_) imageView_->setImage(srcImage_);
}

void ImageViewerViewController::showImage(const ImageViewerRequest& request) {
    view();  // outlets exist from here on
    show({});
    hud_->hide(false);

    if (!request.message || !request.hostname || request.hostname->empty() || !request.requestData || !request.port ||
        *request.port == 0) {
        hud_->showMsg(kBadRequestText);
        return;
    }
    if (request.message->type() != kPictureMessageType) {
        hud_->showMsg(kBadTypeText);
        return;
    }
    currentScale_ = 1.0;

    const std::uint64_t id = request.message->messageID();
    if (id == 0) {
        // Our own picture, not yet acknowledged: its content names the local file.
        show(imageFromFile(request.message->content()));
        return;
    }
    if (app::FileManagerUtils::fileExistsAtAppFiles(cacheName(id))) {
        auto cached = imageFromFile(app::FileManagerUtils::pathAtAppFiles(cacheName(id)));
        if (!cached.isNull()) {
            show(std::move(cached));
            return;
        }
        // A damaged cache file is fetched again.
    }

    hud_->showIndeterminate();
    auto self = std::static_pointer_cast<ImageViewerViewController>(shared_from_this());
    if (socket_ && (socket_->isConnected() || !socket_->isDisconnected())) {
        // An earlier fetch is still running: it ends here and this picture is
        // not fetched, so the spinner gives way to the failure text.
        socket_->setDelegate(nullptr);
        socket_->disconnect();
        fetching_ = false;
        hud_->showMsg(kFetchFailedText);
        return;
    }
    // A fresh socket per fetch: messages of an earlier connection still on their
    // way to the main queue then name a socket that is no longer ours.
    if (socket_) socket_->setDelegate(nullptr);
    socket_ = net::TidalSocket::create(self, platform::dispatch::mainQueue());
    net::ErrorRef error;
    if (!socket_->connectToHost(*request.hostname, *request.port, kTimeout, &error)) {
        hud_->showMsg(kFetchFailedText);
        return;
    }
    awaitedMessageID_ = id;
    fetching_ = true;
    socket_->writeData(std::make_shared<const platform::Bytes>(*request.requestData), kTimeout, kRequestWriteTag);
    socket_->readDataToLength(ChatPacketHeader::kSize, kReadTimeout, kHeaderReadTag);
}

void ImageViewerViewController::endFetch() {
    fetching_ = false;
    if (socket_) {
        socket_->setDelegate(nullptr);
        socket_->disconnect();
    }
}

void ImageViewerViewController::failFetch() {
    endFetch();
    if (hud_) hud_->showMsg(kFetchFailedText);
}

void ImageViewerViewController::socketDidReadData(const net::TidalSocketRef& sock, const net::ReadData& data,
                                                  long tag) {
    if (sock != socket_ || !fetching_) return;
    if (tag == kHeaderReadTag) {
        const auto header = ChatPacketHeader::fromBytes(data.span());
        if (!header || !header->isAcceptableForImageViewer() || header->bodyLength == 0) {
            failFetch();
            return;
        }
        socket_->readDataToLength(header->bodyLength, kReadTimeout, kBodyReadTag);
        return;
    }
    if (tag != kBodyReadTag) return;

    const auto reply = parseFullSizePictureReply(data.span());
    if (!reply || reply->head.result != 200 || reply->messageID < 0 ||
        static_cast<std::uint64_t>(reply->messageID) != awaitedMessageID_ || reply->picture.empty()) {
        failFetch();
        return;
    }
    auto image = platform::media::Image::decode(reply->picture);
    if (image.isNull()) {
        failFetch();
        return;
    }
    const std::string bytes(reply->picture.begin(), reply->picture.end());
    // Only a cache: when it cannot be written, the picture is fetched again next time.
    (void)platform::sandbox::writeFileAtomically(app::FileManagerUtils::pathAtAppFiles(cacheName(awaitedMessageID_)),
                                                 bytes, 0600);
    show(std::move(image));
    hud_->hide(false);
    endFetch();
}

void ImageViewerViewController::socketDidDisconnect(const net::TidalSocketRef& sock, const net::ErrorRef&) {
    // A refused connect, a time-out or the server hanging up before the picture
    // arrived: say so instead of spinning until the viewer closes.
    if (sock != socket_ || !fetching_) return;
    fetching_ = false;
    socket_->setDelegate(nullptr);
    if (hud_) hud_->showMsg(kFetchFailedText);
}

}  // namespace chat
