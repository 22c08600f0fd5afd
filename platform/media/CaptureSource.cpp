/*
 * Implements three audio capture sources behind CaptureSource: a synthesized voice-like tone, a
 * WAV file converted to the requested format, and an OpenAL capture device. Generators fill any
 * requested count at once, while the device returns only the frames it has buffered.
 * openCaptureSourceFromSettings picks one by the "AudioCaptureSource" setting, opens it for the
 * format, and falls back to the tone when the name is unknown or the source fails to open.
 */
#include "platform/media/CaptureSource.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "platform/foundation/Settings.h"
#include "platform/media/AudioResampler.h"
#include "platform/media/WavFile.h"

namespace platform::media {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A voice-like test signal: a gliding fundamental with harmonics shaped by two
// formants, in syllables of 0.22 s with 0.1 s gaps. Its peak stays under half
// of full scale.
class ToneSource final : public CaptureSource {
public:
    bool open(const AudioFormat& format) override {
        if (!format.isValid()) return false;
        format_ = format;
        return true;
    }

    std::size_t read(std::int16_t* out, std::size_t frames) override {
        const double rate = format_.sampleRate;
        for (std::size_t i = 0; i < frames; ++i) {
            // Pitch and harmonic weights are recomputed every 80 samples (about 1.8 ms at 44100
            // Hz), not on every sample.
            if (n_ % 80 == 0) shape();
            double t = static_cast<double>(n_) / rate;
            // Phase advances by the current fundamental each sample, so the pitch glides without
            // jumps; wrapping keeps the value small.
            phase_ += kTwoPi * f0_ / rate;
            if (phase_ > kTwoPi) phase_ -= kTwoPi;
            double v = 0;
            for (std::size_t k = 0; k < amplitudes_.size(); ++k)
                v += amplitudes_[k] * std::sin(static_cast<double>(k + 1) * phase_);
            // Harmonic weights sum to 1 and the envelope peaks at 1, so the value stays within
            // ±16000 before rounding.
            auto s = static_cast<std::int16_t>(std::lround(v * envelope(t) * 16000.0));
            // The same sample goes to every channel, so out advances by frames × channels.
            for (int c = 0; c < format_.channels; ++c) *out++ = s;
            ++n_;
        }
        return frames;
    }

    std::string description() const override { return "tone"; }

private:
    // Raised cosine: rises from 0 to 1 at 0.11 s and back to 0 at 0.22 s, then silence until the
    // syllable restarts at 0.32 s.
    static double envelope(double t) {
        constexpr double kSyllable = 0.32, kVoiced = 0.22;
        double x = std::fmod(t, kSyllable);
        if (x >= kVoiced) return 0;
        return 0.5 - 0.5 * std::cos(kTwoPi * x / kVoiced);
    }

    void shape() {
        double t = static_cast<double>(n_) / format_.sampleRate;
        // The fundamental swings between 105 and 155 Hz at 0.7 Hz.
        f0_ = 130 + 25 * std::sin(kTwoPi * 0.7 * t);
        amplitudes_.clear();
        double sum = 0;
        // Harmonics stop below 3400 Hz or 100 Hz under Nyquist, whichever is lower: at f0 = 130 Hz
        // and 44100 Hz that is 26 harmonics, up to 3380 Hz.
        for (int k = 1; k * f0_ < std::min(3400.0, format_.sampleRate / 2 - 100); ++k) {
            double f = k * f0_;
            // Peaks near 700 Hz and, at half height, near 1800 Hz, over a 0.05 floor that keeps
            // every harmonic weight nonzero.
            double a = 1 / (1 + std::pow((f - 700) / 250, 2)) + 0.5 / (1 + std::pow((f - 1800) / 350, 2)) + 0.05;
            amplitudes_.push_back(a);
            sum += a;
        }
        for (double& a : amplitudes_) a /= sum;
    }

    AudioFormat format_;
    std::uint64_t n_ = 0;
    double phase_ = 0;
    double f0_ = 130;
    std::vector<double> amplitudes_;
};

class WavSource final : public CaptureSource {
public:
    WavSource(std::string path, bool loop) : path_(std::move(path)), loop_(loop) {}

