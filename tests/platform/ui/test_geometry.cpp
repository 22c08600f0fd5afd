/*
 * Checks the UI geometry and colour value types against worked numbers. Rectangle intersection and
 * union run as a table of RectCase values through one parameterized test, each case named by
 * PrintTo and the instantiation's name lambda. The other tests cover containment, insets,
 * rounding, transform order and inversion, content-mode placement and colour constructors.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

using namespace platform::ui;

namespace {

// Compares each component within 1e-9 rather than using exact equality, printing both rects on a
// mismatch.
void expectRectNear(const Rect& a, const Rect& b) {
    EXPECT_NEAR(a.origin.x, b.origin.x, 1e-9) << a << " vs " << b;
    EXPECT_NEAR(a.origin.y, b.origin.y, 1e-9) << a << " vs " << b;
    EXPECT_NEAR(a.size.width, b.size.width, 1e-9) << a << " vs " << b;
    EXPECT_NEAR(a.size.height, b.size.height, 1e-9) << a << " vs " << b;
}

struct RectCase {
    const char* name;
    Rect a, b;
    Rect intersection;  // null when they do not meet
    Rect unionRect;
};

// Lets gtest print a case by its name alone in failure messages.
void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class RectOps : public testing::TestWithParam<RectCase> {};

// A null expected intersection needs both a null result and intersects() false; otherwise
// intersects() must report a meeting, even for a zero-width overlap.
TEST_P(RectOps, IntersectionAndUnionOfStandardizedRects) {
    const auto& c = GetParam();
    Rect i = c.a.intersection(c.b);
    if (c.intersection.isNull()) {
        EXPECT_TRUE(i.isNull()) << i;
        EXPECT_FALSE(c.a.intersects(c.b));
    } else {
        expectRectNear(i, c.intersection);
        EXPECT_TRUE(c.a.intersects(c.b));
    }
    expectRectNear(c.a.unionWith(c.b), c.unionRect);
}

// Touching edges expect a zero-width line, not null. {10,10,-10,-10} standardizes to {0,0,10,10},
// so it must match Overlap. The null rect meets nothing and leaves the other rect unchanged in a
// union.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectOps,
    testing::Values(
        RectCase{"Overlap", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        RectCase{"Apart", {0, 0, 10, 10}, {20, 0, 5, 5}, Rect::null(), {0, 0, 25, 10}},
        RectCase{"TouchingEdgesMeetInALine", {0, 0, 10, 10}, {10, 0, 5, 10}, {10, 0, 0, 10}, {0, 0, 15, 10}},
        RectCase{"NegativeSizeIsStandardized", {10, 10, -10, -10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        RectCase{"NullIsUnionIdentity", Rect::null(), {1, 2, 3, 4}, Rect::null(), {1, 2, 3, 4}}),
    [](const testing::TestParamInfo<RectCase>& i) { return i.param.name; });

// Max edges are exclusive, so x = 110 lies outside. EdgeInsets(1, 2, 3, 4) shifts x by 2 and y by
// 1, giving width 100 − 2 − 4 = 94 and height 50 − 1 − 3 = 46. integral() floors the origin and
// rounds far edges 1.5 and 1.2 up to 2.
TEST(Rect, ContainsInsetAndEdges) {
    Rect r{10, 20, 100, 50};
    EXPECT_TRUE(r.contains(Point{10, 20}));    // min edges inside
    EXPECT_FALSE(r.contains(Point{110, 40}));  // max edges outside
    EXPECT_FALSE(r.contains(Point{50, 70}));
    EXPECT_TRUE(r.contains(Rect{20, 30, 10, 10}));
    EXPECT_FALSE(r.contains(Rect{100, 30, 20, 10}));
    EXPECT_DOUBLE_EQ(r.maxX(), 110);
    EXPECT_DOUBLE_EQ(r.midY(), 45);
    EXPECT_EQ(r.insetBy(10, 5), Rect(20, 25, 80, 40));
    EXPECT_EQ(r.insetBy(-10, -10), Rect(0, 10, 120, 70));
    EXPECT_TRUE(r.insetBy(60, 0).isNull());  // inset past the middle
    EXPECT_EQ(r.inset(EdgeInsets(1, 2, 3, 4)), Rect(12, 21, 94, 46));
    EXPECT_TRUE(Rect(0, 0, 0, 5).isEmpty());
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_EQ(Rect(0.5, 0.2, 1.0, 1.0).integral(), Rect(0, 0, 2, 2));
}

// Traced: u scales (1, 1) to (2, 2), then adds 10 to x, giving (12, 2). t adds 10 first, giving
// (22, 2). A singular transform inverts to itself.
TEST(AffineTransform, OperationsApplyBeforeTheReceiverAndInvert) {
    // translated() puts the translation first: scale(2) then translated(10, 0) maps x to 2(x+10).
    AffineTransform t = AffineTransform::makeScale(2, 2).translated(10, 0);
    EXPECT_EQ(t.apply(Point{1, 1}), Point(22, 2));
    // concat: this, then the argument.
    AffineTransform u = AffineTransform::makeScale(2, 2).concat(AffineTransform::makeTranslation(10, 0));
    EXPECT_EQ(u.apply(Point{1, 1}), Point(12, 2));
    Point p{3, -7};
    Point back = u.inverted().apply(u.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
    AffineTransform singular = AffineTransform::makeScale(0, 1);
    EXPECT_EQ(singular.inverted(), singular);

    // A quarter turn maps (x, y) to (−y, x), so the corners of {0,0,20,10} span x −10..0 and y
    // 0..20.
    AffineTransform quarter = AffineTransform::makeRotation(M_PI / 2);
    Point q = quarter.apply(Point{1, 0});
    EXPECT_NEAR(q.x, 0, 1e-12);
    EXPECT_NEAR(q.y, 1, 1e-12);
    // A rectangle maps to the box around its turned corners.
    expectRectNear(quarter.apply(Rect{0, 0, 20, 10}), Rect{-10, 0, 10, 20});
    EXPECT_TRUE(AffineTransform().isIdentity());
}

// For 20×20 content in 100×50 bounds, aspect fit scales by 2.5 to 50×50 at x 25. Aspect fill
// scales by 5 to 100×100 at y −25. Center offsets by (100 − 20)/2 = 40 and (50 − 20)/2 = 15.
TEST(ContentMode, PlacesContentAsTheModeSays) {
    Rect bounds{0, 0, 100, 50};
    Size content{20, 20};
    EXPECT_EQ(contentRect(ContentMode::ScaleToFill, content, bounds), bounds);
    EXPECT_EQ(contentRect(ContentMode::ScaleAspectFit, content, bounds), Rect(25, 0, 50, 50));
    EXPECT_EQ(contentRect(ContentMode::ScaleAspectFill, content, bounds), Rect(0, -25, 100, 100));
    EXPECT_EQ(contentRect(ContentMode::Center, content, bounds), Rect(40, 15, 20, 20));
    EXPECT_EQ(contentRect(ContentMode::BottomRight, content, bounds), Rect(80, 30, 20, 20));
}

// Each hex byte is divided by 255, so the green byte 0x80 becomes 128/255.
TEST(Color, NamedAndHexColours) {
    EXPECT_EQ(Color::fromRGB(0xff8000), Color(1, 128 / 255.0, 0, 1));
    EXPECT_EQ(Color::fromRGB(0x000000, 0.5).alpha, 0.5);
    EXPECT_EQ(Color::redColor().withAlpha(0.3), Color(1, 0, 0, 0.3));
    EXPECT_TRUE(Color::clear().isClear());
    EXPECT_TRUE(Color::rgb255(99, 96, 96).nearlyEquals(Color(0.388, 0.376, 0.376), 0.001));
    EXPECT_NE(Color::lightGray(), Color::darkGray());
}

}  // namespace
