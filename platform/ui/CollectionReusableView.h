#pragma once
// A view a collection view lays out and reuses: its cells and its supplementary
// views (section headers and footers). prepareForReuse runs when it leaves the
// reuse pool.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace platform::ui {

struct CollectionViewLayoutAttributes;

class CollectionReusableView : public View {
public:
    explicit CollectionReusableView(Rect frame = {}) : View(frame) {}
    static std::shared_ptr<CollectionReusableView> create(Rect frame = {}) {
        return std::make_shared<CollectionReusableView>(frame);
    }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse() {}
    // The layout's placement (frame, alpha, hidden) is applied through this.
    virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);
    // Runs once after an interface-file builder made the view.
    virtual void awakeFromNib() {}

    const char* className() const override { return "CollectionReusableView"; }

private:
    friend class CollectionView;
    std::string reuseIdentifier_;
};

}  // namespace platform::ui
