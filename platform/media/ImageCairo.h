#pragma once
// For the platform's own drawing code only (platform/ui): how an Image's stored
// pixels map onto the picture it shows, in cairo's terms.

#include <cairo.h>

#include "platform/media/Image.h"

namespace platform::media {

// Whether the orientation turns the picture a quarter (width and height swap).
bool swapsAxes(ImageOrientation o);
// The matrix that maps the stored pixels (w x h) onto the shown picture.
cairo_matrix_t orientationMatrix(ImageOrientation o, int w, int h);

}  // namespace platform::media
