#pragma once
// A scrolling list of rows in sections. Only the rows in (or touching) the visible
// bounds have cells; a cell that scrolls out goes to the reuse pool of its
// identifier, and dequeueReusableCellWithIdentifier hands it out again (after
// prepareForReuse) or builds one with the builder registered for the identifier.
//
// Heights: the delegate's answer per row, header or footer, else the table's
// rowHeight, sectionHeaderHeight, sectionFooterHeight (plain tables show a header
// only for a title or a view). Plain tables keep the header of the section at the
// top in view, and draw separator lines for empty rows below the last one unless a
// table footer view is set.
//
// reloadData and the row and section updates take effect at once (the data source
// is asked again); moving and fading cells are animations on the clock. An update
// whose counts do not add up with the data source is reported on stderr and
// replaced by a full reload instead of failing.
//
// Taps select rows (didSelectRow); a swipe to the left on an editable row shows the
// delete button, whose tap sends commitEditingStyle(Delete) to the data source.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/IndexPathUpdate.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {

class TableView;
class SwipeGestureRecognizer;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int /*section*/) { return std::nullopt; }
    // Rows are editable (swipe to delete) only where this answers true.
    virtual bool canEditRowAtIndexPath(TableView&, IndexPath) { return false; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // nullopt: the table's own value.
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int /*section*/) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, IndexPath) {}
    virtual bool shouldHighlightRowAtIndexPath(TableView&, IndexPath) { return true; }
    // Answers the row to select instead, or nullopt to select none.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath ip) { return ip; }
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, IndexPath) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, IndexPath) { return "删除"; }
    virtual void willBeginEditingRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
public:
    using CellBuilder = std::function<std::shared_ptr<TableViewCell>()>;

    static constexpr double kPlainHeaderHeight = 22;
    static constexpr double kGroupedHeaderHeight = 18;
    static constexpr double kGroupedTitledHeaderHeight = 38;
    static constexpr double kGroupedFooterHeight = 18;
    static constexpr double kRowAnimationDuration = 0.3;

    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;
    static std::shared_ptr<TableView> create(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain) {
        return std::make_shared<TableView>(frame, style);
    }

    TableViewStyle style() const { return style_; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> d);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
    // Also the scroll view's delegate.
    virtual void setDelegate(std::weak_ptr<TableViewDelegate> d);

    // ---- Geometry.
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double h) { estimatedRowHeight_ = h; }
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);

    // ---- Separators.
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(Color c);
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets e);
    EdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(EdgeInsets e) { layoutMargins_ = e; }

    // ---- Data.
    virtual void reloadData();
    int numberOfSections();
    int numberOfRowsInSection(int section);
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation a);
    void insertSections(const std::set<int>& sections, TableViewRowAnimation a);
    void deleteSections(const std::set<int>& sections, TableViewRowAnimation a);
    void reloadSections(const std::set<int>& sections, TableViewRowAnimation a);

    // ---- Cells.
    void registerClass(CellBuilder builder, const std::string& identifier);
    // An interface file's cell: awakeFromNib runs on each cell it builds.
    void registerNib(CellBuilder builder, const std::string& identifier);
    bool hasRegistration(const std::string& identifier) const { return builders_.count(identifier) != 0; }
    // A cell from the pool, or a new one from the registered builder, or nullptr.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                     IndexPath indexPath);
    // The visible cell of the row, or nullptr.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath ip);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
    std::optional<IndexPath> indexPathForRowAtPoint(Point p);
    std::vector<IndexPath> indexPathsForRowsInRect(const Rect& r);
    Rect rectForRowAtIndexPath(IndexPath ip);
    Rect rectForSection(int section);
    Rect rectForHeaderInSection(int section);
    Rect rectForFooterInSection(int section);
    std::shared_ptr<View> headerViewForSection(int section);
    std::shared_ptr<View> footerViewForSection(int section);
    // Cells built so far by the registered builders (for the reuse tests and benches).
    std::size_t cellsBuilt() const { return cellsBuilt_; }
    std::size_t reusePoolSize() const;

    void scrollToRowAtIndexPath(IndexPath ip, TableViewScrollPosition position, bool animated);

    // ---- Selection.
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }
    // Selecting from code does not tell the delegate, as on the platform.
    void selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(IndexPath ip, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;

    // ---- Editing.
    bool isEditing() const { return editing_; }
    void setEditing(bool e, bool animated);
    void setEditing(bool e) { setEditing(e, false); }
    // The row whose delete button shows, if any.
    std::optional<IndexPath> deleteConfirmationIndexPath() const { return deleteConfirmation_; }
    // What a swipe to the left on the row does.
    bool showDeleteConfirmationForRow(IndexPath ip);
    void hideDeleteConfirmation();

    void layoutSubviews() override;
    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void didMoveToWindow() override;
    void didMoveToSuperview() override;
    const char* className() const override { return "TableView"; }

protected:
    void didScroll() override;

private:
    struct Section {
        int rows = 0;
        double top = 0;  // where the header starts
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> rowTops;  // rows + 1 entries, relative to the table
        std::optional<std::string> headerTitle;
        std::optional<std::string> footerTitle;
        double end() const { return rowTops.back() + footerHeight; }
    };

    void ensureGeometry();
    void rebuildGeometry();
    void layoutContent();
    void layoutSupplementary(bool header, int section, const Rect& visible, std::set<int>& keep);
    std::shared_ptr<View> makeSupplementary(bool header, int section);
    void recycle(const IndexPath& ip, const std::shared_ptr<TableViewCell>& cell, bool animatedOut);
    std::shared_ptr<TableViewCell> obtainCell(IndexPath ip);
    void applyCellLook(TableViewCell& cell, IndexPath ip);
    void update(const detail::IndexPathUpdate& u, TableViewRowAnimation a);
    void applyUpdate(const detail::IndexPathUpdate& u, bool animated);
    void attachSwipe();
    void handleSwipe();
    bool commitDelete(IndexPath ip);
    void setHighlightedRow(std::optional<IndexPath> ip);
    bool isValid(IndexPath ip);
    double rowHeightAt(IndexPath ip);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;

    double rowHeight_ = TableViewCell::kDefaultHeight;
    double estimatedRowHeight_ = 0;
    double sectionHeaderHeight_;
    double sectionFooterHeight_;
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    std::shared_ptr<View> backgroundView_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::rgb255(200, 199, 204);
    EdgeInsets separatorInset_{0, 15, 0, 0};
    EdgeInsets layoutMargins_{8, 15, 8, 15};

    bool geometryValid_ = false;
    bool inLayout_ = false;
    std::vector<Section> sections_;
    double contentHeight_ = 0;

    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<int, std::shared_ptr<View>> headers_;
    std::map<int, std::shared_ptr<View>> footers_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    struct Registration {
        CellBuilder builder;
        bool nib = false;
    };
    std::map<std::string, Registration> builders_;
    std::size_t cellsBuilt_ = 0;

    std::set<IndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    std::optional<IndexPath> highlighted_;
    TouchRef trackingTouch_;
    bool swallowTap_ = false;

    bool editing_ = false;
    std::optional<IndexPath> deleteConfirmation_;
    std::shared_ptr<SwipeGestureRecognizer> swipe_;

    int updateDepth_ = 0;
    detail::IndexPathUpdate pending_;
    bool pendingAnimated_ = false;
};

}  // namespace platform::ui
