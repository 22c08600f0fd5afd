/*
 * Produces sample media as another member's phone would send it. The picture is a JPEG still taken
 * from a synthetic pattern camera. The voice message is synthesized PCM encoded through a file
 * writer in the temp directory. The file is read back and deleted, then prefixed with its
 * duration.
 */
#include "app/host/ChatSamples.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "chat/VoiceFileWriter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/Image.h"
#include "platform/media/VideoCaptureSource.h"

namespace host {

std::string samplePictureJpeg() {
    auto camera = platform::media::makePatternVideoSource(480, 360, 30);
    const auto picture = platform::media::captureStillImage(*camera, 1.5);
    const auto jpeg = picture.jpegData(0.8);
    return std::string(jpeg.begin(), jpeg.end());
}

std::string sampleVoiceMessage(double seconds) {
    // Vowel-like tones whose loudness rises and falls like syllables.
    const int rate = 8000;
    // Fractions of a sample are dropped: 2 seconds at 8000 Hz gives 16000 samples.
    const auto count = std::size_t(seconds * rate);
    std::vector<std::int16_t> pcm(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        // An envelope from 0 to 1 three times a second: 0 at t=0, and 1 at t=1/6.
        const double syllable = 0.5 - 0.5 * std::cos(2 * M_PI * 3 * t);
        const double voice =
            std::sin(2 * M_PI * 180 * t) + 0.5 * std::sin(2 * M_PI * 360 * t) + 0.25 * std::sin(2 * M_PI * 720 * t);
        // The three partials sum to at most 1.75, so a peak of 6000·1.75 = 10500 stays within
        // int16.
        pcm[i] = std::int16_t(6000 * syllable * voice);
    }
    const std::string path = platform::sandbox::join(platform::sandbox::tmp(), "walk-voice.spx");
    auto writer = chat::Encapsulator::initWithFileName(path);
    writer->prepareForEncapsulating();
    writer->inputPCMDataFromBuffer(pcm.data(), pcm.size() * sizeof(std::int16_t));
    writer->stopEncapsulating(false);
    // The file is read only after the writer has gone idle, so the data has reached it.
    writer->waitUntilIdle();
    std::string file;
    const bool read = platform::sandbox::readFile(path, file);
    std::error_code ec;
    // The temp file is removed whether or not the read worked.
    std::filesystem::remove(path, ec);
    if (!read || file.empty()) return {};
    const auto ms = std::uint32_t(seconds * 1000);
    // Little-endian i32: 2.5 s is 2500 = 0x09C4, giving the bytes C4 09 00 00.
    std::string message{char(ms & 0xff), char((ms >> 8) & 0xff), char((ms >> 16) & 0xff), char((ms >> 24) & 0xff)};
    return message + file;
}

}  // namespace host
