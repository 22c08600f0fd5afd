// Voice messages, side by side with Debian's speex tools on the same 60 s of
// speech-like audio: our writer against speexenc (narrowband, quality 4,
// complexity 2 as our encoder runs) and our reader against speexdec, each from
// and to files. Every iteration runs both; "ratio" is our time over theirs.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunTool.h"
#include "chat/VoiceFileReader.h"
#include "chat/VoiceFileWriter.h"
#include "tests/chat/test_voice_file_support.h"

// Times our voice-file encoder and decoder against the speexenc and speexdec command-line tools on
// one 60-second WAV generated into a temporary folder. files() creates that folder on first use
// and removes it at exit. Each iteration runs our code and then the tool, and sets the manual
// iteration time to ours alone. report() turns the summed times into per-iteration milliseconds
// and a ratio.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Files {
    std::string dir, wav, ours, theirs;
    // mkdtemp replaces the XXXXXX in tmpl in place. The WAV is written once per process.
    Files() {
        char tmpl[] = "/tmp/bench-speex-XXXXXX";
        dir = ::mkdtemp(tmpl);
        wav = dir + "/speech.wav";
        ours = dir + "/ours.spx";
        theirs = dir + "/theirs.spx";
        voicetest::writeWav(wav, voicetest::speechLikePcm(60));
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Files& files() {
    static Files f;
    return f;
}

// As a recording feeds the writer: the WAV's samples in the recorder's 1602-byte blocks.
double encodeOurs(const std::string& wav, const std::string& out) {
    const auto start = Clock::now();
    const auto bytes = voicetest::readBytes(wav);
    chat::EncapsulatingOperation op(out);
    op.writeHeaderWithComment(chat::voicefile::kVendorText);
    // Starts at byte 44, past the WAV header; the final block may be shorter than 1602 bytes.
    for (std::size_t at = 44; at < bytes.size(); at += 1602) {
        op.inputPCMDataFromBuffer(bytes.data() + at, std::min<std::size_t>(1602, bytes.size() - at));
        op.encodeQueuedChunks();
    }
    op.stopEncapsulating(false);
    // Returns -1 unless finish reports Complete. The time also covers reading the WAV from disk.
    const bool ok = op.finish() == chat::EncapsulatingOperation::Outcome::Complete;
    return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

double decodeOurs(const std::string& spx, const std::string& raw) {
    const auto start = Clock::now();
    auto reader = chat::VoiceFileReader::fromFile(spx);
    std::vector<std::int16_t> pcm(reader.totalSamples());
    pcm.resize(reader.read(pcm.data(), pcm.size()));
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    // 480000 samples is 60 s at the 8 kHz narrowband rate; any other count marks the decode as
    // failed.
    const bool ok = reader.ok() && pcm.size() == 480000;
    return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

void report(benchmark::State& state, double ours, double theirs, const char* tool) {
    // Totals are divided by the iteration count, so a 2.5 s total over 10 iterations shows as 250
    // ms.
    state.counters["ours_ms"] = ours * 1000 / static_cast<double>(state.iterations());
    state.counters[std::string(tool) + "_ms"] = theirs * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / theirs;
}

void BM_Encode60s(benchmark::State& state) {
    auto& f = files();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double a = encodeOurs(f.wav, f.ours);
        const double b = bench::runTool({"speexenc", "--narrowband", "--quality", "4", "--comp", "2", f.wav, f.theirs});
        if (a < 0 || b < 0) return state.SkipWithError("encoding failed");
        // Only our time drives the reported iteration time; the tool's time is kept only for the
        // ratio.
        state.SetIterationTime(a);
        ours += a;
        theirs += b;
    }
    report(state, ours, theirs, "speexenc");
}

void BM_Decode60s(benchmark::State& state) {
    auto& f = files();
    // Decoding needs a file from our encoder, which is made once outside the timed loop.
    if (encodeOurs(f.wav, f.ours) < 0) return state.SkipWithError("no file to decode");
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double a = decodeOurs(f.ours, f.dir + "/ours.raw");
        const double b = bench::runTool({"speexdec", f.ours, f.dir + "/theirs.raw"});
        if (a < 0 || b < 0) return state.SkipWithError("decoding failed");
        state.SetIterationTime(a);
        ours += a;
        theirs += b;
    }
    report(state, ours, theirs, "speexdec");
}

}  // namespace

BENCHMARK(BM_Encode60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Decode60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
