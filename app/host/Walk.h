#pragma once
// The headless walk: the launch picture, the app started as on a first start, a
// demo account signed in, each tab, the drawer with the settings page, the
// account page, the contacts tree, a user's page, a private chat with that user
// (a text, an emoji, a picture and a voice message delivered by the testbed's
// chat server, one text sent) with its emoji and add boards, the first frame
// after a restart while signed in, the remembered accounts after a sign-out and
// the registration's code countdown, each written as a PNG (2x) into a folder
// with a list of the steps (walk.txt). Runs on a manual clock: the app's waits
// pass at once, replies and pictures from the testbed are waited for in real time.

#include <string>

namespace host {

struct WalkOptions {
    std::string outDir;
    std::string account = "parent";
    std::string password = "123456";
    // The testbed's control port (0: none, the chat then shows what it has).
    int controlPort = 0;
};

// 0 when every step was taken; 1 when the walk could not sign in (the pictures
// taken so far are written); steps whose screen is missing are skipped and listed.
int runWalk(const WalkOptions& options);

}  // namespace host