    bool open(const AudioFormat& format) override {
        if (!format.isValid()) return false;
        WavAudio wav;
        if (!readWavFile(path_, wav)) return false;
        format_ = format;
        if (wav.format == format) {
            samples_ = std::move(wav.samples);
        } else {
            detail::Resampler r;
            const auto* plane = reinterpret_cast<const std::uint8_t*>(wav.samples.data());
            // A file in another format goes through the resampler, including what it still holds
            // at drain; any failure makes open fail, and the factory then falls back to the tone.
            if (!r.open(wav.format.channels, AV_SAMPLE_FMT_S16, static_cast<int>(wav.format.sampleRate), format) ||
                !r.convert(&plane, static_cast<int>(wav.frames()), samples_) || !r.drain(samples_))
                return false;
        }
        at_ = 0;
        return true;
    }

    std::size_t read(std::int16_t* out, std::size_t frames) override {
        auto channels = static_cast<std::size_t>(format_.channels);
        std::size_t want = frames * channels;
        while (want > 0) {
            // At the end a non-looping or empty file pads the rest with zeros; a looping one
            // restarts at its first sample.
            if (at_ >= samples_.size()) {
                if (!loop_ || samples_.empty()) {
                    std::fill_n(out, want, std::int16_t{0});
                    break;
                }
                at_ = 0;
            }
            std::size_t n = std::min(want, samples_.size() - at_);
            std::copy_n(samples_.data() + at_, n, out);
            out += n;
            at_ += n;
            want -= n;
        }
        // Always reports the full count, padding included.
        return frames;
    }

    std::string description() const override { return "wav:" + path_; }

private:
    std::string path_;
    bool loop_;
    AudioFormat format_;
    std::vector<std::int16_t> samples_;
    std::size_t at_ = 0;
};

class DeviceSource final : public CaptureSource {
public:
    ~DeviceSource() override { close(); }

    bool open(const AudioFormat& format) override {
        if (!format.isValid()) return false;
        // Reopening closes any previous device first.
        close();
        format_ = format;
        // Half a second of room: the input thread reads every few milliseconds.
        device_ = alcCaptureOpenDevice(nullptr, static_cast<ALCuint>(format.sampleRate),
                                       format.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                                       static_cast<ALCsizei>(format.sampleRate / 2));
        return device_ != nullptr;
    }

    void start() override {
        if (device_) alcCaptureStart(device_);
    }
    void stop() override {
        if (device_) alcCaptureStop(device_);
    }

    bool isDevice() const override { return true; }

    std::size_t framesAvailable() override {
        if (!device_) return 0;
        ALCint n = 0;
        alcGetIntegerv(device_, ALC_CAPTURE_SAMPLES, 1, &n);
        // A negative count is treated as empty.
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    std::size_t read(std::int16_t* out, std::size_t frames) override {
        // Never waits: returns only what the device has buffered, possibly zero.
        std::size_t n = std::min(frames, framesAvailable());
        if (n > 0) alcCaptureSamples(device_, out, static_cast<ALCsizei>(n));
        return n;
    }

    std::string description() const override { return "device"; }

private:
    void close() {
        if (!device_) return;
        alcCaptureStop(device_);
        alcCaptureCloseDevice(device_);
        device_ = nullptr;
    }

    AudioFormat format_;
    ALCdevice* device_ = nullptr;
};

}  // namespace

std::shared_ptr<CaptureSource> makeToneCaptureSource() { return std::make_shared<ToneSource>(); }

std::shared_ptr<CaptureSource> makeWavCaptureSource(const std::string& path, bool loop) {
    return std::make_shared<WavSource>(path, loop);
}

std::shared_ptr<CaptureSource> makeDeviceCaptureSource() { return std::make_shared<DeviceSource>(); }

std::shared_ptr<CaptureSource> openCaptureSourceFromSettings(const AudioFormat& format) {
    std::string name = settings::string("AudioCaptureSource", "tone");
    std::shared_ptr<CaptureSource> source;
    if (name.starts_with("wav:"))
        source = makeWavCaptureSource(name.substr(4), settings::boolean("AudioCaptureLoop", false));
    else if (name == "device")
        source = makeDeviceCaptureSource();
    // An unknown name, "tone" included, leaves source null and goes straight to the tone.
    if (source && source->open(format)) return source;
    source = makeToneCaptureSource();
    if (source->open(format)) return source;
    // Null only when the tone refuses the format, which happens only for an invalid format.
    return nullptr;
}

}  // namespace platform::media
