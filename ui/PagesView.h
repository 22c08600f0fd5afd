#pragma once
// A page chooser that slides up from the bottom: a bar with arrows to the first and
// the last page over a list of rows "第%d页", the current page highlighted. A
// choice (arrow or row) is reported as a page number counted from 1 and hides the
// view at once; a touch on the dimmed background hides it at once as well.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "ui/PopupFade.h"

namespace platform::ui {
class Button;
}

namespace ui {

class FlatButton;

class PagesViewDelegate {
public:
    virtual ~PagesViewDelegate() = default;
    virtual void didSelPageIndexCallback(std::int64_t /*page*/) {}
};

class PagesView : public platform::ui::View,
                  public platform::ui::TableViewDataSource,
                  public platform::ui::TableViewDelegate {
public:
    static constexpr double kPanelHeight = 192;
    static constexpr double kListTop = 48;
    static constexpr double kRowHeight = 36;
    static constexpr double kSlideDuration = 0.2;
    static constexpr double kFadeOutDuration = 0.3;
    static constexpr const char* kCellIdentifier = "PagesCell";
    static platform::ui::Color highlightColor(double alpha) { return platform::ui::Color::rgb255(6, 193, 174, alpha); }

    // Visible from the start, with no pages.
    static std::shared_ptr<PagesView> initWithFrame(platform::Rect frame);
    explicit PagesView(platform::Rect frame);
    ~PagesView() override;

    std::int64_t pageCount() const { return pageCount_; }
    std::int64_t curPageIndex() const { return curPageIndex_; }
    std::shared_ptr<PagesViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PagesViewDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<FlatButton>& bar() const { return bar_; }

    // NO: stores the pages, reloads and slides the panel up (0.2 s, ease-out);
    // YES: fades out over 0.3 s (ease-in), then hides.
    void setHidden(bool hidden, std::int64_t pageCount, std::int64_t curPageIndex);
    // The plain flag, at once.
    void setHidden(bool hidden) { View::setHidden(hidden); }
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

    std::shared_ptr<platform::ui::Button> createBtn(platform::ui::View& bar, int tag, const std::string& imageName,
                                                    double newX);
    // Tag 0: page 1; any other tag: the last page.
    void actionSwitchPages(const platform::ui::View& button);
    // Reports the page, then hides at once.
    void switchPage(std::int64_t page);

    std::shared_ptr<platform::ui::TableViewCell> createCell(platform::ui::TableView& table,
                                                            const std::string& identifier, const std::string& text,
                                                            platform::ui::Color bgColor);

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView&,
                                                                       platform::ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override;
    void willDisplayCell(platform::ui::TableView&, platform::ui::TableViewCell& cell, platform::ui::IndexPath) override;
    void didSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;

    const char* className() const override { return "PagesView"; }

private:
    void build();

    std::int64_t pageCount_ = 0;
    std::int64_t curPageIndex_ = 0;
    std::weak_ptr<PagesViewDelegate> delegate_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::View> contentView_;
    std::shared_ptr<FlatButton> bar_;
    PopupFade fade_;
};

}  // namespace ui
