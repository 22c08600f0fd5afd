/*
 * Shrinks a picture to the post size budget, then encodes it as JPEG, trying the qualities in
 * order until one fits the byte limit.
 */
#include "messages/PostPictures.h"

#include <cmath>

namespace messages {

using platform::media::Image;

Image postPictureScaled(const Image& image) {
    if (!image) return image;
    // Pixels as shown (an EXIF-turned picture counts by its shown sides).
    const Image shown = image.normalized();
    const double w = shown.size().width * shown.scale();
    const double h = shown.size().height * shown.scale();
    const double longer = w > h ? w : h;
    if (longer <= PostPictureBudget::kMaxSide) return shown.withScale(1);
    const double k = PostPictureBudget::kMaxSide / longer;
    // The longer side becomes exactly 1000 and the other is rounded, never below 1: 3000×2000
    // pixels gives k = 1/3 and 1000×667, and 800×1200 gives 667×1000.
    const double nw = w > h ? PostPictureBudget::kMaxSide : std::max(1.0, std::round(w * k));
    const double nh = w > h ? std::max(1.0, std::round(h * k)) : PostPictureBudget::kMaxSide;
    return shown.scaledTo({nw, nh}, 1);
}

std::vector<std::uint8_t> postPictureJpeg(const Image& image) {
    const Image scaled = postPictureScaled(image);
    if (!scaled) return {};
    std::vector<std::uint8_t> jpeg;
    for (double q : PostPictureBudget::kQualities) {
        jpeg = scaled.jpegData(q);
        // When no quality fits, the loop ends with the lowest-quality encoding still in jpeg.
        if (jpeg.size() <= PostPictureBudget::kMaxBytes) break;
    }
    return jpeg;
}

}  // namespace messages
