#pragma once
// Converting a video into a smaller MP4: H.264 (libx264) and AAC, the index at the
// front of the file so it plays while downloading. Runs on its own thread;
// completion is called there once, after status() is final.
//
// Presets (the picture is fitted in the box keeping its aspect, never enlarged, even
// sides; the track's display rotation is carried over unchanged):
//   "AVAssetExportPresetLowQuality"      box 192x144, x264 veryfast crf 30, AAC 64 kb/s mono
//   "AVAssetExportPresetMediumQuality"   box 480x360, x264 medium crf 26,   AAC 96 kb/s
//   "AVAssetExportPresetHighestQuality"  natural size, x264 medium crf 20,  AAC 128 kb/s
//   "AVAssetExportPreset640x480"         box 640x480, x264 medium crf 23,   AAC 128 kb/s
// An unknown preset fails with an error. Output is MP4 whatever outputFileType says
// ("com.apple.quicktime-movie" and "public.mpeg-4" both give MP4 with faststart).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/media/VideoAsset.h"

namespace platform::media {

inline constexpr const char* AVAssetExportPresetLowQuality = "AVAssetExportPresetLowQuality";
inline constexpr const char* AVAssetExportPresetMediumQuality = "AVAssetExportPresetMediumQuality";
inline constexpr const char* AVAssetExportPresetHighestQuality = "AVAssetExportPresetHighestQuality";
inline constexpr const char* AVAssetExportPreset640x480 = "AVAssetExportPreset640x480";
inline constexpr const char* AVFileTypeQuickTimeMovie = "com.apple.quicktime-movie";
inline constexpr const char* AVFileTypeMPEG4 = "public.mpeg-4";

// What a preset asks of the encoders (also used by the benchmark to run the same
// conversion through the ffmpeg command).
struct ExportPreset {
    int boxWidth = 0, boxHeight = 0;  // 0: natural size
    const char* x264Preset = "medium";
    int crf = 23;
    int audioBitRate = 128000;
    int audioChannels = 0;  // 0: as the source (at most 2)
};
std::optional<ExportPreset> exportPresetNamed(const std::string& presetName);
// The preset's output size for a natural size (even, never larger than the source).
void exportOutputSize(const ExportPreset& preset, int width, int height, int* outWidth, int* outHeight);

class AssetExportSession {
public:
    enum class Status { Unknown = 0, Waiting = 1, Exporting = 2, Completed = 3, Failed = 4, Cancelled = 5 };

    AssetExportSession(std::shared_ptr<VideoAsset> asset, std::string presetName);
    ~AssetExportSession();  // cancels and waits for a running export
    AssetExportSession(const AssetExportSession&) = delete;
    AssetExportSession& operator=(const AssetExportSession&) = delete;

    // Set before exportAsynchronously. outputURL: a path or file URL; an existing
    // file there fails the export (as the platform does) rather than being replaced.
    std::string outputURL;
    std::string outputFileType = AVFileTypeMPEG4;
    bool shouldOptimizeForNetworkUse = false;  // faststart is always written
    // Encoder threads (0: automatic). The benchmark pins it.
    int threadCount = 0;

    // Starts the export on its own thread; completion runs on that thread when the
    // status is Completed, Failed or Cancelled. A second call is ignored.
    void exportAsynchronously(std::function<void()> completion);
    // Blocks until a started export has finished (for tests and tools).
    void waitUntilFinished();

    Status status() const;
    // Set when the status is Failed or Cancelled. A copy: the export thread writes it.
    std::optional<platform::Error> error() const;
    // 0..1.
    float progress() const;
    // The export stops soon after, the partial file is removed, status Cancelled.
    void cancelExport();

    const std::string& presetName() const { return presetName_; }
    const std::shared_ptr<VideoAsset>& asset() const { return asset_; }

    struct State;

private:
    std::shared_ptr<VideoAsset> asset_;
    std::string presetName_;
    std::shared_ptr<State> state_;
};

}  // namespace platform::media
