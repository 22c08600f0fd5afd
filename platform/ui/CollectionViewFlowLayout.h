#pragma once
// Items in lines, as the platform's flow layout places them. Vertical scrolling:
// each section is its header (full width), the section inset, then lines filled
// left to right with at least minimumInteritemSpacing between items; a line that
// holds several items spreads the room left over evenly between them, a line of
// one item centres it; items are centred vertically in their line, lines
// minimumLineSpacing apart; then the inset's bottom and the footer. Horizontal
// scrolling is the same with the axes swapped (columns top to bottom).
// Sizes, insets and spacings per section or item come from the collection view's
// delegate when it is a CollectionViewDelegateFlowLayout and answers.

#include <vector>

#include "platform/ui/CollectionViewLayout.h"

namespace platform::ui {

enum class CollectionViewScrollDirection { Vertical, Horizontal };

class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size s);
    double minimumLineSpacing() const { return minimumLineSpacing_; }
    void setMinimumLineSpacing(double s);
    double minimumInteritemSpacing() const { return minimumInteritemSpacing_; }
    void setMinimumInteritemSpacing(double s);
    EdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(EdgeInsets e);
    CollectionViewScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(CollectionViewScrollDirection d);
    Size headerReferenceSize() const { return headerSize_; }
    void setHeaderReferenceSize(Size s);
    Size footerReferenceSize() const { return footerSize_; }
    void setFooterReferenceSize(Size s);

    void prepareLayout() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& r) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(IndexPath ip) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        std::string_view kind, IndexPath ip) const override;

private:
    struct Section {
        std::vector<CollectionViewLayoutAttributes> items;
        std::optional<CollectionViewLayoutAttributes> header, footer;
    };

    Size itemSize_{50, 50};
    double minimumLineSpacing_ = 10;
    double minimumInteritemSpacing_ = 10;
    EdgeInsets sectionInset_;
    CollectionViewScrollDirection direction_ = CollectionViewScrollDirection::Vertical;
    Size headerSize_;
    Size footerSize_;

    std::vector<Section> sections_;
    Size contentSize_;
};

}  // namespace platform::ui
