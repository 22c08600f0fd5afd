#pragma once
// One row of the likers and statistics page: an icon and a text of any
// number of lines. The texts are built by contentForItem (the item's own
// counts, never the lengths of the lists).

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace ui {

class PraiseDetailTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PraiseDetailTableViewCell";
    static constexpr std::size_t kMaxNames = 100;

    explicit PraiseDetailTableViewCell(std::string reuseIdentifier = kReuseIdentifier);
    static std::shared_ptr<PraiseDetailTableViewCell> create() { return std::make_shared<PraiseDetailTableViewCell>(); }

    // Row 0 likers, 1 favourites, 2 shares, 3 views; any other row: empty.
    static platform::ui::AttributedString contentForItem(const platform::Value& item,
                                                         const platform::Value& favoriteUsers,
                                                         const platform::Value& praiseUsers, int index);
    // The text's height at (screen width - 50) plus 21, rounded up.
    static double cellHeightForItem(const platform::Value& item, const platform::Value& favoriteUsers,
                                    const platform::Value& praiseUsers, int index);
    void setItem(const platform::Value& item, const platform::Value& favoriteUsers, const platform::Value& praiseUsers,
                 int index);

    const std::shared_ptr<platform::ui::ImageView>& iconImageView() const { return iconImageView_; }
    const std::shared_ptr<platform::ui::Label>& contentLabel() const { return contentLabel_; }

private:
    std::shared_ptr<platform::ui::ImageView> iconImageView_;
    std::shared_ptr<platform::ui::Label> contentLabel_;
};

}  // namespace ui
