/*
 * Computes and caches a flow layout. The setters store layout-wide defaults and invalidate.
 * prepareLayout walks every section, placing its header, its lines of items and its footer along
 * one running main-axis position. The query methods only read the cached per-section attributes.
 * Each per-section value comes from the delegate when it is a CollectionViewDelegateFlowLayout and
 * returns a value, otherwise from the default. Queries made between invalidateLayout and the next
 * prepareLayout still see the previous pass.
 */
#include "platform/ui/CollectionViewFlowLayout.h"

#include <algorithm>

#include "platform/ui/CollectionView.h"

namespace platform::ui {

// With no collection view attached, only the flag changes.
void CollectionViewLayout::invalidateLayout() {
    valid_ = false;
    if (collectionView_) collectionView_->setNeedsLayout();
}

void CollectionViewFlowLayout::setItemSize(Size s) {
    itemSize_ = s;
    invalidateLayout();
}
void CollectionViewFlowLayout::setMinimumLineSpacing(double s) {
    minimumLineSpacing_ = s;
    invalidateLayout();
}
void CollectionViewFlowLayout::setMinimumInteritemSpacing(double s) {
    minimumInteritemSpacing_ = s;
    invalidateLayout();
}
void CollectionViewFlowLayout::setSectionInset(EdgeInsets e) {
    sectionInset_ = e;
    invalidateLayout();
}
void CollectionViewFlowLayout::setScrollDirection(CollectionViewScrollDirection d) {
    direction_ = d;
    invalidateLayout();
}
void CollectionViewFlowLayout::setHeaderReferenceSize(Size s) {
    headerSize_ = s;
    invalidateLayout();
}
void CollectionViewFlowLayout::setFooterReferenceSize(Size s) {
    footerSize_ = s;
    invalidateLayout();
}

namespace {

// Computed along the scrolling axis ("main") and across it ("cross"), then turned
// into frames; for horizontal scrolling the two axes swap.
bool overlaps(const Rect& a, const Rect& b) {
    // The comparisons are strict, so rectangles that only share an edge do not meet: an item
    // spanning y 0..50 is not returned for a rect that starts at y 50.
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// main and cross pick height or width by direction; frame turns main and cross positions and
// lengths back into an x, y, width, height Rect.
struct Axes {
    bool vertical;
    double main(Size s) const { return vertical ? s.height : s.width; }
    double cross(Size s) const { return vertical ? s.width : s.height; }
    Rect frame(double mainPos, double crossPos, double mainLen, double crossLen) const {
        return vertical ? Rect{crossPos, mainPos, crossLen, mainLen} : Rect{mainPos, crossPos, mainLen, crossLen};
    }
};

}  // namespace

void CollectionViewFlowLayout::prepareLayout() {
    sections_.clear();
    // Cleared first so that a missing collection view leaves no elements and a zero content size.
    contentSize_ = {};
    CollectionView* cv = collectionView();
    if (!cv) return;
    auto d = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(cv->collectionDelegate());
    Axes ax{direction_ == CollectionViewScrollDirection::Vertical};
    Size box = cv->bounds().size;
    EdgeInsets ci = cv->contentInset();
    // The cross extent is the bounds less the content inset on that axis; for example, width 320
    // with left and right insets of 10 gives 300. The main axis is unbounded.
    double crossExtent = ax.vertical ? box.width - ci.left - ci.right : box.height - ci.top - ci.bottom;
    double pos = 0;
    int n = cv->numberOfSections();
    // A negative section count is clamped to zero sections.
    sections_.resize(std::size_t(std::max(0, n)));
    for (int s = 0; s < n; ++s) {
        Section& sec = sections_[std::size_t(s)];
        EdgeInsets in = d ? d->insetForSectionAtIndex(*cv, *this, s).value_or(sectionInset_) : sectionInset_;
        double lineSpacing = d ? d->minimumLineSpacingForSectionAtIndex(*cv, *this, s).value_or(minimumLineSpacing_)
                               : minimumLineSpacing_;
        double itemSpacing =
            d ? d->minimumInteritemSpacingForSectionAtIndex(*cv, *this, s).value_or(minimumInteritemSpacing_)
              : minimumInteritemSpacing_;
        Size header = d ? d->referenceSizeForHeaderInSection(*cv, *this, s).value_or(headerSize_) : headerSize_;
        Size footer = d ? d->referenceSizeForFooterInSection(*cv, *this, s).value_or(footerSize_) : footerSize_;

        // A header is made only when its main length is positive. It spans the whole cross extent,
        // ignoring the section inset, and comes before the inset.
        if (ax.main(header) > 0) {
            CollectionViewLayoutAttributes a;
            a.indexPath = {s, 0};
            a.category = CollectionElementCategory::SupplementaryView;
            a.kind = std::string(kCollectionElementKindSectionHeader);
            a.frame = ax.frame(pos, 0, ax.main(header), crossExtent);
            sec.header = a;
            pos += ax.main(header);
        }
        double mainBefore = ax.vertical ? in.top : in.left;
        double mainAfter = ax.vertical ? in.bottom : in.right;
        double crossStart = ax.vertical ? in.left : in.top;
        double crossEnd = ax.vertical ? in.right : in.bottom;
        double avail = crossExtent - crossStart - crossEnd;
        pos += mainBefore;

        int count = cv->numberOfItemsInSection(s);
        std::vector<Size> sizes;
        sizes.reserve(std::size_t(std::max(0, count)));
        for (int i = 0; i < count; ++i)
            sizes.push_back(d ? d->sizeForItemAtIndexPath(*cv, *this, {s, i}).value_or(itemSize_) : itemSize_);
        sec.items.resize(sizes.size());

        int i = 0;
        bool firstLine = true;
        while (i < count) {
            // Gather one line.
            int start = i;
            // A line always takes at least one item, even one wider than avail, so an oversize
            // item gets a line of its own and the loop always advances.
            double used = ax.cross(sizes[std::size_t(i)]);
            ++i;
            // Items are added while the total with minimum spacing fits, and the 1e-9 tolerance
            // keeps rounding from rejecting an exact fit. Example: with avail 300, 50-wide items
            // and spacing 10, five items use 290; a sixth would need 350, so the line holds five.
            while (i < count && used + itemSpacing + ax.cross(sizes[std::size_t(i)]) <= avail + 1e-9) {
                used += itemSpacing + ax.cross(sizes[std::size_t(i)]);
                ++i;
            }
            int k = i - start;
            double lineMain = 0, sum = 0;
            for (int j = start; j < i; ++j) {
                lineMain = std::max(lineMain, ax.main(sizes[std::size_t(j)]));
                sum += ax.cross(sizes[std::size_t(j)]);
            }
            // Line spacing goes only between lines, never before the first.
            if (!firstLine) pos += lineSpacing;
            firstLine = false;
            // Leftover room becomes equal gaps, so each line is spread to both edges: in the
            // example the sum is 250 and the gap is (300-250)/4 = 12.5. A lone item is centred
            // instead: a 100-wide item in 300 starts at crossStart+100.
            double gap = k > 1 ? (avail - sum) / (k - 1) : 0;
            double c = k > 1 ? crossStart : crossStart + (avail - sum) / 2;
            for (int j = start; j < i; ++j) {
                Size sz = sizes[std::size_t(j)];
                CollectionViewLayoutAttributes a;
                a.indexPath = {s, j};
                // Each item is centred on the main axis within the line's largest length: a
                // 30-tall item in a 50-tall line sits 10 below the line's start.
                a.frame = ax.frame(pos + (lineMain - ax.main(sz)) / 2, c, ax.main(sz), ax.cross(sz));
                sec.items[std::size_t(j)] = a;
                c += ax.cross(sz) + gap;
            }
            pos += lineMain;
        }
        pos += mainAfter;
        if (ax.main(footer) > 0) {
            CollectionViewLayoutAttributes a;
            a.indexPath = {s, 0};
            a.category = CollectionElementCategory::SupplementaryView;
            a.kind = std::string(kCollectionElementKindSectionFooter);
            a.frame = ax.frame(pos, 0, ax.main(footer), crossExtent);
            sec.footer = a;
            pos += ax.main(footer);
        }
    }
    // The content size is the cross extent by the final running position.
    contentSize_ = ax.vertical ? Size{crossExtent, pos} : Size{pos, crossExtent};
}

// Scans every cached element. Output runs section by section: the header, then the items by row,
// then the footer.
std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElementsInRect(
    const Rect& r) const {
    std::vector<CollectionViewLayoutAttributes> out;
    for (auto& sec : sections_) {
        if (sec.header && overlaps(sec.header->frame, r)) out.push_back(*sec.header);
        for (auto& a : sec.items)
            if (overlaps(a.frame, r)) out.push_back(a);
        if (sec.footer && overlaps(sec.footer->frame, r)) out.push_back(*sec.footer);
    }
    return out;
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    IndexPath ip) const {
    // An out-of-range section or row gives nullopt.
    if (ip.section < 0 || ip.section >= int(sections_.size())) return std::nullopt;
    auto& items = sections_[std::size_t(ip.section)].items;
    if (ip.row < 0 || ip.row >= int(items.size())) return std::nullopt;
    return items[std::size_t(ip.row)];
}

std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    std::string_view kind, IndexPath ip) const {
    if (ip.section < 0 || ip.section >= int(sections_.size())) return std::nullopt;
    auto& sec = sections_[std::size_t(ip.section)];
    // The row of ip is ignored. The result is nullopt when that section's header or footer had
    // zero main length.
    if (kind == kCollectionElementKindSectionHeader) return sec.header;
    if (kind == kCollectionElementKindSectionFooter) return sec.footer;
    return std::nullopt;
}

}  // namespace platform::ui
