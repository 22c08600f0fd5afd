// The gesture image view under real fingers: pinches snap to the enlarged or
// normal size, rotations and drags spring back home, taps toggle the info text.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/ui/TextView.h"
#include "tests/support/ScreenFixture.h"
#include "ui/UIImageViewEx.h"

using platform::Point;
using platform::Rect;
using ui::UIImageViewEx;

namespace {

// The fixture puts a 200x150 image at (60, 100) inside a 320x568 parent and prepares it for
// gestures. The driver settles so layout is finished before each test.
class GestureImageViewTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        parent = add(platform::ui::View::create({0, 0, 320, 568}));
        image = UIImageViewEx::create({60, 100, 200, 150});
        parent->addSubview(image);
        // This takes the parent and fixes the enlarged scale and home point that the first test
        // checks.
        image->setScaleAndRotation(parent);
        driver->settle();
    }
    void wait(double seconds) {
        // Time moves in 0.05 s steps so recognisers and animations see intermediate frames rather
        // than one jump.
        for (double t = 0; t < seconds; t += 0.05) driver->advance(0.05);
    }
    // The scale is read from the transform as sqrt(a² + b²), which stays the same however the view
    // is rotated.
    double scale() const { return std::hypot(image->transform().a, image->transform().b); }
    void pinch(double from, double to) {
        // Gestures are centred on the image's middle: (60 + 200 / 2, 100 + 150 / 2) = (160, 175).
        platform::ui::pinch(*driver, {160, 175}, from, to);
        // A full second lets the snap animation finish before anything is checked.
        wait(1);
    }

    std::shared_ptr<platform::ui::View> parent;
    std::shared_ptr<UIImageViewEx> image;
};

TEST_F(GestureImageViewTest, SetUpTakesHomeAndEnlargedScale) {
    // The home point is the original frame origin.
    EXPECT_DOUBLE_EQ(image->imageScale(), 1.6);
    EXPECT_EQ(image->imagePoint(), Point(60, 100));
    EXPECT_TRUE(image->isPanEnable() && image->isPinchEnable() && image->isRotateEnable() && image->isTap());
    // There are four recognisers, in the order rotation, pan, pinch, tap.
    ASSERT_EQ(image->gestureRecognizers().size(), 4u);
    EXPECT_STREQ(image->gestureRecognizers()[0]->className(), "RotationGestureRecognizer");
    EXPECT_STREQ(image->gestureRecognizers()[1]->className(), "PanGestureRecognizer");
    EXPECT_STREQ(image->gestureRecognizers()[2]->className(), "PinchGestureRecognizer");
    EXPECT_STREQ(image->gestureRecognizers()[3]->className(), "TapGestureRecognizer");
}

TEST_F(GestureImageViewTest, PinchesSnapBetweenNormalAndEnlarged) {
    struct Step {
        const char* name;
        double from, to;
        double scale;
        int state;
    };
    // The steps run in turn on one view, so each starts from the state the previous step left.
    // 100→150 is a 1.5 ratio and 100→80 a 0.8 ratio.
    const Step steps[] = {
        {"pinch in to 1.5 from normal: enlarged, not 1.5", 100, 150, 1.6, UIImageViewEx::ImageStateEnlarged},
        {"pinch in while enlarged: undone", 100, 150, 1.6, UIImageViewEx::ImageStateEnlarged},
        {"pinch out to 0.8 while enlarged: normal", 100, 80, 1.0, UIImageViewEx::ImageStateNormal},
        {"pinch out while normal: undone", 100, 80, 1.0, UIImageViewEx::ImageStateNormal},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        pinch(s.from, s.to);
        EXPECT_NEAR(scale(), s.scale, 1e-6);
        EXPECT_EQ(image->imageState(), s.state);
        EXPECT_DOUBLE_EQ(image->imageSize(), 1.0);
        // The picture comes back to its home position.
        EXPECT_NEAR(image->center().x, 60 + image->frame().width() / 2, 1e-6);
        EXPECT_NEAR(image->center().y, 100 + image->frame().height() / 2, 1e-6);
    }
}

