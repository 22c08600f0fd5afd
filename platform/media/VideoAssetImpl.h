#pragma once
// Internal: what VideoAsset learnt when it opened its file. Each operation opens
// the file again, so one asset can serve several threads.

#include <string>

#include "platform/media/VideoAsset.h"

namespace platform::media {

struct VideoAsset::Impl {
    std::string path;
    double duration = 0;
    int videoStream = -1;
    int audioStream = -1;
    int width = 0;
    int height = 0;
    int rotation = 0;
    double frameRate = 0;
};

}  // namespace platform::media
