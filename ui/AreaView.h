#pragma once
// An overlay panel around a three-wheel AreaPicker. It remembers the last chosen
// area for the whole process (shared by every AreaView) and reports it as one
// text "province city district" to its delegate on every change, and once while
// it is built. Visible from creation; a touch beside the wheels fades it out.
// Call setHidden on an AreaView (not through a plain View reference).

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"
#include "ui/AreaPicker.h"
#include "ui/PopupFade.h"

namespace ui {

class AreaViewDelegate {
public:
    virtual ~AreaViewDelegate() = default;
    virtual void updateAreaCallback(const std::string& /*area*/) {}
};

class AreaView : public platform::ui::View, public AreaPickerDelegate {
public:
    static constexpr double kPanelHeight = 216;
    static constexpr double kFadeOutDuration = 0.3;
    static constexpr const char* kInitialProvince = "四川省";

    // The delegate hears the remembered area before this returns.
    static std::shared_ptr<AreaView> initWithFrame(platform::Rect frame, std::weak_ptr<AreaViewDelegate> delegate);
    explicit AreaView(platform::Rect frame);
    ~AreaView() override;

    const std::shared_ptr<AreaPicker>& areaPicker() const { return areaPicker_; }
    const std::shared_ptr<platform::ui::View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<platform::ui::View> v) { contentView_ = std::move(v); }
    std::shared_ptr<AreaViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AreaViewDelegate> d) { delegate_ = std::move(d); }

    // NO: shown at once and the area reported; YES: fades out over 0.3 s (ease-in).
    void setHidden(bool hidden);
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

    // Turns the wheels to the remembered area (the province by its first two
    // characters).
    void resetCurArea();
    void areaSelectedCallback(const platform::Value& values) override;
    // Reports "%@ %@ %@" of the remembered province, city and district.
    void updateArea();

    // The process-wide remembered area.
    static std::string curProvince();
    static std::string curCity();
    static std::string curDistrict();
    // Puts the remembered area back to its start ("四川省", "", ""), for tests.
    static void resetRememberedArea();

    const char* className() const override { return "AreaView"; }

private:
    void build();

    std::shared_ptr<AreaPicker> areaPicker_;
    std::shared_ptr<platform::ui::View> contentView_;
    std::weak_ptr<AreaViewDelegate> delegate_;
    PopupFade fade_;
};

}  // namespace ui
