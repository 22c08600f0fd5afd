/*
 * Keeps a scrolling grid's subviews in step with its layout object and data source. layoutContent
 * asks the layout which elements meet the current bounds, pools the cells and supplementary views
 * no longer among them, and creates the missing ones through the data source, which normally
 * dequeues them from those pools. Item counts are cached in counts_, and the layout is prepared
 * again only when marked invalid, which reloadData, applyUpdate, a new layout or a change in
 * bounds size do. Edits apply at once or collect in pending_ during performBatchUpdates; they then
 * apply together inside an animation, where removed cells fade before returning to their pool.
 * Selection and highlight are index paths kept apart from cells and pushed onto whichever cell is
 * visible for them.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/Animation.h"

namespace platform::ui {

namespace {
// Supplementary views share one pool map across kinds, so the kind and identifier are joined into
// one key. The same string becomes such a view's reuse identifier, which is how
// recycleSupplementary finds its pool again.
std::string poolKey(std::string_view kind, const std::string& identifier) {
    return std::string(kind) + "\n" + identifier;
}
}  // namespace

CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout) : ScrollView(frame) {
    setBackgroundColor(Color::black());
    setCollectionViewLayout(std::move(layout));
}

CollectionView::~CollectionView() {
    // Clears the layout's back-pointer only if it still names this view, since the same layout may
    // have been given to another collection view.
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    // Detaches the old layout the same way before taking the new one. The new layout is marked
    // invalid so the next layout pass prepares it against this view.
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
    layout_ = std::move(layout);
    if (layout_) {
        layout_->collectionView_ = this;
        layout_->valid_ = false;
    }
    setNeedsLayout();
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> d) {
    dataSource_ = std::move(d);
    // Reloads at once so counts, cells and selection all come from the new data source; a data
    // source that has expired reads as zero sections.
    reloadData();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> d) {
    collectionDelegate_ = d;
    // The same object also receives the scroll view's callbacks. The layout is invalidated because
    // a flow layout may take sizes and spacings from the delegate.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d));
    if (layout_) layout_->invalidateLayout();
}

void CollectionView::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // Index 0 keeps it beneath every cell and supplementary view; layoutContent inserts new cells
    // just above it.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

// ---- Reuse ------------------------------------------------------------------------------

void CollectionView::registerClass(CellBuilder builder, const std::string& identifier) {
    // A later registration under the same identifier replaces the earlier one; the flag only
    // decides whether freshly built cells get awakeFromNib.
    cellBuilders_[identifier] = {std::move(builder), false};
}

void CollectionView::registerNib(CellBuilder builder, const std::string& identifier) {
    cellBuilders_[identifier] = {std::move(builder), true};
}

void CollectionView::registerSupplementaryClass(SupplementaryBuilder builder, std::string_view kind,
                                                const std::string& identifier) {
    supplementaryBuilders_[poolKey(kind, identifier)] = std::move(builder);
}

// The index path does not affect which cell is returned.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, IndexPath) {
    // Pools are last in, first out, so the most recently recycled cell comes back first. Alpha is
    // reset because a cell recycled during an animated update was faded to 0 before it entered the
    // pool.
    auto& pool = cellPool_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->setAlpha(1);
        cell->prepareForReuse();
        return cell;
    }
    auto it = cellBuilders_.find(identifier);
    // No registration, an empty builder, or a builder that returns null all give nullptr. Freshly
    // built cells are stamped with the identifier here, which later lets recycleCell return them
    // to this pool; only these cells count toward cellsBuilt.
    if (it == cellBuilders_.end() || !it->second.builder) return nullptr;
    auto cell = it->second.builder();
    if (!cell) return nullptr;
    cell->reuseIdentifier_ = identifier;
    ++cellsBuilt_;
    if (it->second.nib) cell->awakeFromNib();
    return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryViewOfKind(
    std::string_view kind, const std::string& identifier, IndexPath) {
    // Unlike cells, reused supplementary views keep their alpha, are not counted and never get
    // awakeFromNib.
    std::string key = poolKey(kind, identifier);
    auto& pool = supplementaryPool_[key];
    if (!pool.empty()) {
        auto v = pool.back();
        pool.pop_back();
        v->prepareForReuse();
        return v;
    }
    auto it = supplementaryBuilders_.find(key);
    if (it == supplementaryBuilders_.end() || !it->second) return nullptr;
    auto v = it->second();
    // The stored reuse identifier is the joined key, not the caller's identifier, so
    // reuseIdentifier() on a supplementary view reads kind, newline, identifier.
    if (v) v->reuseIdentifier_ = key;
    return v;
}

// ---- Data -------------------------------------------------------------------------------

void CollectionView::loadCounts() {
    auto ds = dataSource();
    // A missing data source gives zero sections, and negative answers are clamped: a section
    // reported with -3 items counts as 0. The cache stays valid until reloadData clears it or
    // applyUpdate reloads it.
    int n = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    counts_.assign(std::size_t(n), 0);
    for (int s = 0; s < n; ++s) counts_[std::size_t(s)] = std::max(0, ds->numberOfItemsInSection(*this, s));
    countsValid_ = true;
}

int CollectionView::numberOfSections() {
    if (!countsValid_) loadCounts();
    return int(counts_.size());
}

int CollectionView::numberOfItemsInSection(int section) {
    if (!countsValid_) loadCounts();
    if (section < 0 || section >= int(counts_.size())) return 0;
    return counts_[std::size_t(section)];
}

bool CollectionView::isValid(IndexPath ip) {
    // Checks against the cached counts, loading them first if needed.
    return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 &&
           ip.row < numberOfItemsInSection(ip.section);
}

void CollectionView::ensureLayout() {
    if (!countsValid_) loadCounts();
    if (!layout_) return;
    // The layout is marked valid before prepareLayout, so a call back into ensureLayout from
    // inside it does not prepare again. The bounds size recorded here is what layoutSubviews
    // compares against to detect a resize.
    if (!layout_->valid_) {
        layout_->valid_ = true;
        laidOutSize_ = bounds().size;
        layout_->prepareLayout();
        setContentSize(layout_->collectionViewContentSize());
    }
}

void CollectionView::reloadData() {
    // The maps are moved out and then emptied before recycling, because a moved-from map need not
    // be empty and didEndDisplayingCell may query the view while the loop runs.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : cells) recycleCell(ip, cell, false);
    auto sups = std::move(supplementary_);
    supplementary_.clear();
    for (auto& [key, v] : sups) recycleSupplementary(v);
    // Selection and highlight are dropped because the index paths may no longer name the same
    // items. Counts and layout are marked stale, so layoutContent reloads both and rebuilds every
    // visible element.
    selected_.clear();
    highlighted_.reset();
    countsValid_ = false;
    if (layout_) layout_->valid_ = false;
    layoutContent();
}

void CollectionView::change(const detail::IndexPathUpdate& u) {
    // Inside performBatchUpdates the change is merged into pending_ and applied when the outermost
    // batch ends. Otherwise it applies now, animated only if the caller is already inside an
    // animation block.
    if (batchDepth_ > 0) {
        pending_.merge(u);
        return;
    }
    applyUpdate(u);
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
    detail::IndexPathUpdate u;
    u.insertItems.insert(paths.begin(), paths.end());
    change(u);
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
    detail::IndexPathUpdate u;
    u.deleteItems.insert(paths.begin(), paths.end());
    change(u);
}

void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
    detail::IndexPathUpdate u;
    u.reloadItems.insert(paths.begin(), paths.end());
    change(u);
}

void CollectionView::insertSections(const std::set<int>& sections) {
    detail::IndexPathUpdate u;
    u.insertSections = sections;
    change(u);
}

void CollectionView::deleteSections(const std::set<int>& sections) {
    detail::IndexPathUpdate u;
    u.deleteSections = sections;
    change(u);
}

void CollectionView::reloadSections(const std::set<int>& sections) {
    detail::IndexPathUpdate u;
    u.reloadSections = sections;
    change(u);
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    // Holds a strong reference so the view survives until the batch is applied, even if `updates`
    // releases its last owner. Nested batches only raise batchDepth_, and the outermost one
    // applies everything merged. pending_ is reset before applying so the next batch starts empty.
    auto keep = weak_from_this().lock();
    ++batchDepth_;
    if (updates) updates();
    if (--batchDepth_ == 0) {
        detail::IndexPathUpdate u = std::move(pending_);
        pending_ = {};
        // Applying inside animate makes isInsideAnimationBlock true in applyUpdate. Removed cells
        // then fade, and kept cells take their new frames through applyLayoutAttributes outside
        // performWithoutAnimation.
        animate(
            kUpdateAnimationDuration, [&] { applyUpdate(u); }, std::move(completion));
    }
}

void CollectionView::applyUpdate(const detail::IndexPathUpdate& u) {
    // Without counts from before the change there is nothing to map from, so a full reload takes
    // its place.
    if (!countsValid_) {
        reloadData();
        return;
    }
    std::vector<int> oldCounts = counts_;
    loadCounts();
    // The mapping gives old-to-new paths in moved, reloaded paths in replaced, and a non-empty
    // problem when the update and the new counts disagree.
    detail::IndexPathMapping m = detail::mapUpdate(u, oldCounts, counts_);
    if (!m.problem.empty()) {
        platform::log::warning("CollectionView",
                               "the update does not match the data source (" + m.problem + "); reloading");
        reloadData();
        return;
    }
    // Inside an animation block, as in a batch, removed cells fade out; outside one they leave at
    // once.
    bool fade = isInsideAnimationBlock();
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : cells) {
        auto to = m.moved.find(ip);
        // A visible cell is kept only when moved maps its old path and replaced does not list it.
        // For example, if moved maps (0,3) to (0,4), the same cell is kept under (0,4).
        if (to == m.moved.end() || m.replaced.count(ip))
            recycleCell(ip, cell, fade);
        else
            visible_[to->second] = cell;
    }
    // Supplementary views are not mapped; all are pooled, and layoutContent dequeues fresh ones
    // for the new layout.
    auto sups = std::move(supplementary_);
    supplementary_.clear();
    for (auto& [key, v] : sups) recycleSupplementary(v);
    // Selection follows items to their new paths. A selected item that has no entry in moved is
    // dropped without a didDeselect call.
    std::set<IndexPath> selected;
    for (auto& ip : selected_)
        if (auto to = m.moved.find(ip); to != m.moved.end()) selected.insert(to->second);
    selected_ = std::move(selected);
    highlighted_.reset();
    if (layout_) layout_->valid_ = false;
    layoutContent();
    // Shrunken content can leave the offset past the end: with a new maximum y of 200 and an
    // offset of 500, the view moves to 200. Offsets at or below the maximum are left alone.
    Point off = contentOffset(), hi = maximumContentOffset();
    if (off.y > hi.y || off.x > hi.x) setContentOffset({std::min(off.x, hi.x), std::min(off.y, hi.y)});
}

// ---- Layout -------------------------------------------------------------------------------

void CollectionView::recycleCell(IndexPath ip, const std::shared_ptr<CollectionViewCell>& cell, bool fade) {
    // The delegate hears of the end before the cell is removed or starts fading.
    if (auto d = collectionDelegate()) d->didEndDisplayingCell(*this, *cell, ip);
    if (!fade) {
        cell->removeFromSuperview();
        // Cells with no reuse identifier, such as the placeholder layoutContent makes, are dropped
        // rather than pooled.
        if (!cell->reuseIdentifier().empty()) cellPool_[cell->reuseIdentifier()].push_back(cell);
        return;
    }
    // The completion holds the collection view only weakly, so a pending fade does not keep it
    // alive. It holds the cell strongly, so the cell stays until the fade ends. The cell reaches
    // the pool only then, so dequeue never hands out a cell that is still fading.
    std::weak_ptr<View> weak = std::static_pointer_cast<View>(weak_from_this().lock());
    animate(
        kUpdateAnimationDuration, [&] { cell->setAlpha(0); },
        [weak, cell](bool) {
            cell->removeFromSuperview();
            auto cv = std::static_pointer_cast<CollectionView>(weak.lock());
            if (cv && !cell->reuseIdentifier().empty()) cv->cellPool_[cell->reuseIdentifier()].push_back(cell);
        });
}

void CollectionView::recycleSupplementary(const std::shared_ptr<CollectionReusableView>& v) {
    v->removeFromSuperview();
    if (!v->reuseIdentifier().empty()) supplementaryPool_[v->reuseIdentifier()].push_back(v);
}

void CollectionView::layoutContent() {
    // inLayout_ blocks re-entry, since inserting subviews, applying attributes and delegate
    // callbacks that query the view may lead back here. Without a layout nothing is placed.
    if (inLayout_ || !layout_) return;
    inLayout_ = true;
    ensureLayout();
    auto ds = dataSource();
    // Only elements the layout reports for the visible bounds are kept or created; every other
    // element is pooled below.
    auto attrs = layout_->layoutAttributesForElementsInRect(bounds());
    std::set<IndexPath> needCells;
    std::set<SupplementaryKey> needSups;
    for (auto& a : attrs) {
        if (a.category == CollectionElementCategory::Cell)
            needCells.insert(a.indexPath);
        else
            needSups.insert({a.kind, a.indexPath});
    }
    // Cells no longer wanted are erased from visible_ before recycling, so the map lists only
    // cells that are on screen.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (needCells.count(it->first)) {
            ++it;
            continue;
        }
        auto ip = it->first;
        auto cell = it->second;
        it = visible_.erase(it);
        recycleCell(ip, cell, false);
    }
    for (auto it = supplementary_.begin(); it != supplementary_.end();) {
        if (needSups.count(it->first)) {
            ++it;
            continue;
        }
        recycleSupplementary(it->second);
        it = supplementary_.erase(it);
    }
    // New cells are inserted at index 1 when the background view is still a subview, otherwise at
    // index 0. This puts them beneath earlier cells and beneath supplementary views, which are
    // added on top.
    std::size_t below = backgroundView_ && backgroundView_->superviewPtr() == this ? 1 : 0;
    for (auto& a : attrs) {
        if (a.category == CollectionElementCategory::Cell) {
            auto it = visible_.find(a.indexPath);
            if (it != visible_.end()) {
                // A cell already shown only gets its new attributes, outside
                // performWithoutAnimation, so inside an animated update it moves to its new place.
                it->second->applyLayoutAttributes(a);
                continue;
            }
            std::shared_ptr<CollectionViewCell> cell = ds ? ds->cellForItemAtIndexPath(*this, a.indexPath) : nullptr;
            // A data source that gives no cell gets a placeholder; it has no reuse identifier, so
            // it is never pooled.
            if (!cell) {
                platform::log::warning("CollectionView",
                                       "no cell for item " + describe(a.indexPath) + "; showing an empty one");
                cell = CollectionViewCell::create();
            }
            visible_[a.indexPath] = cell;
            // New cells take their frame, selection and cleared highlight without animation, so
            // they appear in place rather than animating into it during an update.
            performWithoutAnimation([&] {
                cell->applyLayoutAttributes(a);
                cell->setSelected(selected_.count(a.indexPath) != 0);
                cell->setHighlighted(false);
                insertSubview(cell, below);
                cell->layoutIfNeeded();
            });
            // willDisplayCell comes after the cell is already in the view hierarchy.
            if (auto d = collectionDelegate()) d->willDisplayCell(*this, *cell, a.indexPath);
        } else {
            SupplementaryKey key{a.kind, a.indexPath};
            auto it = supplementary_.find(key);
            if (it != supplementary_.end()) {
                it->second->applyLayoutAttributes(a);
                continue;
            }
            auto v = ds ? ds->viewForSupplementaryElementOfKind(*this, a.kind, a.indexPath) : nullptr;
            // A null view is not stored, so the data source is asked again on the next pass.
            if (!v) continue;
            supplementary_[key] = v;
            performWithoutAnimation([&] {
                v->applyLayoutAttributes(a);
                addSubview(v);
            });
        }
    }
    // The background view is sized to the bounds on every pass, so it keeps covering the visible
    // area while scrolling.
    if (backgroundView_) backgroundView_->setFrame(bounds());
    inLayout_ = false;
}

// A changed bounds size, such as a width going from 320 to 480, marks the layout invalid, so
// ensureLayout prepares it again during layoutContent.
void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // The flow depends on the width (or height) it fills.
    if (layout_ && !(laidOutSize_ == bounds().size)) layout_->valid_ = false;
    layoutContent();
}

void CollectionView::didScroll() {
    // The cells are brought up to date for the new offset before the scroll view's own handling
    // runs.
    layoutContent();
    ScrollView::didScroll();
}

// ---- Queries ---------------------------------------------------------------------------------

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    // This query and the ones below run a layout pass first, so answers match the current bounds
    // and data; results come in the map's IndexPath order.
    layoutContent();
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    layoutContent();
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(IndexPath ip) {
    layoutContent();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) {
    // Looks only among visible cells, by identity, and without a layout pass; a pooled or
    // never-shown cell gives nullopt.
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) {
    if (!layout_) return std::nullopt;
    ensureLayout();
    // A 1x1 rectangle centred on the point picks candidates, and the frame check keeps only a cell
    // that contains it. The point is in this view's coordinates and may lie off screen, since the
    // layout rather than visible_ is consulted.
    for (auto& a : layout_->layoutAttributesForElementsInRect({p.x - 0.5, p.y - 0.5, 1, 1}))
        if (a.category == CollectionElementCategory::Cell && a.frame.contains(p)) return a.indexPath;
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItemAtIndexPath(IndexPath ip) {
    if (!layout_) return std::nullopt;
    ensureLayout();
    return layout_->layoutAttributesForItemAtIndexPath(ip);
}

std::shared_ptr<CollectionReusableView> CollectionView::supplementaryViewForElementKind(std::string_view kind,
                                                                                        IndexPath ip) {
    layoutContent();
    auto it = supplementary_.find({std::string(kind), ip});
    return it == supplementary_.end() ? nullptr : it->second;
}

void CollectionView::scrollToItemAtIndexPath(IndexPath ip, unsigned position, bool animated) {
    auto a = layoutAttributesForItemAtIndexPath(ip);
    if (!a) return;
    Rect r = a->frame;
    Size b = bounds().size;
    Point target = contentOffset();
    // Several bits on one axis are allowed, and the later check wins, so Top with Bottom acts as
    // Bottom. For a frame from y 800 to 900 with 400 points of height, centred vertically gives
    // 850 - 200 = 650 before clampedOffset limits it to the content.
    if (position & CollectionViewScrollPositionTop) target.y = r.minY();
    if (position & CollectionViewScrollPositionCenteredVertically) target.y = r.midY() - b.height / 2;
    if (position & CollectionViewScrollPositionBottom) target.y = r.maxY() - b.height;
    if (position & CollectionViewScrollPositionLeft) target.x = r.minX();
    if (position & CollectionViewScrollPositionCenteredHorizontally) target.x = r.midX() - b.width / 2;
    if (position & CollectionViewScrollPositionRight) target.x = r.maxX() - b.width;
    // With no bits set the computed target is unused, and the view scrolls only as far as needed
    // to show the frame.
    if (position == CollectionViewScrollPositionNone) {
        scrollRectToVisible(r, animated);
        return;
    }
    setContentOffset(clampedOffset(target), animated);
}

// ---- Selection ---------------------------------------------------------------------------------

void CollectionView::selectItemAtIndexPath(std::optional<IndexPath> ip, bool animated, unsigned position) {
    if (!ip) {
        // Nullopt deselects every item. Copies are walked because deselecting erases from
        // selected_. Programmatic selection never calls the delegate.
        for (auto s : std::set<IndexPath>(selected_)) deselectItemAtIndexPath(s, animated);
        return;
    }
    // Paths outside the current counts are ignored.
    if (!isValid(*ip)) return;
    if (!allowsMultipleSelection_)
        for (auto s : std::set<IndexPath>(selected_))
            if (s != *ip) deselectItemAtIndexPath(s, animated);
    selected_.insert(*ip);
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true);
    if (position != CollectionViewScrollPositionNone) scrollToItemAtIndexPath(*ip, position, animated);
}

// The animated flag is not used.
void CollectionView::deselectItemAtIndexPath(IndexPath ip, bool) {
    selected_.erase(ip);
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false);
}

void CollectionView::setHighlightedItem(std::optional<IndexPath> ip) {
    // Only visible cells are told. A cell that appears later gets a cleared highlight from
    // layoutContent.
    if (highlighted_ == ip) return;
    if (highlighted_)
        if (auto it = visible_.find(*highlighted_); it != visible_.end()) it->second->setHighlighted(false);
    highlighted_ = ip;
    if (highlighted_)
        if (auto it = visible_.find(*highlighted_); it != visible_.end()) it->second->setHighlighted(true);
}

void CollectionView::touchesBegan(const TouchSet& touches, const Event&) {
    if (touches.empty()) return;
    // Only the first touch of the set is tracked. Without a highlight a tap cannot select later,
    // so allowsSelection off or shouldHighlight returning false also stop selection by tap.
    trackingTouch_ = touches.front();
    auto ip = indexPathForItemAtPoint(trackingTouch_->locationInView(this));
    if (!ip || !allowsSelection_) return;
    if (auto d = collectionDelegate(); d && !d->shouldHighlightItemAtIndexPath(*this, *ip)) return;
    setHighlightedItem(ip);
}

void CollectionView::touchesMoved(const TouchSet& touches, const Event&) {
    if (!trackingTouch_ || !highlighted_) return;
    if (std::find(touches.begin(), touches.end(), trackingTouch_) == touches.end()) return;
    // Moving off the item clears the highlight for good: coming back does not restore it, since
    // the early return above needs highlighted_.
    if (indexPathForItemAtPoint(trackingTouch_->locationInView(this)) != highlighted_) setHighlightedItem(std::nullopt);
}

void CollectionView::touchesEnded(const TouchSet& touches, const Event&) {
    if (!trackingTouch_ || std::find(touches.begin(), touches.end(), trackingTouch_) == touches.end()) return;
    auto ip = indexPathForItemAtPoint(trackingTouch_->locationInView(this));
    auto was = highlighted_;
    trackingTouch_.reset();
    setHighlightedItem(std::nullopt);
    // A tap selects only if it ends on the same item it highlighted.
    if (!ip || !was || *ip != *was) return;
    // The delegate callbacks below may release the view's last owner; keep holds it until they
    // return.
    auto keep = weak_from_this().lock();
    auto d = collectionDelegate();
    // With multiple selection, a tap on a selected item deselects it without asking shouldSelect.
    if (allowsMultipleSelection_ && selected_.count(*ip)) {
        deselectItemAtIndexPath(*ip, false);
        if (d) d->didDeselectItemAtIndexPath(*this, *ip);
        return;
    }
    if (d && !d->shouldSelectItemAtIndexPath(*this, *ip)) return;
    // In single selection the other items are deselected, each with its callback, before
    // didSelect. Tapping the item already selected keeps it selected and reports didSelect again.
    if (!allowsMultipleSelection_) {
        for (auto s : std::set<IndexPath>(selected_)) {
            if (s == *ip) continue;
            deselectItemAtIndexPath(s, false);
            if (d) d->didDeselectItemAtIndexPath(*this, s);
        }
    }
    selected_.insert(*ip);
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true);
    if (d) d->didSelectItemAtIndexPath(*this, *ip);
}

void CollectionView::touchesCancelled(const TouchSet&, const Event&) {
    // The highlight clears without selecting anything.
    trackingTouch_.reset();
    setHighlightedItem(std::nullopt);
}

}  // namespace platform::ui
