// The reader of voice message files (narrowband speex in one Ogg stream): what
// other chat clients recorded and the server handed over.
//
// What must hold: a refused file gives no samples and says why; an accepted
// one is narrowband mono at 8000 Hz with one 160-sample frame a packet, and
// gives exactly its packets × 160 samples, the same whether read frame by
// frame or in buffers of any size, then nothing more.

#include <vector>

#include "chat/VoiceFileReader.h"
#include "fuzz/FuzzSupport.h"

using chat::VoiceFileReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The last byte picks the buffer size of the second read; the rest is the file.
    const std::size_t chunk = size ? 1 + data[size - 1] * 3 : 1;
    const platform::Bytes file(data, data + size);

    VoiceFileReader frames(file);
    std::int16_t frame[chat::voicefile::kFrameSamples];
    if (!frames.ok()) {
        FUZZ_CHECK(!frames.errorText().empty());
        FUZZ_CHECK(frames.packetCount() == 0 && frames.readFrame(frame) == -1);
        return 0;
    }
    const auto& h = frames.header();
    FUZZ_CHECK(h.rate == 8000 && h.mode == 0 && h.channels == 1 && h.frameSize == 160);
    FUZZ_CHECK(h.framesPerPacket == 1 || h.framesPerPacket == 0);

    std::vector<std::int16_t> byFrame;
    for (;;) {
        const int n = frames.readFrame(frame);
        if (n <= 0) {
            FUZZ_CHECK(n == 0 || frames.error() == VoiceFileReader::Error::BadFrame);
            break;
        }
        FUZZ_CHECK(n == chat::voicefile::kFrameSamples);
        byFrame.insert(byFrame.end(), frame, frame + n);
        FUZZ_CHECK(byFrame.size() <= frames.totalSamples());
    }
    const bool whole = frames.ok();
    if (whole) FUZZ_CHECK(byFrame.size() == frames.totalSamples() && frames.readFrame(frame) == 0);

    VoiceFileReader buffers(file);
    FUZZ_CHECK(buffers.ok() && buffers.packetCount() == frames.packetCount());
    std::vector<std::int16_t> byBuffer;
    std::vector<std::int16_t> buffer(chunk);
    for (;;) {
        const std::size_t n = buffers.read(buffer.data(), chunk);
        FUZZ_CHECK(n <= chunk);
        if (n == 0) break;
        byBuffer.insert(byBuffer.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
        FUZZ_CHECK(byBuffer.size() <= buffers.totalSamples());
    }
    FUZZ_CHECK(buffers.ok() == whole);
    // A frame the decoder refuses ends both reads at the same sample.
    FUZZ_CHECK(byBuffer == byFrame);
    return 0;
}
