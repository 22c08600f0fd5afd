#pragma once
// A row of dots, one per page. A tap left of the current dot goes back a page, right
// of it forward, and sends valueChanged.

#include <memory>

#include "platform/ui/Control.h"

namespace platform::ui {

class PageControl : public Control {
public:
    explicit PageControl(Rect frame = {});
    static std::shared_ptr<PageControl> create(Rect frame = {}) { return std::make_shared<PageControl>(frame); }

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    void setCurrentPage(int p);  // clamped; sends nothing
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool h);
    Color pageIndicatorTintColor() const { return dotColor_; }
    void setPageIndicatorTintColor(Color c);
    Color currentPageIndicatorTintColor() const { return currentDotColor_; }
    void setCurrentPageIndicatorTintColor(Color c);

    static Size sizeForNumberOfPages(int n);
    Size sizeThatFits(Size) const override { return sizeForNumberOfPages(pages_); }
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "PageControl"; }

    static constexpr double kDot = 7;
    static constexpr double kStep = 16;

private:
    void updateHidden();

    int pages_ = 0;
    int current_ = 0;
    bool hidesForSinglePage_ = false;
    Color dotColor_ = Color::white().withAlpha(0.2);
    Color currentDotColor_ = Color::white();
};

}  // namespace platform::ui