TEST_F(GestureImageViewTest, RotationSpringsBackUpright) {
    // A two-finger turn of π/6 (30°) about the image centre.
    platform::ui::rotate(*driver, {160, 175}, 60, M_PI / 6);
    // Released: the way back is animated over 0.35 s and the angle is forgotten.
    EXPECT_DOUBLE_EQ(image->imageRotation(), 0.0);
    bool animatedBack = false;
    // Finds the transform animation and requires its duration to equal kSpringDuration within
    // 1e-9.
    for (auto& a : image->animations())
        if (a->key == "transform") animatedBack = std::abs(a->duration - UIImageViewEx::kSpringDuration) < 1e-9;
    EXPECT_TRUE(animatedBack);
    wait(1);
    // After a second the transform has no rotation left (b 0, a 1), and the frame is the original
    // 200x150 at (60, 100).
    EXPECT_NEAR(image->transform().b, 0, 1e-9);
    EXPECT_NEAR(image->transform().a, 1, 1e-9);
    const Rect f = image->frame();
    EXPECT_NEAR(f.x(), 60, 1e-6);
    EXPECT_NEAR(f.y(), 100, 1e-6);
    EXPECT_NEAR(f.width(), 200, 1e-6);
    EXPECT_NEAR(f.height(), 150, 1e-6);
}

TEST_F(GestureImageViewTest, DragShowsShadowAndGlidesHome) {
    auto touch = driver->touchDown({160, 175});
    // Ten moves of 10 points, 0.02 s apart, carry the finger 100 points to the right.
    for (int i = 1; i <= 10; ++i) {
        driver->advance(0.02);
        driver->touchMove(touch, {160 + 10.0 * i, 175});
    }
    // The expected centre is 250, within 11 points.
    EXPECT_NEAR(image->center().x, 160 + 100 - 10, 11);  // follows the finger (less the start slop)
    EXPECT_DOUBLE_EQ(image->shadowOpacity(), 0.5);
    EXPECT_EQ(image->shadowOffset(), platform::Size(3, 3));
    driver->touchUp(touch);
    // On release the shadow goes to full opacity and white.
    EXPECT_DOUBLE_EQ(image->shadowOpacity(), 1.0);
    EXPECT_EQ(image->shadowColor(), platform::ui::Color::white());
    bool glides = false;
    // The centre animation must use kGlideDuration with an ease-out curve.
    for (auto& a : image->animations())
        if (a->key == "center")
            glides = std::abs(a->duration - UIImageViewEx::kGlideDuration) < 1e-9 &&
                     a->curve == platform::ui::AnimationCurve::EaseOut;
    EXPECT_TRUE(glides);
    // Right after release the centre already reads home, while the glide is still listed among the
    // animations.
    EXPECT_EQ(image->center(), Point(160, 175));
}

TEST_F(GestureImageViewTest, TapTogglesTheInfoTextOnlyWhenAllowed) {
    driver->tap({160, 175});
    wait(1);
    EXPECT_FALSE(image->infoTextView());  // no info text: nothing happens

    image->setInfoText("2014-05-13 拍摄");
    ASSERT_TRUE(image->infoTextView());
    EXPECT_TRUE(image->infoTextView()->isHidden());
    // The info text starts hidden, with zero width and a height of 30.
    EXPECT_EQ(image->infoTextView()->frame(), Rect(0, 0, 0, 30));

    image->setIsTap(false);
    driver->tap({160, 175});
    wait(1);
    // With taps disabled, the tap leaves the text hidden.
    EXPECT_TRUE(image->infoTextView()->isHidden());

    image->setIsTap(true);
    driver->tap({160, 175});
    wait(1);
    EXPECT_FALSE(image->infoTextView()->isHidden());
    // When shown, the width grows to 120. The next tap hides it and shrinks it back to 0.
    EXPECT_EQ(image->infoTextView()->frame(), Rect(0, 0, 120, 30));
    driver->tap({160, 175});
    wait(1);
    EXPECT_TRUE(image->infoTextView()->isHidden());
    EXPECT_EQ(image->infoTextView()->frame(), Rect(0, 0, 0, 30));
}

TEST_F(GestureImageViewTest, ResetFillsTheParentUpright) {
    // Pinch first so that reset has an enlarged transform to undo.
    pinch(100, 150);
    image->reset();
    EXPECT_TRUE(image->transform().isIdentity());
    // reset makes the frame the parent's whole bounds and moves the home point to the origin.
    EXPECT_EQ(image->frame(), Rect(0, 0, 320, 568));
    EXPECT_EQ(image->imagePoint(), Point(0, 0));
}

TEST(GestureImageView, ViewOfNoWidthKeepsAFiniteScale) {
    auto parent = platform::ui::View::create({0, 0, 320, 568});
    auto image = UIImageViewEx::create({10, 10, 0, 0});
    parent->addSubview(image);
    image->setScaleAndRotation(parent);
    // A zero-size frame must still give the finite scale 1.0.
    EXPECT_DOUBLE_EQ(image->imageScale(), 1.0);
}

}  // namespace
