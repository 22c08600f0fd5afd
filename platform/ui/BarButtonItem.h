#pragma once
// A button on a navigation bar or a toolbar: a title, an image, a custom view or a
// space (fixed width or flexible). A tap calls `action` with the item (the
// platform's target-action; capture the screen weakly). The item makes its
// button view on demand; the bar places it and gives it the bar's tint.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/BarItem.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Button;

enum class BarButtonItemStyle { Plain, Bordered, Done };

enum class BarButtonSystemItem { Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Refresh, Trash };

class BarButtonItem : public BarItem, public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem& item)>;

    BarButtonItem() = default;
    ~BarButtonItem() override;
    static std::shared_ptr<BarButtonItem> withTitle(std::string title,
                                                    BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                                    Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(media::Image image,
                                                    BarButtonItemStyle style = BarButtonItemStyle::Plain,
                                                    Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(ViewRef view);
    // Done "完成", Cancel "取消", Edit "编辑", Save "保存", Add "+", Refresh "刷新",
    // Trash "删除", and the two spaces.
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);
    static std::shared_ptr<BarButtonItem> flexibleSpace();

    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle s);
    // A fixed space's width, or a button's width when above 0.
    double width() const { return width_; }
    void setWidth(double w);
    const ViewRef& customView() const { return customView_; }
    void setCustomView(ViewRef v);
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    bool isFixedSpace() const { return systemItem_ == BarButtonSystemItem::FixedSpace; }
    bool isFlexibleSpace() const { return systemItem_ == BarButtonSystemItem::FlexibleSpace; }
    bool isSpace() const { return isFixedSpace() || isFlexibleSpace(); }
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> c);

    Action action;
    // Calls the action when the item is enabled.
    void sendAction();

    // The view a bar shows: the custom view, or the item's button (made on first
    // use); nullptr for spaces.
    ViewRef view();
    // The button (nullptr for custom views and spaces).
    std::shared_ptr<Button> button();
    // Restyles the button for a bar with that tint and title attributes; the bar
    // calls it before placing the view.
    void updateLook(const Color& barTint, const std::optional<TextAttributes>& barAttributes = {});
    // The view's size on a bar of that height.
    Size preferredSize(double barHeight);

private:
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    double width_ = 0;
    ViewRef customView_;
    std::optional<BarButtonSystemItem> systemItem_;
    std::optional<Color> tintColor_;
    std::shared_ptr<Button> button_;
};

using BarButtonItemRef = std::shared_ptr<BarButtonItem>;

}  // namespace platform::ui
