#pragma once
// VideoInfo: the eight-field text an attached video travels in through posts,
// comments and chat messages,
//   "%d;%f;%f;%@;%llu;%d;%d;%@"
//   thumbnail JPEG bytes; width; height; thumbnail address; video bytes;
//   seconds; rotation degrees; video address
// Numbers read leniently (the leading numeric part, 0 when none). A text with
// any other number of fields (an address holding ";", a short text) does not
// parse: the views then show their template picture.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct VideoInfoFields {
    long thumbnailBytes = 0;  // written, never read back
    double width = 0;
    double height = 0;
    std::string thumbUrl;
    std::int64_t videoSize = 0;
    std::int32_t videoDuration = 0;
    long videoRotation = 0;
    std::string videoUrl;
};

std::string formatVideoInfo(const VideoInfoFields& f);
// Exactly eight fields, else nothing.
std::optional<VideoInfoFields> parseVideoInfo(std::string_view text);

// Leading-number reads as the platform's text values do them; out-of-range
// integers saturate, a float that is not finite reads 0.
double leadingDouble(std::string_view s);
std::int64_t leadingInt64(std::string_view s);
std::int32_t leadingInt32(std::string_view s);

// "%dK" of bytes / 1024 below 1,048,576 bytes, "%dM" of bytes / 1,048,576 from there.
std::string videoSizeText(std::int64_t bytes);
// "%02d:%02d" of minutes and seconds.
std::string videoDurationText(std::int32_t seconds);

// Where an address may lead. Server records give full addresses ("http..."),
// server-relative paths ("/...") or, for the app's own files, local paths; an
// address that came from a peer is never opened as a local file.
enum class AddressKind { Empty, Http, ServerRelative, LocalPath };
AddressKind addressKind(std::string_view address);
// A file URL ("file:///...") of a local path, escaped as a URL needs.
std::string fileUrlForPath(std::string_view path);
// The path of a file URL (escapes decoded); any other text comes back unchanged.
std::string pathForFileUrl(std::string_view url);

}  // namespace ui
