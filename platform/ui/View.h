#pragma once
// A rectangle of the screen in a retained tree. Geometry works as the platform's:
// `center` is the position of the anchor point in the superview, `bounds` the view's
// own coordinate space (its origin scrolls the content), `transform` applies about
// the anchor point, and `frame` is derived from them. Views are made with create()
// (std::make_shared) and hold their subviews strongly; the superview is a
// non-owning back pointer that the superview clears when it goes, so subclasses
// may build their subviews in their constructors.
//
// Subclasses override the virtual handlers (layoutSubviews, drawRect, hitTest,
// touches...); plain std::function members are for callers that only listen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

namespace platform::ui {

class Canvas;
class GestureRecognizer;
class Window;

// The platform's bits: which margins and sizes follow the superview's size.
enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    AutoresizingFlexibleLeftMargin = 1 << 0,
    AutoresizingFlexibleWidth = 1 << 1,
    AutoresizingFlexibleRightMargin = 1 << 2,
    AutoresizingFlexibleTopMargin = 1 << 3,
    AutoresizingFlexibleHeight = 1 << 4,
    AutoresizingFlexibleBottomMargin = 1 << 5,
};

// Corners for rounded paths and corner masks.
enum RectCorner : unsigned {
    RectCornerTopLeft = 1 << 0,
    RectCornerTopRight = 1 << 1,
    RectCornerBottomLeft = 1 << 2,
    RectCornerBottomRight = 1 << 3,
    RectCornerAllCorners = 0xf,
};

class View : public Responder {
public:
    explicit View(Rect frame = {});
    ~View() override;
    static std::shared_ptr<View> create(Rect frame = {}) { return std::make_shared<View>(frame); }

    // Geometry.
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    const Rect& bounds() const { return bounds_; }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point c);
    Point anchorPoint() const { return anchorPoint_; }
    // Keeps center and bounds, so the frame moves (as the platform's layer does).
    void setAnchorPoint(Point p);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    // Look.
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> c);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool c);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w);
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color c);
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m);
    // The colour controls of this subtree use; inherited from the superview, then the
    // platform's blue.
    Color tintColor() const;
    void setTintColor(std::optional<Color> c);

    // Identity and input.
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string s) { accessibilityLabel_ = std::move(s); }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string s) { accessibilityIdentifier_ = std::move(s); }

    // The tree.
    std::shared_ptr<View> superview() const;
    View* superviewPtr() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The window at the root of this view's tree, if the root is one.
    std::shared_ptr<Window> window() const;
    void addSubview(std::shared_ptr<View> v);
    void insertSubview(std::shared_ptr<View> v, std::size_t index);
    void insertSubviewBelow(std::shared_ptr<View> v, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> v, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* v);
    void sendSubviewToBack(const View* v);
    void exchangeSubviews(std::size_t i, std::size_t j);
    bool isDescendantOf(const View* v) const;
    // This view or the first descendant, depth first, with the tag.
    std::shared_ptr<View> viewWithTag(int tag);

    // Layout.
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view if marked, then its subviews, top down.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size size) const { return bounds_.size; }
    // Resizes the view to sizeThatFits(current size), origin kept.
    void sizeToFit();

    // Drawing. drawRect draws the view's own content in its bounds coordinates,
    // above the background and below the subviews.
    virtual void drawRect(Canvas& canvas, const Rect& rect) {}
    void setNeedsDisplay();
    // Whether this class draws anything in drawRect (the renderer skips the call
    // otherwise). Subclasses that override drawRect answer true.
    virtual bool drawsContent() const { return false; }

    // Touches. Hidden views, views with alpha below 0.01 and views that take no user
    // interaction are never hit (whatever pointInside answers).
    virtual std::shared_ptr<View> hitTest(Point p, const Event* event);
    virtual bool pointInside(Point p, const Event* event) const;
    // Not hidden, visible enough and interactive; controls add "enabled".
    virtual bool canReceiveTouches() const;

    // Coordinates. A null view means the window (or the root of the tree).
    Point convertPoint(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRect(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;
    // The transform from this view's bounds coordinates to the root's coordinates.
    AffineTransform transformToRoot() const;
    // From bounds coordinates to the superview's.
    AffineTransform transformToSuperview() const;

    // Responder chain: the owning controller, else the superview.
    std::shared_ptr<Responder> nextResponder() const override;
    // The controller whose view this is; set by the controller layer.
    std::shared_ptr<Responder> owningController() const { return owningController_.lock(); }
    void setOwningController(std::weak_ptr<Responder> c) { owningController_ = std::move(c); }
    // Asks the first responder inside this subtree to resign; answers whether none
    // is left there.
    bool endEditing(bool force);

    // Gesture recognizers attached to this view. The gesture layer defines
    // addGestureRecognizer/removeGestureRecognizer (in its own source file); here
    // they are only held.
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> g);
    void removeGestureRecognizer(const GestureRecognizer* g);

    // Hooks of the tree, called around every change of superview or window.
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // Animations recorded on this view (final values are already set); the renderer
    // may interpolate them. Removing them ends their blocks unfinished.
    const std::vector<std::shared_ptr<PropertyAnimation>>& animations() const { return animations_; }
    void removeAllAnimations();

    // A short name of the class for dumps and the test driver ("View", "Label").
    virtual const char* className() const { return "View"; }

protected:
    // Resizes subviews per their masks after this view's bounds size changed.
    void resizeSubviews(Size oldSize);
    void notifyNeedsDisplay();

private:
    friend struct AnimationAccess;

    void applyAutoresizing(Size oldSuperSize, Size newSuperSize);
    void moveToWindow(Window* from, Window* to);
    void detachFromSuperview();
    void recordAnimation(const char* key, AnimatedValue from, AnimatedValue to);
    Rect frameForCenter(Point c) const;

    Rect bounds_;
    Point center_;
    Point anchorPoint_{0.5, 0.5};
    AffineTransform transform_;

    double alpha_ = 1;
    bool hidden_ = false;
    std::optional<Color> backgroundColor_;
    bool opaque_ = true;
    bool clipsToBounds_ = false;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    std::optional<Color> shadowColor_ = Color::black();
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    double shadowOpacity_ = 0;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::optional<Color> tintColor_;

    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    std::string accessibilityLabel_;
    std::string accessibilityIdentifier_;

    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<Responder> owningController_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;

    unsigned autoresizingMask_ = AutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;

    std::vector<std::shared_ptr<PropertyAnimation>> animations_;
};

using ViewRef = std::shared_ptr<View>;

}  // namespace platform::ui
