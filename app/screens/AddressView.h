#pragma once
// The contacts tree of the signed-in user: the classes (groups) from
// "GetContacts", each expandable to its members. One view serves four purposes
// by its view type: 0 browse (a tap opens the user info page; also any value not
// listed), 1 class transfer (pick a pupil), 2 move class (pick the new class), 3
// select user (posts "didSelectedUserCallback" and goes back).
//
// Rows and look-ups both key groups by UserGroupID; in types 1 and 2 only groups
// with a non-zero UserGroupID are listed.

#include <cstdint>
#include <memory>

#include "core/SharedManager.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace platform::ui {
class NavigationController;
}
namespace ui {
class ProgressHud;
}

namespace app {

// Posted in type 3 with the view as sender and the picked user record as user info.
inline constexpr const char* didSelectedUserCallbackNotification = "didSelectedUserCallback";

class AddressViewDelegate {
public:
    virtual ~AddressViewDelegate() = default;
    virtual void didInitSucessedCallback() {}
    virtual void didSelectedMemGroupCallback(const platform::Value& group) {}
};

class AddressView : public platform::ui::View,
                    public platform::ui::TableViewDataSource,
                    public platform::ui::TableViewDelegate {
public:
    enum ViewType : int { Browse = 0, ClassTransfer = 1, MoveClass = 2, SelectUser = 3 };
    static constexpr double kRowHeight = 44;
    static constexpr double kRequestTimeout = 10;

    // The shared view, made on first ask and kept until sign-out; the move
    // screens host it in turn, so the loaded tree and the picked user carry over.
    static std::shared_ptr<AddressView> instance();
    // Forgets the shared view (sign-out does this).
    static void resetInstance();
    // A new view of its own (the message centre embeds one).
    static std::shared_ptr<AddressView> create(platform::Rect frame);
    // Registers the nibs of the two row cells.
    static void registerNibs();

    explicit AddressView(platform::Rect frame);
    ~AddressView() override;

    void setFrame(const platform::Rect& frame, int viewType,
                  const std::shared_ptr<platform::ui::NavigationController>& navigation);
    using platform::ui::View::setFrame;
    // Becoming visible reloads, or loads the contacts the first time.
    void setHiddenAndLoad(bool hidden);
    void getContacts();
    void getContacts(const std::shared_ptr<::ui::ProgressHud>& hud);
    void resetAddressView();
    void updateUserClass(std::int64_t classID);
    void deselect();
    void popViewControllerAnimated();

    // The record at a row: a group, or a user stamped with its group's
    // UserGroupID and Name. Absent past the end.
    platform::Value findItem(int row) const;
    static platform::Value findUserByUserID(std::int64_t userID);
    static platform::Value findUsersByClassID(std::int64_t classID);

    // ---- Table.
    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                       platform::ui::IndexPath ip) override;
    std::optional<double> heightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    void didSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath ip) override;

    // ---- State.
    std::shared_ptr<AddressViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AddressViewDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const platform::Value& groupList() const { return groupList_; }
    bool isInit() const { return bInit_; }
    int viewType() const { return viewType_; }
    const platform::Value& curUser() const { return curUser_; }
    void setCurUser(platform::Value u) { curUser_ = std::move(u); }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }

    const char* className() const override { return "AddressView"; }

private:
    void build();
    bool listsGroup(const platform::Value& group) const;
    std::shared_ptr<AddressView> self();

    std::weak_ptr<AddressViewDelegate> delegate_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    platform::Value groupList_;
    bool bInit_ = false;
    int viewType_ = Browse;
    platform::Value curUser_;
    SharedManager& sm_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    // Weak: the navigation stack hosts this view, so a strong hold would keep both alive.
    std::weak_ptr<platform::ui::NavigationController> navigation_;
};

}  // namespace app
