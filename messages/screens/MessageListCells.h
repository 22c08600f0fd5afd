#pragma once
// The rows of the message centre's lists: a post, a notice or the private entry
// (MessageTitleTableViewCell) and one class (ClassTableViewCell). Views only:
// the lists fill them every time a row is shown, and a reused cell shows
// exactly what its last filler set. The filler also sets the cell's two layout
// spacings: the favourite mark's leading space (28 beside the like mark, 4
// without it) and the hot mark's distance to the trailing margin (20 beside the
// red point, 0 without it). A cell is laid out as soon as it is made (the hot
// mark hidden), so a filler finds the head at its size before the table lays
// it out.

#include <memory>

#include "platform/ui/TableViewCell.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace messages {

class MessageTitleTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "MessageTitleTableViewCell";
    static constexpr double kHeight = 66;
    MessageTitleTableViewCell();

    const std::shared_ptr<platform::ui::ImageView>& headImageView() const { return headImageView_; }
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& iconImageView() const { return iconImageView_; }
    const std::shared_ptr<platform::ui::ImageView>& hotImageView() const { return hotImageView_; }
    const std::shared_ptr<platform::ui::ImageView>& redPointImageView() const { return redPointImageView_; }
    const std::shared_ptr<platform::ui::Label>& displayNameLabel() const { return displayNameLabel_; }
    const std::shared_ptr<platform::ui::Label>& creationDateLabel() const { return creationDateLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& praiseImageView() const { return praiseImageView_; }
    const std::shared_ptr<platform::ui::ImageView>& favoriteImageView() const { return favoriteImageView_; }

    double favoriteImageViewLeading() const { return favoriteLeading_; }
    void setFavoriteImageViewLeading(double c);
    double hotImageViewTrailingMargin() const { return hotTrailing_; }
    void setHotImageViewTrailingMargin(double c);

    void layoutSubviews() override;
    const char* className() const override { return "MessageTitleTableViewCell"; }

private:
    void placeParts();

    std::shared_ptr<platform::ui::ImageView> headImageView_, iconImageView_, hotImageView_, redPointImageView_,
        praiseImageView_, favoriteImageView_;
    std::shared_ptr<platform::ui::Label> titleLabel_, displayNameLabel_, creationDateLabel_;
    double favoriteLeading_ = 28, hotTrailing_ = 20;
};

class ClassTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "ClassTableViewCell";
    static constexpr double kHeight = 66;
    ClassTableViewCell();

    const std::shared_ptr<platform::ui::ImageView>& headImageView() const { return headImageView_; }
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& iconImageView() const { return iconImageView_; }
    const std::shared_ptr<platform::ui::ImageView>& redPointImageView() const { return redPointImageView_; }
    const std::shared_ptr<platform::ui::Label>& messageCountLabel() const { return messageCountLabel_; }
    const std::shared_ptr<platform::ui::Label>& userGroupNameLabel() const { return userGroupNameLabel_; }
    const std::shared_ptr<platform::ui::Label>& creationDateLabel() const { return creationDateLabel_; }

    void layoutSubviews() override;
    const char* className() const override { return "ClassTableViewCell"; }

private:
    void placeParts();

    std::shared_ptr<platform::ui::ImageView> headImageView_, iconImageView_, redPointImageView_;
    std::shared_ptr<platform::ui::Label> titleLabel_, messageCountLabel_, userGroupNameLabel_, creationDateLabel_;
};

}  // namespace messages
