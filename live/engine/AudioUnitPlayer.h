#pragma once
// The players' sound output: 16-bit mono PCM at 44,100 Hz, filled from the main
// thread as the pacing releases audio, pulled by the output on its own thread.
//
// Between them sits a byte ring, not a list of fixed pieces: every byte handed
// to render() is queued whatever the length of its chunk, and each pull takes
// exactly as many bytes as the output asks for, silence only where the ring has
// run dry. So a chunk of an odd size, a late chunk or an output buffer of
// another size loses nothing and shifts nothing. The ring is bounded: when the
// output falls behind by more than it holds, the oldest sound is dropped, so
// the sound never lags the picture by more than the ring's length.
//
// The output is an audio output queue (OpenAL) whose buffers go back out as
// soon as they have played, refilled by pull(); with Output::Manual nothing
// pulls but the caller (tests drive pull() themselves).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/foundation/Value.h"

namespace live::engine {

class AudioUnitPlayer {
public:
    static constexpr double kSampleRate = 44100;
    // Bytes of one output buffer: 1024 samples, about 23.2 ms.
    static constexpr std::uint32_t kPieceBytes = 2048;
    static constexpr int kOutputBuffers = 3;
    // What the ring holds at most: 16 pieces, about 0.37 s.
    static constexpr std::size_t kRingBytes = 16 * kPieceBytes;

    enum class Output { Device, Manual };

    explicit AudioUnitPlayer(Output output = Output::Device);
    ~AudioUnitPlayer();
    AudioUnitPlayer(const AudioUnitPlayer&) = delete;
    AudioUnitPlayer& operator=(const AudioUnitPlayer&) = delete;

    // Play-and-record, to the speaker by default, active.
    bool setupAudioSession();
    // Makes the output (once); false when it cannot be made.
    bool setupAudioUnit();

    // Starts with an empty ring; nothing when already playing or when the session
    // or the output cannot be set up.
    void play();
    // Stops the output and drops what the ring holds.
    void stop();
    // Disposes of the output; the next play makes a new one.
    void clearUp();
    bool isPlaying() const;

    // Appends the chunks' bytes in order while playing; nothing while stopped.
    void render(const std::vector<platform::Bytes>& chunks);
    // The render callback (any thread): fills `out` from the ring, zeros after
    // what it holds.
    void pull(std::span<std::uint8_t> out);

    struct Stats {
        std::uint64_t bytesQueued = 0;   // handed to render() while playing
        std::uint64_t bytesPlayed = 0;   // taken by pulls
        std::uint64_t bytesDropped = 0;  // oldest bytes pushed out of a full ring
        // Pulls that found the ring short after sound had started flowing.
        std::uint64_t underruns = 0;
        std::size_t buffered = 0;  // in the ring now
    };
    // Counts since the last play().
    Stats stats() const;

    struct Shared;

private:
    Output output_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace live::engine
