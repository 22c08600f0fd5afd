#pragma once
// The system movie player screen: owns a MoviePlayerController whose view fills
// its own, starts playing when it appears (when the player autoplays), stops when
// it goes away, and, when presented with presentMoviePlayerViewControllerAnimated,
// dismisses itself once the movie ends, fails or "完成" is tapped.

#include <memory>
#include <string>

#include "platform/ui/MoviePlayerController.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class MoviePlayerViewController : public ViewController {
public:
    // The player shows the full-screen controls.
    explicit MoviePlayerViewController(std::string contentURL = {});
    ~MoviePlayerViewController() override;
    static std::shared_ptr<MoviePlayerViewController> create(std::string contentURL = {}) {
        return std::make_shared<MoviePlayerViewController>(std::move(contentURL));
    }

    const std::shared_ptr<MoviePlayerController>& moviePlayer() const { return moviePlayer_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }
    const char* className() const override { return "MoviePlayerViewController"; }

    // Set by presentMoviePlayerViewControllerAnimated: the end of the movie closes the screen.
    void setDismissesWhenFinished(bool d) { dismissesWhenFinished_ = d; }
    bool dismissesWhenFinished() const { return dismissesWhenFinished_; }

private:
    void playerFinished();

    std::shared_ptr<MoviePlayerController> moviePlayer_;
    bool dismissesWhenFinished_ = false;
    bool autoplayed_ = false;
};

// The presenting screen's helpers for the player screen: a full-screen modal
// presentation (animated) that closes itself when the movie finishes.
void presentMoviePlayerViewControllerAnimated(ViewController& presenter,
                                              std::shared_ptr<MoviePlayerViewController> player);
void dismissMoviePlayerViewControllerAnimated(ViewController& presenter);

}  // namespace platform::ui
