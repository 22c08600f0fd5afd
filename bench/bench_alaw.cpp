// A-law for camera sound: the codec's data conversions per sample against a
// plain table lookup loop over the same samples (the least any table codec
// does). Each iteration converts 8 s of sound (64,000 samples) both ways and
// times both; "ratio" is ours over the plain loop's.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "devices/ALawCodec.h"

namespace {

using Clock = std::chrono::steady_clock;
// 64,000 samples for 8 s means 8,000 samples a second; each sample is stored as two bytes in
// pcmBytes.
constexpr std::size_t kSamples = 64000;

// Deterministic samples from a linear congruential generator seeded with 1, so every run converts
// the same input. The top 16 bits of each state make a sample, stored low byte first.
std::vector<std::uint8_t> pcmBytes() {
    std::vector<std::uint8_t> pcm(kSamples * 2);
    std::uint32_t s = 1;
    for (std::size_t i = 0; i < kSamples; ++i) {
        s = s * 1664525u + 1013904223u;
        const auto v = std::uint16_t(s >> 16);
        pcm[2 * i] = std::uint8_t(v & 0xff);
        pcm[2 * i + 1] = std::uint8_t(v >> 8);
    }
    return pcm;
}

// The plain loops: one look-up a sample into a table made beforehand.
struct PlainTables {
    std::array<std::int16_t, 256> decode{};
    // One entry per 16-bit pattern, indexed by the sample's bits read as unsigned, so -1 lands at
    // index 65535; the loop over s fills it the same way.
    std::array<std::uint8_t, 65536> encode{};
    PlainTables() {
        for (int b = 0; b < 256; ++b) decode[std::size_t(b)] = devices::ALawCodec::decode(std::uint8_t(b));
        for (int s = 0; s < 65536; ++s) encode[std::size_t(s)] = devices::ALawCodec::encode(std::int16_t(s));
    }
};

// Per-sample costs average over all iterations. For example, 200 iterations of 0.1 ms each give
// ours = 0.02 s and n = 12,800,000, about 1.56 ns a sample.
void report(benchmark::State& state, double ours, double plain) {
    const double n = double(state.iterations()) * double(kSamples);
    state.counters["ours_ns_per_sample"] = ours * 1e9 / n;
    state.counters["plain_ns_per_sample"] = plain * 1e9 / n;
    state.counters["ratio"] = ours / plain;
}

void Encode(benchmark::State& state) {
    const auto pcm = pcmBytes();
    // static, so the tables are built once by the codec itself, outside any timed section, and
    // shared by both benchmarks.
    static const PlainTables tables;
    std::vector<std::uint8_t> out(kSamples);
    double ours = 0, plain = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto alaw = devices::ALawCodec::encodeWithData(pcm);
        benchmark::DoNotOptimize(alaw);
        const double a = std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        for (std::size_t i = 0; i < kSamples; ++i)
            out[i] = tables.encode[std::uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8)];
        benchmark::DoNotOptimize(out.data());
        // Keeps the plain loop's stores from being dropped as unused, which would leave nothing to
        // time.
        benchmark::ClobberMemory();
        const double b = std::chrono::duration<double>(Clock::now() - t0).count();
        // Only the codec's time drives the reported iteration time; the plain loop's time reaches
        // only the counters.
        state.SetIterationTime(a);
        ours += a;
        plain += b;
    }
    report(state, ours, plain);
}

void Decode(benchmark::State& state) {
    // Decoding starts from the codec's own encoding of the same samples; the result is
    // dereferenced, so encodeWithData must return a value here.
    const auto alaw = *devices::ALawCodec::encodeWithData(pcmBytes());
    static const PlainTables tables;
    std::vector<std::int16_t> out(kSamples);
    double ours = 0, plain = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto pcm = devices::ALawCodec::decodeWithData(alaw);
        benchmark::DoNotOptimize(pcm);
        const double a = std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        for (std::size_t i = 0; i < kSamples; ++i) out[i] = tables.decode[alaw[i]];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const double b = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(a);
        ours += a;
        plain += b;
    }
    report(state, ours, plain);
}

}  // namespace

BENCHMARK(Encode)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(Decode)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK_MAIN();
