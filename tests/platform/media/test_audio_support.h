#pragma once
// Shared by the audio tests: OpenAL Soft's null device, a scratch folder,
// settings put back after each test, waiting for a condition set by an audio
// thread, test signals.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/media/CaptureSource.h"

namespace audiotest {

// Before anything starts OpenAL: its null device, which plays in real time and
// needs no sound card, unless the environment already names a configuration
// (a child process given the wave-file device).
inline bool useOpenALNullDevice() {
    if (std::getenv("ALSOFT_CONF")) return true;
    auto conf = std::filesystem::temp_directory_path() / ("sf-alsoft-null-" + std::to_string(::getuid()) + ".conf");
    auto temp = conf;
    temp += "." + std::to_string(::getpid());
    std::ofstream(temp) << "[general]\ndrivers = null\n";
    std::filesystem::rename(temp, conf);
    return ::setenv("ALSOFT_CONF", conf.c_str(), 0) == 0;
}
inline const bool kOpenALNullDevice = useOpenALNullDevice();

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/audio-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        platform::settings::reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // The silent clock-paced output and generator sources, `scale` times faster.
    static void useFastSilentAudio(double scale) {
        platform::settings::set("AudioOutput", platform::Value("silent"));
        platform::settings::set("AudioTimeScale", platform::Value(scale));
    }

    std::string dir_;
};

// Something audio threads report to the test thread.
template <typename T>
class Recorded {
public:
    void add(T v) {
        std::lock_guard lk(m_);
        items_.push_back(std::move(v));
        cv_.notify_all();
    }
    std::vector<T> items() const {
        std::lock_guard lk(m_);
        return items_;
    }
    std::size_t size() const {
        std::lock_guard lk(m_);
        return items_.size();
    }
    // Waits (real time) until there are at least n; answers whether there are.
    bool waitFor(std::size_t n, double seconds = 5) {
        std::unique_lock lk(m_);
        return cv_.wait_for(lk, std::chrono::duration<double>(seconds), [&] { return items_.size() >= n; });
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<T> items_;
};

// A sine of `amplitude` (0 to 1 of full scale).
inline std::vector<std::int16_t> sine(double frequency, double seconds, double rate = 8000, double amplitude = 0.5,
                                      int channels = 1) {
    auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> v;
    v.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        auto s = static_cast<std::int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate)));
        for (int c = 0; c < channels; ++c) v.push_back(s);
    }
    return v;
}

// A microphone whose open takes as long as the test wants: open() blocks until
// release() (or a watchdog, which then counts as a failure of the test), then
// gives the tone. Reports when open has begun and how often it was read.
class GatedSource final : public platform::media::CaptureSource {
public:
    explicit GatedSource(bool opens = true) : opens_(opens), tone_(platform::media::makeToneCaptureSource()) {}
    bool open(const platform::media::AudioFormat& format) override {
        entered.add(std::this_thread::get_id());
        std::unique_lock lk(m_);
        if (!cv_.wait_for(lk, std::chrono::seconds(10), [&] { return released_; })) watchdogFired = true;
        return opens_ && tone_->open(format);
    }
    std::size_t read(std::int16_t* out, std::size_t frames) override {
        ++reads;
        return tone_->read(out, frames);
    }
    std::string description() const override { return "gated"; }
    void release() {
        std::lock_guard lk(m_);
        released_ = true;
        cv_.notify_all();
    }

    Recorded<std::thread::id> entered;
    std::atomic<int> reads{0};
    std::atomic<bool> watchdogFired{false};

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
    const bool opens_;
    std::shared_ptr<platform::media::CaptureSource> tone_;
};

// Runs a command through the shell; answers its exit status.
inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace audiotest
