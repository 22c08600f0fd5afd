#pragma once
// Errors the HTTP client and downloads share, so that one libcurl failure gives
// the same code either way. Inside platform/http only.

#include <string>

#include "platform/foundation/Error.h"

namespace platform::http {

// An error in kErrorDomain.
Error makeError(int code, std::string description);
// A libcurl result (CURLcode) as one of the codes in Http.h, with a fixed text.
Error errorForCurl(int curlCode);

}  // namespace platform::http
