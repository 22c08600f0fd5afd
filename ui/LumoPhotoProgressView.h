#pragma once
// The ring a photo page shows while its picture downloads: a band from 0.7 r to r
// filled clockwise from the top as far as the progress, over a darker track.

#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace ui {

class LumoPhotoProgressView : public platform::ui::View {
public:
    explicit LumoPhotoProgressView(platform::Rect frame = {});
    static std::shared_ptr<LumoPhotoProgressView> create(platform::Rect frame = {}) {
        return std::make_shared<LumoPhotoProgressView>(frame);
    }

    float progress() const { return progress_; }
    void setProgress(float p);
    // Black at alpha 0.7 until one is set.
    platform::ui::Color trackTintColor();
    void setTrackTintColor(std::optional<platform::ui::Color> c);
    // White until one is set.
    platform::ui::Color progressTintColor();
    void setProgressTintColor(std::optional<platform::ui::Color> c);

    void drawRect(platform::ui::Canvas& canvas, const platform::Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "LumoPhotoProgressView"; }

private:
    float progress_ = 0;
    std::optional<platform::ui::Color> trackTintColor_;
    std::optional<platform::ui::Color> progressTintColor_;
};

}  // namespace ui
