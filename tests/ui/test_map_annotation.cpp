// Map annotations: the point's fields and the pin that passes touches to its
// callout's inner views.

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Label.h"
#include "tests/support/ScreenFixture.h"
#include "ui/MyMKAnnotation.h"
#include "ui/MyMKAnnotationView.h"

using namespace platform::ui;
using ui::LocationCoordinate2D;
using ui::MyMKAnnotation;
using ui::MyMKAnnotationView;

namespace {

TEST(MyMKAnnotationTest, KeepsWhatItWasGivenAndMoves) {
    MyMKAnnotation a({30.657, 104.066}, "天府广场", "成都市青羊区", 7);
    EXPECT_EQ(a.coordinate(), (LocationCoordinate2D{30.657, 104.066}));
    EXPECT_EQ(a.title(), "天府广场");
    EXPECT_EQ(a.subtitle(), "成都市青羊区");
    EXPECT_EQ(a.index(), 7);
    a.setCoordinate({39.908, 116.397});
    EXPECT_EQ(a.coordinate(), (LocationCoordinate2D{39.908, 116.397}));
}

class MapAnnotationViewTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        auto annotation =
            std::make_shared<MyMKAnnotation>(LocationCoordinate2D{30.657, 104.066}, "天府广场", "成都市青羊区", 0);
        pin = std::make_shared<MyMKAnnotationView>(annotation, "pin");
        pin->setFrame({144, 300, MyMKAnnotationView::kWidth, MyMKAnnotationView::kHeight});
        pin->setCanShowCallout(true);
        add(pin);
    }
    std::shared_ptr<MyMKAnnotationView> pin;
};

TEST_F(MapAnnotationViewTest, ATouchOnThePinIsThePinsOwn) {
    EXPECT_EQ(pin->hitTest({16, 20}, nullptr), pin);
    pin->setSelected(true);
    EXPECT_EQ(pin->hitTest({16, 20}, nullptr), pin);
}

TEST_F(MapAnnotationViewTest, ATouchInTheCalloutFindsItsLastCoveringInnerView) {
    pin->setSelected(true);
    auto callout = pin->calloutView();
    ASSERT_NE(callout, nullptr);
    const Rect c = callout->frame();
    ASSERT_LT(c.origin.y + c.size.height, 0);  // above the pin's bounds
    // Inner views are measured from the callout's own origin: the title is 20
    // high and the subtitle 16, so near the origin both cover the point and the
    // later one (the subtitle) wins; 18 points down only the title covers it.
    EXPECT_EQ(pin->hitTest({c.origin.x + 2, c.origin.y + 2}, nullptr), callout->subtitleLabel());
    EXPECT_EQ(pin->hitTest({c.origin.x + 30, c.origin.y + 18}, nullptr), callout->titleLabel());

    // A view added last wins where its size reaches, wherever it lies in the bubble.
    auto badge = View::create({c.size.width - 10, 30, 4, 4});
    callout->addSubview(badge);
    EXPECT_EQ(pin->hitTest({c.origin.x + 2, c.origin.y + 2}, nullptr), badge);
    // Inside the bubble but beyond every inner view's size.
    EXPECT_EQ(pin->hitTest({c.origin.x + c.size.width - 2, c.origin.y + c.size.height - 2}, nullptr), nullptr);
}

TEST_F(MapAnnotationViewTest, ATouchElsewhereFindsNothing) {
    EXPECT_EQ(pin->hitTest({16, -30}, nullptr), nullptr);  // no callout shown
    pin->setSelected(true);
    EXPECT_EQ(pin->hitTest({200, 200}, nullptr), nullptr);
    // A plain view lying where a callout would is not a callout.
    pin->setSelected(false);
    auto impostor = View::create({-40, -52, 112, 48});
    impostor->addSubview(View::create({0, 0, 112, 48}));
    pin->addSubview(impostor);
    EXPECT_EQ(pin->hitTest({-30, -40}, nullptr), nullptr);
}

TEST_F(MapAnnotationViewTest, NoCalloutWithoutPermission) {
    pin->setCanShowCallout(false);
    pin->setSelected(true);
    EXPECT_EQ(pin->calloutView(), nullptr);
    EXPECT_TRUE(pin->isSelected());
}

}  // namespace
