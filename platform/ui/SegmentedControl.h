#pragma once
// Equal (or fixed-width) segments of titles or images in a rounded outline; the
// selected one is filled with the tint. A touch on another segment selects it and
// sends valueChanged; a momentary control selects only while touched.

#include <memory>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace platform::ui {

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;

    explicit SegmentedControl(std::vector<std::string> titles = {}, Rect frame = {});
    static std::shared_ptr<SegmentedControl> create(std::vector<std::string> titles = {}, Rect frame = {}) {
        return std::make_shared<SegmentedControl>(std::move(titles), frame);
    }

    int numberOfSegments() const { return int(segments_.size()); }
    void insertSegment(const std::string& title, int index);
    void insertSegment(media::Image image, int index);
    void removeSegment(int index);
    void removeAllSegments();
    std::string titleForSegment(int index) const;
    void setTitle(const std::string& title, int index);
    media::Image imageForSegment(int index) const;
    void setImage(media::Image image, int index);
    bool isEnabledForSegment(int index) const;
    void setEnabledForSegment(bool enabled, int index);
    // 0 means the segment shares the free width equally.
    double widthForSegment(int index) const;
    void setWidth(double width, int index);

    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int i);  // sends nothing
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    const Font& font() const { return font_; }
    void setFont(const Font& f);

    // The segment's rectangle in bounds coordinates.
    Rect segmentRect(int index) const;
    int segmentAt(Point p) const;

    Size sizeThatFits(Size) const override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "SegmentedControl"; }

private:
    struct Segment {
        std::string title;
        media::Image image;
        bool enabled = true;
        double width = 0;
    };

    std::vector<Segment> segments_;
    int selected_ = kNoSegment;
    int pressed_ = kNoSegment;
    bool momentary_ = false;
    Font font_ = Font::systemFont(13);
};

}  // namespace platform::ui
