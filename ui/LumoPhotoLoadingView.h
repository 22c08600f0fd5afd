#pragma once
// What a photo page shows over its placeholder while the picture loads (the
// progress ring) or after the load failed (a one-line failure text). It always
// covers the whole screen, whatever frame it is given.

#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {
class Label;
}

namespace ui {

class LumoPhotoProgressView;

class LumoPhotoLoadingView : public platform::ui::View {
public:
    static constexpr const char* kFailureText = "网络不给力，图片下载失败";

    LumoPhotoLoadingView();
    static std::shared_ptr<LumoPhotoLoadingView> create() { return std::make_shared<LumoPhotoLoadingView>(); }

    // Takes the main screen's bounds, whatever is asked.
    void setFrame(const platform::Rect& frame) override;

    void showLoading();
    void showFailure();
    float progress() const { return progress_; }
    // The ring goes once the progress reaches 1.
    void setProgress(float p);

    // Made on first need; null before.
    const std::shared_ptr<LumoPhotoProgressView>& progressView() const { return progressView_; }
    const std::shared_ptr<platform::ui::Label>& failureLabel() const { return failureLabel_; }

    const char* className() const override { return "LumoPhotoLoadingView"; }

private:
    std::shared_ptr<platform::ui::Label> failureLabel_;
    std::shared_ptr<LumoPhotoProgressView> progressView_;
    float progress_ = 0;
};

}  // namespace ui
