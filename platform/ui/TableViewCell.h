#pragma once
// One row of a table. The content view holds what the row shows; the style lays
// out the built-in image view and labels (made on first access): default (image,
// text), value1 (text left, grey detail right), value2 (small blue text in a left
// column, detail after it) and subtitle (text over a smaller detail). The accessory
// (or a custom accessory view) stands at the right; a separator line is drawn at
// the bottom, inset per separatorInset. Selection and highlight show the selected
// background unless the selection style is none.
//
// Cells are reused by the table: prepareForReuse runs when a cell leaves the reuse
// pool for a new row.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace platform::ui {

class Label;
class ImageView;
class Button;
class TableView;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

class TableViewCell : public View {
public:
    static constexpr double kDefaultHeight = 44;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});
    ~TableViewCell() override;
    static std::shared_ptr<TableViewCell> create(TableViewCellStyle style = TableViewCellStyle::Default,
                                                 std::string reuseIdentifier = {}) {
        return std::make_shared<TableViewCell>(style, std::move(reuseIdentifier));
    }

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    // What the row shows.
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    std::shared_ptr<Label> textLabel();
    // None for the default style, as on the platform.
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();
    // Without creating them.
    const std::shared_ptr<Label>& existingTextLabel() const { return textLabel_; }
    const std::shared_ptr<Label>& existingDetailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& existingImageView() const { return imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType t);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    // Stands in place of the accessory type's picture.
    void setAccessoryView(std::shared_ptr<View> v);

    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    // A grey view by default (made on first need).
    std::shared_ptr<View> selectedBackgroundView();
    void setSelectedBackgroundView(std::shared_ptr<View> v);

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s);
    bool isSelected() const { return selected_; }
    void setSelected(bool s) { setSelected(s, false); }
    virtual void setSelected(bool s, bool animated);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { setHighlighted(h, false); }
    virtual void setHighlighted(bool h, bool animated);

    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets e);
    EdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(EdgeInsets e);
    // Levels of indentation, each indentationWidth points.
    int indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int l);
    double indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(double w);

    // Editing: the table sets these.
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool e, bool animated);
    bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
    const std::shared_ptr<Button>& deleteConfirmationButton() const { return deleteButton_; }

    // Runs when the table takes the cell from the reuse pool; the default ends any
    // editing look and clears selection and highlight.
    virtual void prepareForReuse();
    // Runs once after an interface-file builder made the cell.
    virtual void awakeFromNib() {}

    void layoutSubviews() override;
    const char* className() const override { return "TableViewCell"; }

protected:
    // The rectangle the content view takes (accessory and editing shifts applied).
    Rect contentRect() const;

private:
    friend class TableView;

    void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }
    void setSeparatorLook(TableViewCellSeparatorStyle style, Color color, std::optional<EdgeInsets> tableInset);
    void showDeleteConfirmation(const std::string& title, std::function<void()> onDelete);
    void hideDeleteConfirmation();
    void updateSelectionLook();
    std::shared_ptr<View> currentAccessory();
    void layoutStyle(const Rect& content);

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> builtInAccessory_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    std::shared_ptr<View> separator_;
    std::shared_ptr<Button> deleteButton_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    bool separatorInsetSet_ = false;
    EdgeInsets layoutMargins_{8, 15, 8, 15};
    int indentationLevel_ = 0;
    double indentationWidth_ = 10;
};

}  // namespace platform::ui
