#pragma once
// Loads the device list for the device wall and reports the outcome to its
// delegate: the same request and records as the camera page, a load state
// (0 idle, 1 loading, 2 loaded, 3 failed), the devices it offers for a
// selection (`items`), and the device list of one branch. Its table shows no
// rows. A pending request keeps the view alive until it has answered.

#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

namespace app {
class SharedManager;
}
namespace platform::ui {
class NavigationController;
}
namespace ui {
class ProgressHud;
}

namespace devices {

class DeviceListViewDelegate {
public:
    virtual ~DeviceListViewDelegate() = default;
    // 0 when the list is loaded, else the reply's ResultCode, or 1 when the request failed.
    virtual void didGetDeviceListCallback(std::int64_t result) {}
};

class DeviceListView : public platform::ui::View,
                       public platform::ui::TableViewDataSource,
                       public platform::ui::TableViewDelegate {
public:
    enum LoadState { Idle = 0, Loading = 1, Loaded = 2, Failed = 3 };
    static constexpr double kTimeout = 5;

    // No table and no overlay of its own.
    explicit DeviceListView(app::SharedManager& sm);
    static std::shared_ptr<DeviceListView> create();
    // A table filling the view and an overlay of its own.
    static std::shared_ptr<DeviceListView> create(platform::Rect frame, app::SharedManager& sm);

    void setDelegate(std::weak_ptr<DeviceListViewDelegate> d) { delegate_ = std::move(d); }
    // True when the list is loaded already.
    bool getDeviceList(const std::shared_ptr<ui::ProgressHud>& hud);
    void doGetDeviceList(const std::shared_ptr<ui::ProgressHud>& hud);
    void initSelectItems();
    void setHidden(bool hidden, const platform::Value& selItems, const platform::Value& item,
                   std::weak_ptr<platform::ui::NavigationController> navigation);
    void getManagetDeviceList();

    int loingStatus() const { return state_; }
    const platform::Value& items() const { return items_; }
    bool bDevInit() const { return devInit_; }
    const std::shared_ptr<platform::ui::TableView>& tableView() const { return table_; }
    const std::shared_ptr<ui::ProgressHud>& hud() const { return hud_; }
    std::uint64_t requestsSent() const { return requests_; }

    int numberOfRowsInSection(platform::ui::TableView&, int) override { return 0; }
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView&,
                                                                       platform::ui::IndexPath) override {
        return nullptr;
    }
    const char* className() const override { return "DeviceListView"; }

private:
    app::SharedManager& sm_;
    std::shared_ptr<ui::ProgressHud> hud_;
    std::shared_ptr<platform::ui::TableView> table_;
    int state_ = Idle;
    platform::Value item_;
    platform::Value selItems_;
    std::weak_ptr<platform::ui::NavigationController> navigation_;
    platform::Value items_;
    bool devInit_ = false;
    std::uint64_t requests_ = 0;
    std::weak_ptr<DeviceListViewDelegate> delegate_;
};

}  // namespace devices
