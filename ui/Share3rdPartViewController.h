#pragma once
// "分享": one post (type 0) or one broadcast (type 1) shared as a link to a QQ
// friend, QZone, a WeChat chat or the WeChat timeline; for a broadcast also to
// some of the user's classes, through the class share its opener hands over.
// A share the QQ or WeChat app reports back as successful is counted on the
// server and on the item, and the page closes.
//
// Only shares this page handed over are counted: each report of success uses
// up one of them, so a report the library sends on its own, or a second report
// of the same share, counts nothing. One counting request at a time.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/ui/ViewController.h"
#include "ui/PickerViewController.h"

namespace platform {
class ObserverSet;
}
namespace ui {

class FlatButton;
class ProgressHud;

// Posted by the app delegate when QQ or WeChat reports a successful share.
inline constexpr const char* kDidShare3rdPartNotification = "AppDelegateDidShare3rdPartNotification";

class Share3rdPartViewController;

class Share3rdPartViewControllerDelegate {
public:
    virtual ~Share3rdPartViewControllerDelegate() = default;
    virtual void share3rdPartViewControllerDidSharedMessage(Share3rdPartViewController&, const platform::Value& item) {}
};

class Share3rdPartViewController : public platform::ui::ViewController, public ::ui::PickerViewControllerDelegate {
public:
    static constexpr double kCountTimeout = 8;
    static constexpr double kPreviewWidth = 120;
    // Sends the item to the chosen classes, its texts on the page's overlay;
    // `done` closes the page once the share went through.
    using ClassShare = std::function<void(const platform::Value& classList,
                                          const std::shared_ptr<::ui::ProgressHud>& hud, std::function<void()> done)>;

    Share3rdPartViewController();
    ~Share3rdPartViewController() override;
    static std::shared_ptr<Share3rdPartViewController> create() {
        return std::make_shared<Share3rdPartViewController>();
    }

    std::uint64_t share3rdPartType() const { return type_; }
    void setShare3rdPartType(std::uint64_t t) { type_ = t; }
    const platform::Value& item() const { return item_; }
    void setItem(platform::Value item) { item_ = std::move(item); }
    const platform::media::Image& image() const { return image_; }
    void setImage(platform::media::Image image) { image_ = std::move(image); }
    std::shared_ptr<Share3rdPartViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<Share3rdPartViewControllerDelegate> d) { delegate_ = std::move(d); }
    void setClassShare(ClassShare share) { classShare_ = std::move(share); }
    const platform::Value& classList() const { return classList_; }
    const std::shared_ptr<::ui::PickerViewController>& pvc() const { return pvc_; }
    const std::shared_ptr<::ui::FlatButton>& submitButton() const { return submitButton_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    int pendingShares() const { return pendingShares_; }

    void actionShareToQQ() { shareToQQ(false); }
    void actionShareToQQZone() { shareToQQ(true); }
    void actionShareToWeixin() { shareToWeixin(0); }
    void actionShareToWeixinGroup() { shareToWeixin(1); }
    void actionDone();
    void actionReturn();

    void shareToQQ(bool toQZone);
    void shareToWeixin(int scene);
    void handleSendResult(int code);
    void shareSuccess();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    const char* className() const override { return "Share3rdPartViewController"; }
    void pickerViewController(::ui::PickerViewController& picker, const platform::Value& selectedItems) override;

private:
    platform::Bytes previewData() const;
    void alert(const std::string& title, const std::string& message, const std::string& button);

    std::uint64_t type_ = 0;
    platform::Value item_;
    platform::media::Image image_;
    std::weak_ptr<Share3rdPartViewControllerDelegate> delegate_;
    platform::Value classList_ = platform::Value::array();
    std::shared_ptr<::ui::PickerViewController> pvc_;
    std::shared_ptr<::ui::FlatButton> submitButton_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::unique_ptr<platform::ObserverSet> observers_;
    ClassShare classShare_;
    int pendingShares_ = 0;
    bool counting_ = false;
};

}  // namespace ui
