#pragma once
// Where a collection view's items and supplementary views go. The collection view
// asks prepareLayout after invalidateLayout (and on each reload), then the content
// size and the attributes of what meets its visible bounds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/IndexPath.h"

namespace platform::ui {

class CollectionView;

inline constexpr std::string_view kCollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr std::string_view kCollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

enum class CollectionElementCategory { Cell, SupplementaryView };

struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    CollectionElementCategory category = CollectionElementCategory::Cell;
    std::string kind;  // for supplementary views
    Rect frame;
    double alpha = 1;
    int zIndex = 0;
    bool hidden = false;
};

class CollectionViewLayout {
public:
    virtual ~CollectionViewLayout() = default;

    // The collection view using this layout (set by it).
    CollectionView* collectionView() const { return collectionView_; }

    virtual void prepareLayout() {}
    virtual Size collectionViewContentSize() const = 0;
    virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& r) const = 0;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(IndexPath ip) const = 0;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        std::string_view /*kind*/, IndexPath /*ip*/) const {
        return std::nullopt;
    }
    // Asks for a new layout pass before the next use.
    void invalidateLayout();
    bool isValid() const { return valid_; }

private:
    friend class CollectionView;
    CollectionView* collectionView_ = nullptr;
    bool valid_ = false;
};

}  // namespace platform::ui
