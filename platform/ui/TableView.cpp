/*
 * Implements a scrolling table of sections of rows, with optional section headers and footers and
 * table header and footer views, shown with reusable cells. rebuildGeometry asks the data source
 * and delegate for counts and heights and caches each section's top and row tops. Queries call
 * ensureGeometry first, and setters that change heights only mark the cache stale. layoutContent,
 * run from layout and scrolling, keeps visible_ equal to the rows within the bounds, recycling
 * cells into a pool per reuse identifier. Row updates are batched between beginUpdates and
 * endUpdates, mapped onto the new counts, and fall back to reloadData when they do not match.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/SwipeGestureRecognizer.h"

namespace platform::ui {

namespace {

constexpr Color kPlainHeaderBackground = Color::rgb255(247, 247, 247);
constexpr Color kGroupedBackground = Color::rgb255(239, 239, 244);
constexpr Color kGroupedHeaderText = Color::rgb255(109, 109, 114);

// A section title shown as the platform shows it.
std::shared_ptr<View> titleView(const std::string& title, bool plain, bool header, double width, double height) {
    auto v = View::create({0, 0, width, height});
    // Plain titles get an opaque band; grouped titles let the table's background show through.
    v->setBackgroundColor(plain ? std::optional<Color>(kPlainHeaderBackground) : std::nullopt);
    auto label = Label::create();
    label->setText(title);
    if (plain) {
        label->setFont(Font::boldSystemFont(14));
        // Plain titles fill the band's height with 15 points of margin on each side; the width
        // never goes negative.
        label->setFrame({15, 0, std::max(0.0, width - 30), height});
    } else {
        label->setFont(Font::systemFont(14));
        label->setTextColor(kGroupedHeaderText);
        double lh = std::ceil(label->font().lineHeight());
        // Grouped headers sit 7 points above their bottom edge and footers 7 below their top: a
        // 55-high header with a line height ceiled to 17 puts the label at 31.
        double y = header ? height - 7 - lh : 7;
        label->setFrame({15, std::max(0.0, y), std::max(0.0, width - 30), lh});
    }
    v->addSubview(label);
    return v;
}

}  // namespace

// Plain tables start headers and footers at the same height; grouped tables use separate defaults.
TableView::TableView(Rect frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedHeaderHeight),
      sectionFooterHeight_(style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedFooterHeight) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == TableViewStyle::Plain ? Color::white() : kGroupedBackground);
}

TableView::~TableView() = default;

void TableView::didMoveToWindow() {
    ScrollView::didMoveToWindow();
    attachSwipe();
}

void TableView::didMoveToSuperview() {
    ScrollView::didMoveToSuperview();
    attachSwipe();
}

void TableView::attachSwipe() {
    // Both window and superview moves call this; the recognizer is made only once, and only when
    // weak_from_this is live so that the weak binding has a target.
    if (swipe_ || weak_from_this().expired()) return;
    swipe_ = SwipeGestureRecognizer::create();
    swipe_->setDirection(SwipeDirectionLeft);
    swipe_->addTarget(this, bindWeak<TableView>(weak_from_this(), &TableView::handleSwipe));
    addGestureRecognizer(swipe_);
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> d) {
    dataSource_ = std::move(d);
    reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
    tableDelegate_ = d;
    // The same object also serves as the scroll delegate; a new delegate may report other heights,
    // so geometry is rebuilt at the next layout.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d));
    geometryValid_ = false;
    setNeedsLayout();
}

// ---- Geometry --------------------------------------------------------------------------

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
    sectionHeaderHeight_ = h;
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
    sectionFooterHeight_ = h;
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    // The old view is removed; a table header's height shifts every section, hence the rebuild.
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(v);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    geometryValid_ = false;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(v);
    if (tableFooterView_) addSubview(tableFooterView_);
    geometryValid_ = false;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // Index 0 keeps the background under all cells and headers.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    // Visible cells take the new separator look at once, and the redraw repaints the lines of the
    // empty rows.
    for (auto& [ip, cell] : visible_) applyCellLook(*cell, ip);
    setNeedsDisplay();
}

void TableView::setSeparatorColor(Color c) {
    separatorColor_ = c;
    for (auto& [ip, cell] : visible_) applyCellLook(*cell, ip);
    setNeedsDisplay();
}

void TableView::setSeparatorInset(EdgeInsets e) {
    separatorInset_ = e;
    for (auto& [ip, cell] : visible_) applyCellLook(*cell, ip);
    setNeedsDisplay();
}

double TableView::rowHeightAt(IndexPath ip) {
    std::optional<double> h;
    if (auto d = tableDelegate()) h = d->heightForRowAtIndexPath(*this, ip);
    // A delegate height overrides rowHeight_; negative heights clamp to 0.
    return std::max(0.0, h.value_or(rowHeight_));
}

void TableView::rebuildGeometry() {
    auto ds = dataSource();
    auto d = tableDelegate();
    // A negative section count counts as none, and with no data source the table is empty.
    int n = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    bool plain = style_ == TableViewStyle::Plain;
    sections_.assign(std::size_t(n), Section{});
    // y starts below the table header view and runs down through each section.
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    for (int s = 0; s < n; ++s) {
        Section& sec = sections_[std::size_t(s)];
        sec.rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        sec.headerTitle = ds->titleForHeaderInSection(*this, s);
        sec.footerTitle = ds->titleForFooterInSection(*this, s);
        std::optional<double> hh = d ? d->heightForHeaderInSection(*this, s) : std::nullopt;
        std::optional<double> fh = d ? d->heightForFooterInSection(*this, s) : std::nullopt;
        // Without delegate heights, a plain section shows a header only when titled; a grouped one
        // keeps sectionHeaderHeight_, raised to at least kGroupedTitledHeaderHeight when titled.
        if (!hh) {
            if (plain)
                hh = sec.headerTitle ? sectionHeaderHeight_ : 0;
            else
                hh =
                    sec.headerTitle ? std::max(sectionHeaderHeight_, kGroupedTitledHeaderHeight) : sectionHeaderHeight_;
        }
        if (!fh) {
            if (plain)
                fh = sec.footerTitle ? sectionFooterHeight_ : 0;
            else
                fh =
                    sec.footerTitle ? std::max(sectionFooterHeight_, kGroupedTitledHeaderHeight) : sectionFooterHeight_;
        }
        sec.headerHeight = std::max(0.0, *hh);
        sec.footerHeight = std::max(0.0, *fh);
        sec.top = y;
        y += sec.headerHeight;
        // rowTops holds rows + 1 entries, the last being the rows' bottom where the footer starts:
        // top 0, header 22 and rows of 44 and 60 give {22, 66, 126}.
        sec.rowTops.reserve(std::size_t(sec.rows) + 1);
        for (int r = 0; r < sec.rows; ++r) {
            sec.rowTops.push_back(y);
            y += rowHeightAt({s, r});
        }
        sec.rowTops.push_back(y);
        y += sec.footerHeight;
    }
    if (tableFooterView_) y += tableFooterView_->frame().height();
    contentHeight_ = y;
    geometryValid_ = true;
    // The content width follows the bounds; only the height comes from the geometry.
    setContentSize({bounds().width(), contentHeight_});
}

void TableView::ensureGeometry() {
    if (!geometryValid_) rebuildGeometry();
}

int TableView::numberOfSections() {
    ensureGeometry();
    return int(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
    ensureGeometry();
    // Out-of-range sections report 0 rows.
    if (section < 0 || section >= int(sections_.size())) return 0;
    return sections_[std::size_t(section)].rows;
}

bool TableView::isValid(IndexPath ip) {
    ensureGeometry();
    return ip.section >= 0 && ip.section < int(sections_.size()) && ip.row >= 0 &&
           ip.row < sections_[std::size_t(ip.section)].rows;
}

Rect TableView::rectForRowAtIndexPath(IndexPath ip) {
    if (!isValid(ip)) return Rect::zero();
    const Section& s = sections_[std::size_t(ip.section)];
    // A row's height is the gap to the next top, so a zero-height row gives an empty rect.
    double top = s.rowTops[std::size_t(ip.row)], bottom = s.rowTops[std::size_t(ip.row) + 1];
    return {0, top, bounds().width(), bottom - top};
}

Rect TableView::rectForSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= int(sections_.size())) return Rect::zero();
    const Section& s = sections_[std::size_t(section)];
    return {0, s.top, bounds().width(), s.end() - s.top};
}

Rect TableView::rectForHeaderInSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= int(sections_.size())) return Rect::zero();
    const Section& s = sections_[std::size_t(section)];
    return {0, s.top, bounds().width(), s.headerHeight};
}

Rect TableView::rectForFooterInSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= int(sections_.size())) return Rect::zero();
    const Section& s = sections_[std::size_t(section)];
    // The footer starts at the last entry of rowTops, which is the rows' bottom.
    return {0, s.rowTops.back(), bounds().width(), s.footerHeight};
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& r) {
    ensureGeometry();
    std::vector<IndexPath> out;
    // A null rect finds nothing.
    if (r.isNull()) return out;
    double lo = r.minY(), hi = r.maxY();
    for (int s = 0; s < int(sections_.size()); ++s) {
        const Section& sec = sections_[std::size_t(s)];
        // Sections without rows, or lying wholly outside lo to hi, are skipped.
        if (sec.rows == 0 || sec.rowTops.back() <= lo || sec.rowTops.front() >= hi) continue;
        // First row whose bottom is below lo.
        auto first = std::upper_bound(sec.rowTops.begin() + 1, sec.rowTops.end(), lo);
        for (auto it = first; it != sec.rowTops.end(); ++it) {
            // The entry at index k is the bottom of row k - 1.
            int row = int(it - sec.rowTops.begin()) - 1;
            double top = sec.rowTops[std::size_t(row)];
            // rowTops is sorted, so once a row starts at or after hi, no later row can show.
            if (top >= hi) break;
            // Zero-height rows are never reported. Example: rowTops {0, 44, 88} and a rect from 30
            // to 50 start the scan at 44 and give rows 0 and 1.
            if (*it > top) out.push_back({s, row});
        }
    }
    return out;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureGeometry();
    // Points outside the table's width hit no row.
    if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
    for (int s = 0; s < int(sections_.size()); ++s) {
        const Section& sec = sections_[std::size_t(s)];
        if (sec.rows == 0 || p.y < sec.rowTops.front() || p.y >= sec.rowTops.back()) continue;
        // The last top not above p.y names the row: with {0, 44, 88}, y 44 lands in row 1.
        auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), p.y);
        int row = int(it - sec.rowTops.begin()) - 1;
        if (row >= 0 && row < sec.rows) return IndexPath{s, row};
    }
    return std::nullopt;
}

// ---- Cells -----------------------------------------------------------------------------

void TableView::registerClass(CellBuilder builder, const std::string& identifier) {
    // Registering an identifier again replaces its builder; the flag decides whether new cells get
    // awakeFromNib.
    builders_[identifier] = {std::move(builder), false};
}

void TableView::registerNib(CellBuilder builder, const std::string& identifier) {
    builders_[identifier] = {std::move(builder), true};
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = pool_.find(identifier);
    // A pooled cell is reset to visible and full alpha, since a faded recycle leaves it at 0, and
    // then prepareForReuse runs.
    if (it != pool_.end() && !it->second.empty()) {
        auto cell = it->second.back();
        it->second.pop_back();
        cell->setAlpha(1);
        cell->setHidden(false);
        cell->prepareForReuse();
        return cell;
    }
    auto reg = builders_.find(identifier);
    // An unregistered identifier, or a builder that returns null, yields null for the caller to
    // handle.
    if (reg == builders_.end() || !reg->second.builder) return nullptr;
    auto cell = reg->second.builder();
    if (!cell) return nullptr;
    cell->setReuseIdentifier(identifier);
    // cellsBuilt_ counts only newly built cells, not reused ones.
    ++cellsBuilt_;
    if (reg->second.nib) cell->awakeFromNib();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                            IndexPath indexPath) {
    auto cell = dequeueReusableCellWithIdentifier(identifier);
    if (cell) {
        Rect r = rectForRowAtIndexPath(indexPath);
        // An invalid path gives a zero rect, so the frame is left alone.
        if (r.height() > 0) cell->setFrame(r);
    }
    return cell;
}

std::size_t TableView::reusePoolSize() const {
    std::size_t n = 0;
    for (auto& [id, cells] : pool_) n += cells.size();
    return n;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath ip) {
    // Layout runs first so the answer matches the current bounds; a row off screen yields null.
    layoutContent();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutContent();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutContent();
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : visible_) out.push_back(ip);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
    // Only visible cells are searched, so a recycled cell has no index path.
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) {
    // Only headers currently laid out in view exist; any other section gives null.
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int section) {
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second;
}

std::shared_ptr<TableViewCell> TableView::obtainCell(IndexPath ip) {
    auto ds = dataSource();
    // Each newly shown row asks the data source; pooled cells come back only through its dequeue
    // calls.
    std::shared_ptr<TableViewCell> cell = ds ? ds->cellForRowAtIndexPath(*this, ip) : nullptr;
    if (!cell) {
        // A data source's bug: an empty row keeps the list usable, the app running.
        platform::log::warning("TableView", "no cell for row " + describe(ip) + "; showing an empty row");
        cell = TableViewCell::create();
    }
    return cell;
}

void TableView::applyCellLook(TableViewCell& cell, IndexPath ip) {
    // Every visual state the table owns is restored, since a reused cell may still carry another
    // row's state.
    cell.setSelected(selected_.count(ip) != 0, false);
    cell.setHighlighted(highlighted_ && *highlighted_ == ip, false);
    cell.setSeparatorLook(separatorStyle_, separatorColor_, separatorInset_);
    cell.setEditing(editing_, false);
    bool confirming = deleteConfirmation_ && *deleteConfirmation_ == ip;
    // A delete button on any cell other than the confirming row is put away.
    if (!confirming && cell.showingDeleteConfirmation()) cell.hideDeleteConfirmation();
}

void TableView::recycle(const IndexPath& ip, const std::shared_ptr<TableViewCell>& cell, bool animatedOut) {
    // didEndDisplayingCell is sent before the cell leaves, whether it fades out or not.
    if (auto d = tableDelegate()) d->didEndDisplayingCell(*this, *cell, ip);
    if (!animatedOut) {
        cell->removeFromSuperview();
        // Cells without a reuse identifier are dropped instead of pooled.
        if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
        return;
    }
    // Fades out, then joins the pool when the fade is over.
    std::weak_ptr<View> weak = std::static_pointer_cast<View>(weak_from_this().lock());
    animate(
        kRowAnimationDuration, [&] { cell->setAlpha(0); },
        [weak, cell](bool) {
            cell->removeFromSuperview();
            auto t = std::static_pointer_cast<TableView>(weak.lock());
            if (t && !cell->reuseIdentifier().empty()) t->pool_[cell->reuseIdentifier()].push_back(cell);
        });
}

std::shared_ptr<View> TableView::makeSupplementary(bool header, int section) {
    auto d = tableDelegate();
    // A delegate's view wins; otherwise a title view is built only when the section has a title.
    std::shared_ptr<View> v =
        d ? (header ? d->viewForHeaderInSection(*this, section) : d->viewForFooterInSection(*this, section)) : nullptr;
    if (v) return v;
    const Section& sec = sections_[std::size_t(section)];
    const auto& title = header ? sec.headerTitle : sec.footerTitle;
    if (!title) return nullptr;
    double h = header ? sec.headerHeight : sec.footerHeight;
    return titleView(*title, style_ == TableViewStyle::Plain, header, bounds().width(), h);
}

void TableView::layoutSupplementary(bool header, int section, const Rect& visible, std::set<int>& keep) {
    const Section& sec = sections_[std::size_t(section)];
    double h = header ? sec.headerHeight : sec.footerHeight;
    // Zero-height headers and footers are never made.
    if (h <= 0) return;
    Rect r = header ? Rect{0, sec.top, bounds().width(), h} : Rect{0, sec.rowTops.back(), bounds().width(), h};
    if (header && style_ == TableViewStyle::Plain) {
        // The header of the section at the top stays in view while its rows pass.
        double pinTop = visible.minY() + contentInset().top;
        // The pinned y is clamped between the header's own top and the point where it would pass
        // the section's last row. Example: a 22-high header, section top 0 and rows ending at 200
        // give y 100 when scrolled to 100, and stop at 178 when scrolled to 190.
        double y = std::max(r.minY(), std::min(pinTop, sec.rowTops.back() - h));
        r.origin.y = y;
    }
    // Off-screen headers and footers are not kept, so the drop step in layoutContent removes them.
    if (!r.intersects(visible)) return;
    auto& map = header ? headers_ : footers_;
    auto it = map.find(section);
    std::shared_ptr<View> v;
    if (it != map.end()) {
        v = it->second;
    } else {
        v = makeSupplementary(header, section);
        if (!v) return;
        // New views take their frame without animation, so they do not fly in from the origin
        // inside an animated update.
        performWithoutAnimation([&] { v->setFrame(r); });
        addSubview(v);
        map[section] = v;
    }
    v->setFrame(r);
    // Pinned headers stay above the rows that scroll under them.
    if (header && style_ == TableViewStyle::Plain) bringSubviewToFront(v.get());
    keep.insert(section);
}

void TableView::layoutContent() {
    // Guards against re-entry, since the frame and content-size changes below can lead back into
    // layout.
    if (inLayout_) return;
    inLayout_ = true;
    ensureGeometry();
    // The content width is brought back in line when the bounds change width, for example on
    // rotation.
    if (!(contentSize().width == bounds().width())) setContentSize({bounds().width(), contentHeight_});
    // The scroll view's bounds are the visible content rect, so they pick the rows.
    Rect vis = bounds();

    std::vector<IndexPath> need = indexPathsForRowsInRect(vis);
    std::set<IndexPath> needSet(need.begin(), need.end());
    // Cells that left the visible rect are recycled at once, without fading.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (needSet.count(it->first)) {
            ++it;
            continue;
        }
        auto ip = it->first;
        auto cell = it->second;
        it = visible_.erase(it);
        recycle(ip, cell, false);
    }
    // New cells go just above the background view when the table holds it, and below headers and
    // other subviews.
    std::size_t below = backgroundView_ && backgroundView_->superviewPtr() == this ? 1 : 0;
    for (auto& ip : need) {
        Rect r = rectForRowAtIndexPath(ip);
        auto it = visible_.find(ip);
        if (it != visible_.end()) {
            it->second->setFrame(r);
            continue;
        }
        auto cell = obtainCell(ip);
        visible_[ip] = cell;
        // Placing and styling without animation keeps a new cell from sliding in during an
        // animated update.
        performWithoutAnimation([&] {
            cell->setFrame(r);
            cell->setAlpha(1);
            applyCellLook(*cell, ip);
            insertSubview(cell, below);
            cell->layoutIfNeeded();
        });
        // willDisplayCell is sent only for newly shown cells, after they are in the view.
        if (auto d = tableDelegate()) d->willDisplayCell(*this, *cell, ip);
    }
    // Every visible cell is restyled on each pass, so changes of selection, editing or delete
    // confirmation reach cells that moved during an update.
    for (auto& [ip, cell] : visible_) applyCellLook(*cell, ip);

    std::set<int> keepHeaders, keepFooters;
    for (int s = 0; s < int(sections_.size()); ++s) {
        layoutSupplementary(true, s, vis, keepHeaders);
        layoutSupplementary(false, s, vis, keepFooters);
    }
    // Headers and footers that scrolled out of view are removed and forgotten.
    auto drop = [](std::map<int, std::shared_ptr<View>>& map, const std::set<int>& keep) {
        for (auto it = map.begin(); it != map.end();) {
            if (keep.count(it->first)) {
                ++it;
            } else {
                it->second->removeFromSuperview();
                it = map.erase(it);
            }
        }
    };
    drop(headers_, keepHeaders);
    drop(footers_, keepFooters);

    if (tableHeaderView_) {
        Rect f = tableHeaderView_->frame();
        tableHeaderView_->setFrame({0, 0, bounds().width(), f.height()});
    }
    if (tableFooterView_) {
        Rect f = tableFooterView_->frame();
        // The footer view ends at the content bottom, matching the height that rebuildGeometry
        // added.
        tableFooterView_->setFrame({0, contentHeight_ - f.height(), bounds().width(), f.height()});
    }
    // The background follows the bounds, so it stays still while the content scrolls.
    if (backgroundView_) backgroundView_->setFrame(bounds());
    inLayout_ = false;
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    layoutContent();
}

void TableView::didScroll() {
    layoutContent();
    // Dragging the list dismisses an open delete button.
    if (isDragging() && deleteConfirmation_) hideDeleteConfirmation();
    ScrollView::didScroll();
}

// Draws nothing for grouped tables, tables with a footer view, a non-positive row height or no
// separators.
void TableView::drawRect(Canvas& canvas, const Rect& rect) {
    // Lines of the empty rows below the last one, as plain tables show them.
    if (style_ != TableViewStyle::Plain || tableFooterView_ || rowHeight_ <= 0 ||
        separatorStyle_ == TableViewCellSeparatorStyle::None)
        return;
    double left = separatorInset_.left, right = separatorInset_.right;
    double y = contentHeight_ + rowHeight_;
    // Skips whole rows to the line nearest the dirty rect: content 500, row 44 and a rect from
    // 1000 give 544 + 10 × 44 = 984.
    if (y < rect.minY()) y += std::floor((rect.minY() - y) / rowHeight_) * rowHeight_;
    // Each line is half a point thick and ends at y.
    for (; y - 0.5 < rect.maxY(); y += rowHeight_)
        canvas.fillRect({left, y - 0.5, std::max(0.0, bounds().width() - left - right), 0.5}, separatorColor_);
}

// ---- Data changes --------------------------------------------------------------------------

void TableView::reloadData() {
    if (deleteConfirmation_) hideDeleteConfirmation();
    // Copied and cleared first, so didEndDisplayingCell callbacks already see no visible cells.
    auto cells = visible_;
    visible_.clear();
    for (auto& [ip, cell] : cells) recycle(ip, cell, false);
    for (auto& [s, v] : headers_) v->removeFromSuperview();
    for (auto& [s, v] : footers_) v->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    // Selection and highlight are dropped, since the old index paths may not exist in the new
    // data.
    selected_.clear();
    highlighted_.reset();
    geometryValid_ = false;
    // Rebuilt now rather than lazily, so layoutContent and the content size reflect the new data
    // at once.
    rebuildGeometry();
    layoutContent();
    setNeedsDisplay();
}

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
    // An unmatched endUpdates is ignored; nested pairs apply only when the outermost pair closes.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    // The pending batch is taken out before it is applied, so an update issued from callbacks
    // starts a fresh batch.
    detail::IndexPathUpdate u = std::move(pending_);
    bool animated = pendingAnimated_;
    pending_ = {};
    pendingAnimated_ = false;
    applyUpdate(u, animated);
}

void TableView::update(const detail::IndexPathUpdate& u, TableViewRowAnimation a) {
    bool animated = a != TableViewRowAnimation::None;
    if (updateDepth_ > 0) {
        pending_.merge(u);
        // One animated call makes the whole batch animated.
        pendingAnimated_ = pendingAnimated_ || animated;
        return;
    }
    applyUpdate(u, animated);
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a) {
    detail::IndexPathUpdate u;
    u.insertItems.insert(paths.begin(), paths.end());
    update(u, a);
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a) {
    detail::IndexPathUpdate u;
    u.deleteItems.insert(paths.begin(), paths.end());
    update(u, a);
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a) {
    detail::IndexPathUpdate u;
    u.reloadItems.insert(paths.begin(), paths.end());
    update(u, a);
}

void TableView::insertSections(const std::set<int>& sections, TableViewRowAnimation a) {
    detail::IndexPathUpdate u;
    u.insertSections = sections;
    update(u, a);
}

void TableView::deleteSections(const std::set<int>& sections, TableViewRowAnimation a) {
    detail::IndexPathUpdate u;
    u.deleteSections = sections;
    update(u, a);
}

void TableView::reloadSections(const std::set<int>& sections, TableViewRowAnimation a) {
    detail::IndexPathUpdate u;
    u.reloadSections = sections;
    update(u, a);
}

void TableView::applyUpdate(const detail::IndexPathUpdate& u, bool animated) {
    auto ds = dataSource();
    // Without cached geometry there are no old counts to map from, so the table reloads instead.
    if (!geometryValid_ || !ds) {
        reloadData();
        return;
    }
    std::vector<int> oldCounts, newCounts;
    for (auto& s : sections_) oldCounts.push_back(s.rows);
    int newN = std::max(0, ds->numberOfSectionsInTableView(*this));
    for (int s = 0; s < newN; ++s) newCounts.push_back(std::max(0, ds->numberOfRowsInSection(*this, s)));
    // Old and new counts let mapUpdate check the edits against the data source and map each old
    // path to its new one.
    detail::IndexPathMapping m = detail::mapUpdate(u, oldCounts, newCounts);
    if (!m.problem.empty()) {
        // A caller's bug: a full reload shows what the data says, the app running.
        platform::log::warning("TableView", "the update does not match the data source (" + m.problem + "); reloading");
        reloadData();
        return;
    }

    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : cells) {
        auto to = m.moved.find(ip);
        // Cells whose rows were deleted or reloaded are recycled, fading when animated; the others
        // keep their view under their new path.
        if (to == m.moved.end() || m.replaced.count(ip))
            recycle(ip, cell, animated);
        else
            visible_[to->second] = cell;
    }
    std::set<IndexPath> selected;
    for (auto& ip : selected_)
        if (auto to = m.moved.find(ip); to != m.moved.end()) selected.insert(to->second);
    selected_ = std::move(selected);
    if (deleteConfirmation_) {
        auto to = m.moved.find(*deleteConfirmation_);
        if (to == m.moved.end())
            deleteConfirmation_.reset();
        else
            deleteConfirmation_ = to->second;
    }
    highlighted_.reset();
    // Headers and footers are rebuilt, since section indexes may have shifted.
    for (auto& [s, v] : headers_) v->removeFromSuperview();
    for (auto& [s, v] : footers_) v->removeFromSuperview();
    headers_.clear();
    footers_.clear();

    rebuildGeometry();
    auto relayout = [this] {
        Point off = contentOffset(), hi = maximumContentOffset();
        // When rows vanish, the offset is pulled back inside the new content so no space shows
        // past the end.
        if (off.y > hi.y) setContentOffset({off.x, hi.y});
        layoutContent();
    };
    // Inside an animation block, the moved cells slide to their new frames.
    if (animated)
        animate(kRowAnimationDuration, relayout);
    else
        relayout();
    setNeedsDisplay();
}

// ---- Scrolling to rows --------------------------------------------------------------------

void TableView::scrollToRowAtIndexPath(IndexPath ip, TableViewScrollPosition position, bool animated) {
    if (!isValid(ip)) return;
    Rect r = rectForRowAtIndexPath(ip);
    double h = bounds().height();
    EdgeInsets in = contentInset();
    double y = contentOffset().y;
    // None scrolls only as far as needed: to Top if the row starts above the inset area, to Bottom
    // if it ends below, otherwise not at all.
    if (position == TableViewScrollPosition::None) {
        if (r.minY() < y + in.top)
            position = TableViewScrollPosition::Top;
        else if (r.maxY() > y + h - in.bottom)
            position = TableViewScrollPosition::Bottom;
        else
            return;
    }
    switch (position) {
        case TableViewScrollPosition::Top:
            y = r.minY() - in.top;
            break;
        case TableViewScrollPosition::Middle:
            // Middle ignores insets: a row at 400 to 444 in a 600-high view gives y 122.
            y = r.midY() - h / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = r.maxY() - h + in.bottom;
            break;
        case TableViewScrollPosition::None:
            break;
    }
    // The target is clamped to the scrollable range.
    Point target = clampedOffset({contentOffset().x, y});
    setContentOffset(target, animated);
}

// ---- Selection ---------------------------------------------------------------------------------

void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position) {
    if (!ip) {
        // A null path clears the whole selection; iterating over a copy lets deselect change
        // selected_ during the loop.
        for (auto s : std::set<IndexPath>(selected_)) deselectRowAtIndexPath(s, animated);
        return;
    }
    if (!isValid(*ip)) return;
    // In single selection other rows are cleared first, without the delegate calls that a tap
    // makes.
    if (!allowsMultipleSelection_)
        for (auto s : std::set<IndexPath>(selected_))
            if (s != *ip) deselectRowAtIndexPath(s, animated);
    selected_.insert(*ip);
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool animated) {
    selected_.erase(ip);
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

void TableView::setHighlightedRow(std::optional<IndexPath> ip) {
    // Setting the same row again does nothing.
    if (highlighted_ == ip) return;
    if (highlighted_)
        if (auto it = visible_.find(*highlighted_); it != visible_.end()) it->second->setHighlighted(false, false);
    highlighted_ = ip;
    if (highlighted_)
        if (auto it = visible_.find(*highlighted_); it != visible_.end()) it->second->setHighlighted(true, false);
}

void TableView::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty()) return;
    if (deleteConfirmation_) {
        // The first touch only puts the delete button away.
        hideDeleteConfirmation();
        // swallowTap_ makes touchesEnded ignore this touch, so no row is selected by it.
        swallowTap_ = true;
        return;
    }
    swallowTap_ = false;
    trackingTouch_ = touches.front();
    auto ip = indexPathForRowAtPoint(trackingTouch_->locationInView(this));
    // There is no highlight outside rows, while editing or when selection is off, but
    // trackingTouch_ stays set.
    if (!ip || !allowsSelection_ || editing_) return;
    auto d = tableDelegate();
    if (d && !d->shouldHighlightRowAtIndexPath(*this, *ip)) return;
    setHighlightedRow(ip);
    (void)event;
}

void TableView::touchesMoved(const TouchSet& touches, const Event&) {
    if (!trackingTouch_ || !highlighted_) return;
    for (auto& t : touches) {
        if (t != trackingTouch_) continue;
        auto ip = indexPathForRowAtPoint(t->locationInView(this));
        // Moving off the highlighted row drops the highlight, which cancels the tap.
        if (ip != highlighted_) setHighlightedRow(std::nullopt);
    }
}

void TableView::touchesEnded(const TouchSet& touches, const Event&) {
    if (swallowTap_) {
        swallowTap_ = false;
        return;
    }
    // Only the touch that began tracking can end the tap.
    if (!trackingTouch_ || std::find(touches.begin(), touches.end(), trackingTouch_) == touches.end()) return;
    auto ip = indexPathForRowAtPoint(trackingTouch_->locationInView(this));
    auto was = highlighted_;
    trackingTouch_.reset();
    setHighlightedRow(std::nullopt);
    // A tap selects only when it ends on the row that stayed highlighted.
    if (!ip || !was || *ip != *was) return;
    // Keeps the table alive through delegate callbacks that might release it.
    auto keep = weak_from_this().lock();
    auto d = tableDelegate();
    // The delegate can redirect the selection by returning another path, or cancel it by returning
    // none.
    std::optional<IndexPath> target = d ? d->willSelectRowAtIndexPath(*this, *ip) : ip;
    if (!target || !isValid(*target)) return;
    // With multiple selection, tapping a selected row toggles it off.
    if (allowsMultipleSelection_ && selected_.count(*target)) {
        deselectRowAtIndexPath(*target, false);
        if (d) d->didDeselectRowAtIndexPath(*this, *target);
        return;
    }
    if (!allowsMultipleSelection_) {
        for (auto s : std::set<IndexPath>(selected_)) {
            if (s == *target) continue;
            deselectRowAtIndexPath(s, false);
            if (d) d->didDeselectRowAtIndexPath(*this, s);
        }
    }
    selected_.insert(*target);
    if (auto it = visible_.find(*target); it != visible_.end()) it->second->setSelected(true, false);
    if (d) d->didSelectRowAtIndexPath(*this, *target);
}

void TableView::touchesCancelled(const TouchSet&, const Event&) {
    trackingTouch_.reset();
    swallowTap_ = false;
    setHighlightedRow(std::nullopt);
}

// ---- Editing ----------------------------------------------------------------------------------

void TableView::setEditing(bool e, bool animated) {
    // A repeated value does nothing, so cells are not animated again.
    if (editing_ == e) return;
    if (deleteConfirmation_) hideDeleteConfirmation();
    editing_ = e;
    for (auto& [ip, cell] : visible_) cell->setEditing(e, animated);
}

void TableView::handleSwipe() {
    if (!swipe_ || swipe_->state() != GestureRecognizerState::Ended) return;
    // The delete button goes to the row where the swipe began, not where it ended.
    if (auto ip = indexPathForRowAtPoint(swipe_->startLocationInView(this))) showDeleteConfirmationForRow(*ip);
}

bool TableView::showDeleteConfirmationForRow(IndexPath ip) {
    auto ds = dataSource();
    // Requires a data source that allows editing the row and, when there is a delegate, a Delete
    // editing style.
    if (!ds || !isValid(ip) || !ds->canEditRowAtIndexPath(*this, ip)) return false;
    auto d = tableDelegate();
    if (d && d->editingStyleForRowAtIndexPath(*this, ip) != TableViewCellEditingStyle::Delete) return false;
    if (deleteConfirmation_) hideDeleteConfirmation();
    deleteConfirmation_ = ip;
    if (d) d->willBeginEditingRowAtIndexPath(*this, ip);
    // Without a delegate, the button uses a built-in title.
    std::string title = d ? d->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : "删除";
    auto cell = cellForRowAtIndexPath(ip);
    // For an off-screen row the confirmation is recorded but no button is shown, and the result is
    // still true.
    if (!cell) return true;
    std::weak_ptr<View> weakTable = std::static_pointer_cast<View>(weak_from_this().lock());
    std::weak_ptr<View> weakCell = cell;
    // The button's action looks up the cell's path when tapped, since an update may have moved the
    // row after the button appeared.
    cell->showDeleteConfirmation(title, [weakTable, weakCell] {
        auto t = std::static_pointer_cast<TableView>(weakTable.lock());
        auto c = std::static_pointer_cast<TableViewCell>(weakCell.lock());
        if (!t || !c) return;
        if (auto at = t->indexPathForCell(*c)) t->commitDelete(*at);
    });
    return true;
}

bool TableView::commitDelete(IndexPath ip) {
    auto keep = weak_from_this().lock();
    auto ds = dataSource();
    if (!ds) return false;
    hideDeleteConfirmation();
    // The data source performs the delete; the table changes only if it then calls
    // deleteRowsAtIndexPaths or reloadData.
    ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, ip);
    return true;
}

void TableView::hideDeleteConfirmation() {
    if (!deleteConfirmation_) return;
    IndexPath ip = *deleteConfirmation_;
    // Cleared before the cell and the delegate are told, so a re-entrant call finds nothing to
    // hide.
    deleteConfirmation_.reset();
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->hideDeleteConfirmation();
    if (auto d = tableDelegate()) d->didEndEditingRowAtIndexPath(*this, ip);
}

}  // namespace platform::ui
