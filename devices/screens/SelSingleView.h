#pragma once
// The preset picker: a dimmed layer over its host with a centred panel holding a
// wheel of the presets 1 to 256 and the button "调用快球预置点", which hands the
// chosen number to the delegate; a touch beside the panel hands it nothing. The
// view neither moves the camera nor hides itself: that is the host's task.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/PickerView.h"
#include "platform/ui/View.h"

namespace platform::ui {
class Button;
}

namespace devices {

class SelSingleViewDelegate {
public:
    virtual ~SelSingleViewDelegate() = default;
    virtual void hideSelSingleViewCallback(std::optional<std::int64_t> preset) {}
};

class SelSingleView : public platform::ui::View,
                      public platform::ui::PickerViewDataSource,
                      public platform::ui::PickerViewDelegate {
public:
    static constexpr int kPresets = 256;
    static constexpr const char* kButtonTitle = "调用快球预置点";

    explicit SelSingleView(platform::Rect frame);
    static std::shared_ptr<SelSingleView> create(platform::Rect frame);

    // Held strongly, as the host hands itself over.
    void setDelegate(std::shared_ptr<SelSingleViewDelegate> d) { delegate_ = std::move(d); }
    std::int64_t selItem() const { return selItem_; }
    void setHidden(bool hidden);
    void actionCallPreset();

    const std::shared_ptr<platform::ui::View>& contentView() const { return content_; }
    const std::shared_ptr<platform::ui::PickerView>& pickerView() const { return picker_; }
    const std::shared_ptr<platform::ui::Button>& button() const { return button_; }

    int numberOfComponentsInPickerView(platform::ui::PickerView&) override { return 1; }
    int numberOfRowsInComponent(platform::ui::PickerView&, int) override { return kPresets; }
    std::optional<std::string> titleForRow(platform::ui::PickerView&, int row, int) override;
    void didSelectRow(platform::ui::PickerView&, int row, int) override { selItem_ = row + 1; }

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    const char* className() const override { return "SelSingleView"; }

private:
    void build();

    std::int64_t selItem_ = 1;
    std::shared_ptr<SelSingleViewDelegate> delegate_;
    std::shared_ptr<platform::ui::View> content_;
    std::shared_ptr<platform::ui::PickerView> picker_;
    std::shared_ptr<platform::ui::Button> button_;
};

}  // namespace devices
