#pragma once
// Where an input audio queue's sound comes from: a microphone when the machine
// has one, otherwise a WAV file or a synthetic tone. Which one is a setting,
// "AudioCaptureSource":
//   "tone"        a speech-like synthetic voice (the default)
//   "wav:<path>"  the file, played in real time once, then silence (or again
//                 from the start when the setting "AudioCaptureLoop" is true)
//   "device"      the default OpenAL capture device
// A device or file that cannot be opened gives the tone instead.
//
// Files and the tone are generators: the input queue asks them for samples at
// the pace of the clock. A device delivers at its own pace.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/AudioQueue.h"

namespace platform::media {

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // Readies 16-bit samples in this format; false when it cannot.
    virtual bool open(const AudioFormat& format) = 0;
    virtual void start() {}
    virtual void stop() {}
    // True for a device, which paces itself; framesAvailable() then says how much
    // it holds. Generators answer any amount at once.
    virtual bool isDevice() const { return false; }
    virtual std::size_t framesAvailable() { return SIZE_MAX; }
    // Writes `frames` frames (a device: at most what it holds); answers the count.
    virtual std::size_t read(std::int16_t* out, std::size_t frames) = 0;
    // "tone", "wav:<path>", "device".
    virtual std::string description() const = 0;
};

std::shared_ptr<CaptureSource> makeToneCaptureSource();
std::shared_ptr<CaptureSource> makeWavCaptureSource(const std::string& path, bool loop = false);
std::shared_ptr<CaptureSource> makeDeviceCaptureSource();
// The source the setting names, opened for `format`; falls back to the tone.
std::shared_ptr<CaptureSource> openCaptureSourceFromSettings(const AudioFormat& format);

}  // namespace platform::media
