#pragma once
// A dimmed overlay with a short table of classes that drops down from the top. A
// tap on a row fades the overlay out and reports the class record; a tap beside
// the list fades it out and reports a cancel. Visible from creation; screens make
// it on the first request and toggle it with setHidden afterwards (call it on a
// ClassListView, not through a plain View reference, to get the animations).

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "ui/PopupFade.h"

namespace ui {

class ClassListViewDelegate {
public:
    virtual ~ClassListViewDelegate() = default;
    virtual void selClassCallback(const platform::Value& /*record*/) {}
    virtual void cancelCallback() {}
};

class ClassListView : public platform::ui::View,
                      public platform::ui::TableViewDataSource,
                      public platform::ui::TableViewDelegate {
public:
    static constexpr int kMaxVisibleRows = 8;
    static constexpr double kDropDuration = 0.2;
    static constexpr double kFadeOutDuration = 0.2;
    static constexpr const char* kCellIdentifier = "Cell";

    // `items` is held, not copied: records the screen adds later show on reload.
    // The table sits at x `newX`, half the frame wide.
    static std::shared_ptr<ClassListView> initWithFrame(platform::Rect frame, platform::Value items, double newX);
    explicit ClassListView(platform::Rect frame);
    ~ClassListView() override;

    const platform::Value& items() const { return items_; }
    double cellHeight() const { return cellHeight_; }
    double headHeight() const { return headHeight_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    std::shared_ptr<ClassListViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ClassListViewDelegate> d) { delegate_ = std::move(d); }

    // NO: shown at full alpha, the table drops into place over 0.2 s (ease-out);
    // YES: fades out over 0.2 s (ease-in) and hides; the table keeps its place.
    void setHidden(bool hidden);
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView&,
                                                                       platform::ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    std::optional<double> heightForHeaderInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::View> viewForHeaderInSection(platform::ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;

    const char* className() const override { return "ClassListView"; }

private:
    void build(double newX);

    platform::Value items_;
    double cellHeight_ = 44;
    double headHeight_ = 0.5;
    std::shared_ptr<platform::ui::View> headerView_;
    std::weak_ptr<ClassListViewDelegate> delegate_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    PopupFade fade_;
};

}  // namespace ui
