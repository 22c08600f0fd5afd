/*
 * Declares the collection view together with the interfaces it calls out to. A data source answers
 * counts and builds cells and supplementary views, normally by dequeuing them. A delegate hears of
 * highlight, selection and display, and a flow-layout delegate may override sizes and spacings per
 * item or section. The view owns its layout object but holds the data source and delegate only
 * weakly, so it keeps neither alive. Private state divides into cached counts, on-screen maps
 * keyed by index path, reuse pools and builders keyed by identifier, selection and touch tracking,
 * and the pending batch.
 */
#pragma once
// A scrolling grid placed by a layout object (a flow layout usually). Only the
// items and supplementary views meeting the visible bounds exist; those scrolled
// away wait in the reuse pool of their identifier for the next dequeue, which
// otherwise builds one with the builder registered for that identifier.
//
// Changes (reloadData, insert/delete/reload of items and sections, batch updates)
// take effect at once; moves are animations and a batch's completion runs on the
// clock when they end. Counts that do not add up with the data source are reported
// on stderr and turned into a full reload. A tap selects the item under it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/CollectionReusableView.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/IndexPathUpdate.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui {

class CollectionView;

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    // Defaults to one section. Negative answers from either count method are treated as zero.
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    // A null cell is logged and replaced by an empty placeholder that is never reused.
    virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView&, IndexPath) = 0;
    virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElementOfKind(CollectionView&,
                                                                                      std::string_view /*kind*/,
                                                                                      IndexPath) {
        // Null shows nothing for that element, and the data source is asked again on the next
        // layout pass.
        return nullptr;
    }
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    // Returning false also stops the tap from selecting, since selection by tap needs the item
    // highlighted first.
    virtual bool shouldHighlightItemAtIndexPath(CollectionView&, IndexPath) { return true; }
    virtual bool shouldSelectItemAtIndexPath(CollectionView&, IndexPath) { return true; }
    // Both selection callbacks fire only for taps, never for selectItemAtIndexPath or
    // deselectItemAtIndexPath.
    virtual void didSelectItemAtIndexPath(CollectionView&, IndexPath) {}
    virtual void didDeselectItemAtIndexPath(CollectionView&, IndexPath) {}
    // willDisplayCell comes after the cell joins the view; didEndDisplayingCell comes before it is
    // removed or starts to fade.
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, IndexPath) {}
    virtual void didEndDisplayingCell(CollectionView&, CollectionViewCell&, IndexPath) {}
};

// What a flow layout asks; nullopt keeps the layout's own value.
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
public:
    virtual std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&, IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView&, CollectionViewLayout&, int) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumLineSpacingForSectionAtIndex(CollectionView&, CollectionViewLayout&, int) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumInteritemSpacingForSectionAtIndex(CollectionView&, CollectionViewLayout&,
                                                                           int) {
        return std::nullopt;
    }
    virtual std::optional<Size> referenceSizeForHeaderInSection(CollectionView&, CollectionViewLayout&, int) {
        return std::nullopt;
    }
    virtual std::optional<Size> referenceSizeForFooterInSection(CollectionView&, CollectionViewLayout&, int) {
        return std::nullopt;
    }
};

// The platform's bits.
enum CollectionViewScrollPosition : unsigned {
    // When several bits of one axis are set, Bottom beats centred beats Top, and Right beats
    // centred beats Left. None scrolls only as far as needed to show the item.
    CollectionViewScrollPositionNone = 0,
    CollectionViewScrollPositionTop = 1 << 0,
    CollectionViewScrollPositionCenteredVertically = 1 << 1,
    CollectionViewScrollPositionBottom = 1 << 2,
    CollectionViewScrollPositionLeft = 1 << 3,
    CollectionViewScrollPositionCenteredHorizontally = 1 << 4,
    CollectionViewScrollPositionRight = 1 << 5,
};

class CollectionView : public ScrollView {
public:
    using CellBuilder = std::function<std::shared_ptr<CollectionViewCell>()>;
    using SupplementaryBuilder = std::function<std::shared_ptr<CollectionReusableView>()>;
    // Duration passed to animate for a batch and for the fade of cells removed inside it.
    static constexpr double kUpdateAnimationDuration = 0.3;

    CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout);
    ~CollectionView() override;
    static std::shared_ptr<CollectionView> create(Rect frame, std::shared_ptr<CollectionViewLayout> layout) {
        return std::make_shared<CollectionView>(frame, std::move(layout));
    }

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<CollectionViewDataSource> d);
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return collectionDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<CollectionViewDelegate> d);

    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);

    // ---- Reuse.
    void registerClass(CellBuilder builder, const std::string& identifier);
    // Like registerClass, but each newly built cell also gets awakeFromNib.
    void registerNib(CellBuilder builder, const std::string& identifier);
    void registerSupplementaryClass(SupplementaryBuilder builder, std::string_view kind, const std::string& identifier);
    // From the pool or the registered builder; nullptr when nothing is registered.
    std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                               IndexPath ip);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryViewOfKind(std::string_view kind,
                                                                                   const std::string& identifier,
                                                                                   IndexPath ip);
    // How many cells the builders have made; taking a cell from the pool does not raise it.
    std::size_t cellsBuilt() const { return cellsBuilt_; }

    // ---- Data.
    void reloadData();
    // Both count methods answer from the cache, which is loaded from the data source on first use
    // after a reload.
    int numberOfSections();
    int numberOfItemsInSection(int section);
    // Each edit applies at once, or joins the pending batch inside performBatchUpdates; reloaded
    // items get new cells from the data source.
    void insertItemsAtIndexPaths(const std::vector<IndexPath>& paths);
    void deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths);
    void reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths);
    void insertSections(const std::set<int>& sections);
    void deleteSections(const std::set<int>& sections);
    void reloadSections(const std::set<int>& sections);
    // The changes made inside `updates` apply together; the completion runs when the
    // animations end (on the clock).
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});

    // ---- What is shown.
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleItems();
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(IndexPath ip);
    // Only among the cells currently on screen.
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell);
    std::optional<IndexPath> indexPathForItemAtPoint(Point p);
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(IndexPath ip);
    std::shared_ptr<CollectionReusableView> supplementaryViewForElementKind(std::string_view kind, IndexPath ip);
    void scrollToItemAtIndexPath(IndexPath ip, unsigned position, bool animated);

    // ---- Selection.
    bool allowsSelection() const { return allowsSelection_; }
    // Turning it off stops taps from highlighting or selecting; selectItemAtIndexPath still works.
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    // Turning it off does not deselect extra items already selected; the next single selection
    // does.
    void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }
    void selectItemAtIndexPath(std::optional<IndexPath> ip, bool animated, unsigned position);
    void deselectItemAtIndexPath(IndexPath ip, bool animated);
    // In IndexPath order, not the order in which items were selected.
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    const char* className() const override { return "CollectionView"; }

protected:
    void didScroll() override;

private:
    using SupplementaryKey = std::pair<std::string, IndexPath>;

    void loadCounts();
    void ensureLayout();
    void layoutContent();
    void recycleCell(IndexPath ip, const std::shared_ptr<CollectionViewCell>& cell, bool fade);
    void recycleSupplementary(const std::shared_ptr<CollectionReusableView>& v);
    void applyUpdate(const detail::IndexPathUpdate& u);
    void change(const detail::IndexPathUpdate& u);
    void setHighlightedItem(std::optional<IndexPath> ip);
    bool isValid(IndexPath ip);

    // The layout points back here through collectionView_ while it is attached.
    std::shared_ptr<CollectionViewLayout> layout_;
    // Weak: an expired data source reads as zero sections.
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
    std::shared_ptr<View> backgroundView_;

    // counts_ holds the item count of each section; the cache is trusted only while countsValid_
    // is set.
    bool countsValid_ = false;
    std::vector<int> counts_;
    // Guards layoutContent against re-entry.
    bool inLayout_ = false;
    // The bounds size the layout was last prepared for.
    Size laidOutSize_;

    // Cells on screen by index path; each one is also a subview.
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    // Keyed by kind and index path.
    std::map<SupplementaryKey, std::shared_ptr<CollectionReusableView>> supplementary_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> cellPool_;
    // Keyed by the joined kind-and-identifier string, which is also each pooled view's reuse
    // identifier.
    std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> supplementaryPool_;
    struct CellRegistration {
        CellBuilder builder;
        // When set, newly built cells get awakeFromNib.
        bool nib = false;
    };
    std::map<std::string, CellRegistration> cellBuilders_;
    std::map<std::string, SupplementaryBuilder> supplementaryBuilders_;
    std::size_t cellsBuilt_ = 0;

    std::set<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    // At most one item is highlighted. A touch sets it; it clears when the touch ends, moves off
    // or is cancelled, and on any update.
    std::optional<IndexPath> highlighted_;
    // The first touch of a touchesBegan set; only this touch drives highlight and selection.
    TouchRef trackingTouch_;

    // Nesting depth of performBatchUpdates; while it is above zero, changes collect in pending_.
    int batchDepth_ = 0;
    detail::IndexPathUpdate pending_;
};

}  // namespace platform::ui
