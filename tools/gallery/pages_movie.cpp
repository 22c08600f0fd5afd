// The movie player: the full-screen screen with "完成", the embedded bar, no
// controls, and a picture turned a quarter as the video views ask for it.

#include <numbers>

#include "Gallery.h"
#include "platform/ui/MoviePlayerController.h"
#include "platform/ui/MoviePlayerViewController.h"

using namespace platform::ui;
using gallery::cameraPicture;

namespace {

// Players live as long as the page's views need them.
std::vector<std::shared_ptr<MoviePlayerController>>& keep() {
    static std::vector<std::shared_ptr<MoviePlayerController>> players;
    return players;
}

std::shared_ptr<View> playerView(MovieControlStyle style, Rect frame, double degrees = 0) {
    auto player = MoviePlayerController::create("/movie.mp4");
    keep().push_back(player);
    player->setControlStyle(style);
    player->view()->setAutoresizingMask(AutoresizingNone);  // the sheet grows under it
    player->view()->setFrame(frame);
    player->videoView()->setImage(cameraPicture(2));
    if (degrees != 0) {
        player->videoView()->setTransform(AffineTransform::makeRotation(degrees * std::numbers::pi / 180));
        player->videoView()->setFrame(player->view()->bounds());
    }
    player->view()->layoutIfNeeded();
    return player->view();
}

gallery::Register moviePlayer("movie-player", [] {
    gallery::Sheet sheet;
    sheet.add("MoviePlayerViewController 全屏（完成）", playerView(MovieControlStyle::Fullscreen, {10, 0, 300, 200}));
    sheet.add("嵌入式控制栏", playerView(MovieControlStyle::Embedded, {10, 0, 300, 170}));
    sheet.add("无控制栏，画面转 90°", playerView(MovieControlStyle::None, {10, 0, 300, 170}, 90));
    return sheet.view();
});

}  // namespace
