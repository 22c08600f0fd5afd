/*
 * Declares the mark list screen. PointTableViewCell keeps a duration and a seek in seconds and
 * resizes its red bar whenever either changes or the cell lays out. PointViewController owns the
 * mark records and the broadcast duration, and is both data source and delegate of its own table.
 * It reports deletes and taps through PointViewControllerDelegate, which it holds weakly. Set the
 * list and duration before the table first loads; deleteRowAtIndexPath is the delegate's way back
 * once a delete is accepted.
 */
#pragma once
// The marks of one recorded broadcast as bars proportional to their time. A
// swipe-to-delete asks the delegate, which removes the row once the server
// agreed (deleteRowAtIndexPath); a tap goes to the delegate too.

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"

namespace live {

class PointTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PointTableViewCell";

    explicit PointTableViewCell(std::string reuseIdentifier = kReuseIdentifier);
    // The default reuse identifier matches the one viewDidLoad registers, so this factory's cells
    // dequeue under that name.
    static std::shared_ptr<PointTableViewCell> create() { return std::make_shared<PointTableViewCell>(); }

    double duration() const { return duration_; }
    void setDuration(double seconds);
    double seek() const { return seek_; }
    void setSeek(double seconds);
    const std::shared_ptr<platform::ui::View>& point() const { return point_; }
    void resetUI();
    void resetPointWidth(double width);
    void layoutSubviews() override;

private:
    // Both values are seconds and start at 0; the bar width is derived from the pair and the row
    // width.
    double duration_ = 0, seek_ = 0;
    std::shared_ptr<platform::ui::View> point_;
};

class PointViewControllerDelegate {
public:
    virtual ~PointViewControllerDelegate() = default;
    // Called on swipe-to-delete with the record and its row; the implementer calls
    // deleteRowAtIndexPath when the row should go.
    virtual void pointViewControllerDeleteRowCallback(const platform::Value& point, platform::ui::IndexPath ip) = 0;
    // Called on a tap, after the row has been deselected.
    virtual void pointViewControllerDidSelectedRowCallback(const platform::Value& point,
                                                           platform::ui::IndexPath ip) = 0;
};

class PointViewController : public platform::ui::ViewController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate {
public:
    PointViewController() : ViewController("PointViewController") {}
    static std::shared_ptr<PointViewController> create() { return std::make_shared<PointViewController>(); }

    const platform::Value& favoritePointList() const { return favoritePointList_; }
    // Replaces the records without reloading the table, so set this before the table first asks
    // for rows.
    void setFavoritePointList(platform::Value list) { favoritePointList_ = std::move(list); }
    double duration() const { return duration_; }
    // Cells receive this value only as they are dequeued, so a later change shows only on rows
    // configured afterwards.
    void setDuration(double seconds) { duration_ = seconds; }
    std::shared_ptr<PointViewControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly; once the delegate is gone, deletes and taps are simply dropped.
    void setDelegate(std::weak_ptr<PointViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

    void deleteRowAtIndexPath(platform::ui::IndexPath ip);

    void loadView() override;
    void viewDidLoad() override;
    const char* className() const override { return "PointViewController"; }

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return int(favoritePointList_.count()); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    // Every row offers delete.
    bool canEditRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override { return true; }
    void commitEditingStyle(platform::ui::TableView&, platform::ui::TableViewCellEditingStyle style,
                            platform::ui::IndexPath ip) override;
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

private:
    // The array of mark records, each with its Time in milliseconds; the row count is its length.
    platform::Value favoritePointList_ = platform::Value::array();
    double duration_ = 0;
    std::weak_ptr<PointViewControllerDelegate> delegate_;
    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace live
