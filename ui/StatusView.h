#pragma once
// A titled pop-up list of records, each shown by its `Name` with the optional icon
// named by `Icon`. A choice is reported with the record and the view's tag, then
// the view fades out; a touch on the dimmed background fades it out too. Visible
// from creation. Call setHidden on a StatusView (not through a plain View
// reference) to get the fade.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Font.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"
#include "ui/PopupFade.h"

namespace platform::ui {
class Button;
}

namespace ui {

class StatusViewDelegate {
public:
    virtual ~StatusViewDelegate() = default;
    virtual void didSelStatusCallback(const platform::Value& /*record*/, std::int64_t /*tag*/) {}
};

class StatusView : public platform::ui::View,
                   public platform::ui::TableViewDataSource,
                   public platform::ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 44;
    static constexpr double kMaxPanelHeight = 308;
    static constexpr std::size_t kMaxRowsWithoutScrolling = 6;
    static constexpr double kFadeOutDuration = 0.3;
    static constexpr const char* kCellIdentifier = "StatusCell";

    // `items` is held, not copied.
    static std::shared_ptr<StatusView> initWithFrame(platform::Rect frame, const std::string& title,
                                                     platform::Value items);
    explicit StatusView(platform::Rect frame);
    ~StatusView() override;

    const platform::Value& items() const { return items_; }
    std::shared_ptr<StatusViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<StatusViewDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::Button>& titleButton() const { return titleButton_; }

    // NO: shown at once; YES: fades out over 0.3 s (ease-in), then hides.
    void setHidden(bool hidden);
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

    // A reused cell whose record names no icon shows none.
    std::shared_ptr<platform::ui::TableViewCell> createCell(
        platform::ui::TableView& table, const std::string& identifier, const std::string& text,
        platform::ui::TextAlignment textAlignment, platform::ui::Color backColor, platform::ui::Color textColor,
        const platform::ui::Font& textFont, const platform::Value& iconName);

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView&,
                                                                       platform::ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;

    const char* className() const override { return "StatusView"; }

private:
    void build(const std::string& title);

    platform::Value items_;
    std::weak_ptr<StatusViewDelegate> delegate_;
    std::shared_ptr<platform::ui::View> contentView_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::Button> titleButton_;
    PopupFade fade_;
};

}  // namespace ui
