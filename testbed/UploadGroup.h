#pragma once
// The chunked video upload's endpoints (group "uploads"): "Upload", and the
// older "SendVideo/Upload" that signs in with AccountName/AccountPassword.

#include <memory>

#include "testbed/EndpointGroup.h"

namespace testbed {

class VideoUploads;

std::unique_ptr<EndpointGroup> makeUploadGroup(VideoUploads& videos);

}  // namespace testbed
