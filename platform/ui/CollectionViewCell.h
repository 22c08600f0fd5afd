#pragma once
// One item of a collection view: what it shows goes in the content view, over the
// background view; the selected background view shows while selected or
// highlighted.

#include <memory>

#include "platform/ui/CollectionReusableView.h"

namespace platform::ui {

class CollectionViewCell : public CollectionReusableView {
public:
    explicit CollectionViewCell(Rect frame = {});
    static std::shared_ptr<CollectionViewCell> create(Rect frame = {}) {
        return std::make_shared<CollectionViewCell>(frame);
    }

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> v);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);

    // Clears selection and highlight.
    void prepareForReuse() override;
    void layoutSubviews() override;
    const char* className() const override { return "CollectionViewCell"; }

private:
    void updateLook();

    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace platform::ui
