#pragma once
// Spinning wheels side by side, one per component. Each wheel shows its rows
// around the selected one, which sits in the middle between the selection lines;
// rows further away fade. A drag turns the wheel by whole rows and a tap on a row
// above or below brings it to the middle; when the wheel stops on another row the
// delegate hears didSelectRow (selectRow from code says nothing, as on the
// platform). Rows are titles (labels) or the delegate's views.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/View.h"

namespace platform::ui {

class PickerView;
class Label;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView&) = 0;
    virtual int numberOfRowsInComponent(PickerView&, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<double> widthForComponent(PickerView&, int /*component*/) { return std::nullopt; }
    virtual std::optional<double> rowHeightForComponent(PickerView&, int /*component*/) { return std::nullopt; }
    virtual std::optional<std::string> titleForRow(PickerView&, int /*row*/, int /*component*/) { return std::nullopt; }
    virtual std::optional<AttributedString> attributedTitleForRow(PickerView&, int /*row*/, int /*component*/) {
        return std::nullopt;
    }
    // A view for the row; `reusing` is a view this wheel showed before, if any.
    virtual std::shared_ptr<View> viewForRow(PickerView&, int /*row*/, int /*component*/,
                                             std::shared_ptr<View> /*reusing*/) {
        return nullptr;
    }
    virtual void didSelectRow(PickerView&, int /*row*/, int /*component*/) {}
};

class PickerView : public View {
public:
    static constexpr double kDefaultHeight = 216;
    static constexpr double kDefaultRowHeight = 32;
    static constexpr double kComponentSpacing = 5;

    // A zero frame takes the platform's size (320 x 216).
    explicit PickerView(Rect frame = {});
    ~PickerView() override;
    static std::shared_ptr<PickerView> create(Rect frame = {}) { return std::make_shared<PickerView>(frame); }

    std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<PickerViewDataSource> d);
    std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PickerViewDelegate> d);

    bool showsSelectionIndicator() const { return showsSelectionIndicator_; }
    void setShowsSelectionIndicator(bool s);

    int numberOfComponents() const;
    int numberOfRowsInComponent(int component) const;
    Size rowSizeForComponent(int component) const;
    void reloadAllComponents();
    void reloadComponent(int component);

    // Clamped to the rows there are; -1 for a wheel without rows.
    void selectRow(int row, int component, bool animated);
    int selectedRowInComponent(int component) const;
    // The view showing the row, when the row is on screen.
    std::shared_ptr<View> viewForRow(int row, int component) const;
    // Where the wheel stands (the component's frame).
    Rect rectForComponent(int component) const;

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    const char* className() const override { return "PickerView"; }

private:
    struct Wheel {
        int rows = 0;
        int selected = -1;
        int shown = -1;  // the row in the middle now (differs from selected while turning)
        std::shared_ptr<View> column;
        std::map<int, std::shared_ptr<View>> rowViews;
        std::vector<std::shared_ptr<View>> spare;
    };

    void load();
    void ensureLoaded() const;
    void layoutWheel(int component);
    double rowHeight(int component) const;
    std::vector<double> componentWidths() const;
    std::shared_ptr<View> makeRowView(int row, int component, std::shared_ptr<View> reusing);
    int componentAt(Point p) const;
    void finishTurn(bool notify);

    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    bool showsSelectionIndicator_ = true;
    mutable bool loaded_ = false;
    std::vector<Wheel> wheels_;
    std::shared_ptr<View> indicator_;

    // The turn under way.
    TouchRef touch_;
    int turning_ = -1;
    double startY_ = 0;
    int startRow_ = 0;
    bool moved_ = false;
};

}  // namespace platform::ui
