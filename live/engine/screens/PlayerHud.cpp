/*
 * Sets up a player screen's view in two steps. embedVideoPlayer places the video player controller
 * as a child whose view fills the parent. makePlayerHud builds the text overlay on a given host
 * view. Each helper returns its object for the screen to keep.
 */
#include "live/engine/screens/PlayerHud.h"

#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "ui/ProgressHud.h"

namespace live::engine {

std::shared_ptr<AVVideoPlayerViewController> embedVideoPlayer(platform::ui::ViewController& parent) {
    using namespace platform::ui;
    // The parent's view turns black, so any area the video does not cover shows black.
    parent.view()->setBackgroundColor(Color::black());
    auto player = std::make_shared<AVVideoPlayerViewController>();
    // The child is added as a controller before its view joins the hierarchy.
    // didMoveToParentViewController is called only after the view is in place, so the containment
    // steps run in order.
    parent.addChildViewController(player);
    const auto& video = player->view();
    // The video starts at the parent's current bounds, and the flexible width and height masks
    // keep it filling them as the parent resizes.
    video->setFrame(parent.view()->bounds());
    video->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    parent.view()->addSubview(video);
    player->didMoveToParentViewController(&parent);
    return player;
}

std::shared_ptr<ui::ProgressHud> makePlayerHud(const std::shared_ptr<platform::ui::View>& host) {
    auto hud = ui::ProgressHud::create(host);
    hud->setMode(ui::ProgressHudMode::Text);
    // White 0 at alpha 0.6 gives a black panel behind the text that is 60% opaque.
    hud->setColor(platform::ui::Color::fromWhite(0, 0.6));
    hud->label()->setFont(platform::ui::Font::systemFont(14));
    // The overlay is added as a subview of the same host it was created for, so it shows above
    // views the host already has.
    host->addSubview(hud);
    return hud;
}

}  // namespace live::engine
