/*
 * Makes the testbed's video and sound with FFmpeg and keeps them. drawPicture paints each picture
 * that encodeH264Clip feeds to libx264, and soundSample gives each sample that encodeAacClip feeds
 * to the AAC encoder; both encoders check the output against what the servers rely on before
 * handing back a shared, read-only clip. serializeClip/parseClip and serializeAac/parseAac turn
 * clips into little-endian files and back, and the parsers refuse any file whose header differs
 * from the spec asked for. ClipCache ties these together through cached(): memory first, then the
 * folder, then a fresh encoding that is written back. adtsHeader and mediaAccessUnit reshape
 * single frames the way the servers send them.
 */
#include "testbed/MediaClips.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/foundation/Sandbox.h"
#include "testbed/FrameStamp.h"

namespace testbed::media {

namespace {

constexpr char kClipMagic[] = "TBCLIP01";
constexpr char kAacMagic[] = "TBAAC001";
// Upper bound on one encoded picture, 4 MiB. It is checked after encoding and again on every frame
// length read from a file.
constexpr std::size_t kMaxClipFrame = std::size_t(4) << 20;
// The ADTS header adds 7 bytes of its own, and 8184 + 7 = 8191 is the largest 13-bit length.
constexpr std::size_t kMaxAacFrame = 8184;  // what a 13-bit ADTS frame length leaves
// A cache file above 256 MiB is not read at all; the clip is encoded again instead.
constexpr std::uintmax_t kMaxClipFile = std::uintmax_t(256) << 20;

struct Yuv {
    std::uint8_t y, u, v;
};

// Colour bars in limited-range BT.601, left to right.
constexpr Yuv kBars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                          {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

// FFmpeg's free functions take the address of the pointer, so they are wrapped here; held in
// unique_ptr, they release the context, frame and packet on every early return below.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Appends v as four bytes, lowest first, the byte order of every count and length in the clip
// files; for example, 640 gives 80 02 00 00.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

// Reads back what put32 wrote at offset `at`; the caller must make sure four bytes exist there.
std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(s[at + std::size_t(i)])) << (8 * i);
    return v;
}

// Always returns false, so `return fail(error, why), nullptr` stores the reason (when a place for
// it was given) and returns null in one statement.
bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

}  // namespace

// Both sides must be even because the chroma planes are half the size in each direction.
bool ClipSpec::valid() const {
    return width >= 64 && width <= 1920 && height >= 36 && height <= 1080 && width % 2 == 0 && height % 2 == 0 &&
           fps >= 1 && fps <= 60 && frames >= 1 && frames <= 3000 && keyInterval >= 1 && keyInterval <= 1000;
}

std::string ClipSpec::key() const {
    return std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(fps) + "fps-" +
           std::to_string(frames) + "f-k" + std::to_string(keyInterval);
}

bool AacSpec::valid() const { return frames >= 1 && frames <= 20000; }

std::string AacSpec::key() const { return "aac-44100-mono-" + std::to_string(frames) + "f"; }

void drawPicture(const ClipSpec& spec, int index, std::uint8_t* y, int yStride, std::uint8_t* u, std::uint8_t* v,
                 int cStride) {
    const int w = spec.width, h = spec.height;
    // Each luma column takes bar x * 8 / w: at width 640, columns 0 to 79 are bar 0 and column 80
    // starts bar 1.
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) y[row * yStride + x] = kBars[x * 8 / w].y;
    for (int row = 0; row < h / 2; ++row)
        for (int x = 0; x < w / 2; ++x) {
            // A chroma column covers luma columns 2x and 2x+1, so it looks up the bar at 2x to
            // keep the same boundaries as the luma plane.
            const Yuv& c = kBars[(2 * x) * 8 / w];
            u[row * cStride + x] = c.u;
            v[row * cStride + x] = c.v;
        }
    // A grey square crosses the picture once every two seconds.
    const int side = std::max(4, h / 6) & ~1;
    const int period = std::max(1, 2 * spec.fps);
    // Side, left and top are rounded down to even so that the square's chroma, drawn at half of
    // each, lines up with its luma. At 640x360 and 25 fps the side is 60, top is 150 and the
    // period is 50 pictures; picture 25 puts the left edge at 25 * 580 / 50 = 290.
    const int left = ((index % period) * (w - side) / period) & ~1;
    const int top = ((h - side) / 2) & ~1;
    for (int row = top; row < top + side; ++row) std::fill_n(y + row * yStride + left, side, std::uint8_t(128));
    // The chroma square spans rows top/2 to (top+side)/2 and side/2 columns from left/2: rows 75
    // to 104 and 30 columns from 145 in the example above.
    for (int row = top / 2; row < (top + side) / 2; ++row) {
        std::fill_n(u + row * cStride + left / 2, side / 2, std::uint8_t(128));
        std::fill_n(v + row * cStride + left / 2, side / 2, std::uint8_t(128));
    }
    // The frame number goes on last, over the bars and the square.
    stamp::draw(y, yStride, u, v, cStride, w, h, std::uint32_t(index));
}

// Every failure returns null with a reason, and the deleters free the encoder context, frame and
// packet either way.
std::shared_ptr<const H264Clip> encodeH264Clip(const ClipSpec& spec, std::string* error) {
    if (!spec.valid()) return fail(error, "clip size out of range"), nullptr;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return fail(error, "no libx264 encoder in this FFmpeg"), nullptr;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> c(avcodec_alloc_context3(codec));
    if (!c) return fail(error, "out of memory"), nullptr;
    c->width = spec.width;
    c->height = spec.height;
    // Timestamps count pictures: picture i gets pts i in a time base of 1/fps.
    c->time_base = AVRational{1, spec.fps};
    c->framerate = AVRational{spec.fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = spec.keyInterval;
    c->max_b_frames = 0;
    // One thread, one slice: the same bytes every time, one picture per packet.
    c->thread_count = 1;
    // These options are set by name on libx264's private data before avcodec_open2. keyint equal
    // to min-keyint, with scenecut=0, keeps libx264 from placing key frames of its own between the
    // ones asked for.
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "crf", "26", 0);
    const std::string params = "keyint=" + std::to_string(spec.keyInterval) +
                               ":min-keyint=" + std::to_string(spec.keyInterval) + ":scenecut=0:bframes=0:log=0";
    av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return fail(error, "libx264 does not open"), nullptr;

    // One frame buffer is reused for every picture; av_frame_make_writable in the loop gives a
    // fresh buffer if the encoder still holds a reference to the previous one.
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!frame || !packet) return fail(error, "out of memory"), nullptr;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = spec.width;
    frame->height = spec.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return fail(error, "out of memory"), nullptr;

    auto clip = std::make_shared<H264Clip>();
    clip->spec = spec;
    // Collects every packet the encoder has ready. EAGAIN (it needs more input) and EOF (it is
    // flushed) both end a round normally; any other negative code is a failure.
    auto drain = [&]() -> bool {
        for (;;) {
            const int rc = avcodec_receive_packet(c.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            EncodedFrame f;
            f.bytes.assign(reinterpret_cast<const char*>(packet->data), std::size_t(packet->size));
            f.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            clip->frames.push_back(std::move(f));
            av_packet_unref(packet.get());
        }
    };
    for (int i = 0; i < spec.frames; ++i) {
        if (av_frame_make_writable(frame.get()) < 0) return fail(error, "frame not writable"), nullptr;
        drawPicture(spec, i, frame->data[0], frame->linesize[0], frame->data[1], frame->data[2], frame->linesize[1]);
        frame->pts = i;
        frame->pict_type = i % spec.keyInterval == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(c.get(), frame.get()) < 0 || !drain()) return fail(error, "encoding failed"), nullptr;
    }
    // A null frame flushes the encoder, so the pictures it still holds come out before the checks
    // below.
    if (avcodec_send_frame(c.get(), nullptr) < 0 || !drain()) return fail(error, "encoding failed"), nullptr;

    // Servers rely on one packet per picture, IDRs where asked, each led by its
    // parameter sets behind 4-byte start codes.
    if (clip->frames.size() != std::size_t(spec.frames))
        return fail(error, "encoder gave a packet count that differs"), nullptr;
    // Each key frame's first five bytes must equal this prefix, or the clip is refused.
    static const std::string sps("\x00\x00\x00\x01\x67", 5);
    for (std::size_t i = 0; i < clip->frames.size(); ++i) {
        const auto& f = clip->frames[i];
        // wantKey repeats the pict_type choice of the encoding loop, so a key flag on any other
        // picture, or one missing where asked, refuses the clip.
        const bool wantKey = i % std::size_t(spec.keyInterval) == 0;
        if (f.key != wantKey || f.bytes.size() > kMaxClipFrame)
            return fail(error, "unexpected encoder output"), nullptr;
        if (f.key && f.bytes.compare(0, sps.size(), sps) != 0)
            return fail(error, "key frame without leading SPS"), nullptr;
    }
    return clip;
}

float soundSample(std::int64_t index) {
    // The phase is summed over whole seconds so the tone runs on without a click
    // where the frequency changes.
    constexpr std::int64_t kBeep = kAacSampleRate / 10;
    constexpr double kTwoPi = 6.283185307179586;
    const std::int64_t second = index / kAacSampleRate, at = index % kAacSampleRate;
    // Each second holds 4410 samples at 1 kHz and 39,690 at 500 Hz: (4,410,000 + 19,845,000) /
    // 44,100 = 550 whole cycles, so every second starts at phase zero.
    const double cyclesPerSecond = (1000.0 * kBeep + 500.0 * (kAacSampleRate - kBeep)) / kAacSampleRate;
    double cycles = double(second) * cyclesPerSecond;
    // Adds the cycles reached within the current second. For example, index 48,510 is second 1,
    // sample 4410, which gives 550 + 100 = 650 cycles.
    cycles += at < kBeep ? 1000.0 * double(at) / kAacSampleRate
                         : (1000.0 * kBeep + 500.0 * double(at - kBeep)) / kAacSampleRate;
    // Only the fractional cycle goes into sin, which keeps the argument small however far into the
    // sound the index is; the amplitude is 0.3.
    return float(0.3 * std::sin(kTwoPi * (cycles - std::floor(cycles))));
}

std::shared_ptr<const AacClip> encodeAacClip(const AacSpec& spec, std::string* error) {
    if (!spec.valid()) return fail(error, "sound length out of range"), nullptr;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return fail(error, "no AAC encoder in this FFmpeg"), nullptr;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> c(avcodec_alloc_context3(codec));
    if (!c) return fail(error, "out of memory"), nullptr;
    c->sample_rate = kAacSampleRate;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 64000;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, kAacSampleRate};
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return fail(error, "the AAC encoder does not open"), nullptr;
    // The frame loop fills exactly kAacFrameSamples per frame, so an encoder that asks for another
    // frame size is refused rather than fed frames of the wrong size.
    if (c->frame_size != kAacFrameSamples) return fail(error, "AAC frames of another size"), nullptr;

    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!frame || !packet) return fail(error, "out of memory"), nullptr;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = kAacFrameSamples;
    frame->sample_rate = kAacSampleRate;
    av_channel_layout_default(&frame->ch_layout, 1);
    if (av_frame_get_buffer(frame.get(), 0) < 0) return fail(error, "out of memory"), nullptr;

    auto clip = std::make_shared<AacClip>();
    clip->spec = spec;
    // drain has no way to return a reason, so an oversized packet is only noted here and reported
    // after the flush.
    bool tooLong = false;
    auto drain = [&]() -> bool {
        for (;;) {
            const int rc = avcodec_receive_packet(c.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            // The encoder's priming packet comes before sample 0: packet k then
            // holds samples k * 1024 onwards.
            if (packet->pts >= 0) {
                if (std::size_t(packet->size) > kMaxAacFrame) tooLong = true;
                clip->frames.emplace_back(reinterpret_cast<const char*>(packet->data), std::size_t(packet->size));
            }
            av_packet_unref(packet.get());
        }
    };
    for (int i = 0; i < spec.frames; ++i) {
        if (av_frame_make_writable(frame.get()) < 0) return fail(error, "frame not writable"), nullptr;
        auto* samples = reinterpret_cast<float*>(frame->data[0]);
        // Sample numbers run on across frames: frame i holds samples i * 1024 to i * 1024 + 1023.
        for (int n = 0; n < kAacFrameSamples; ++n) samples[n] = soundSample(std::int64_t(i) * kAacFrameSamples + n);
        frame->pts = std::int64_t(i) * kAacFrameSamples;
        if (avcodec_send_frame(c.get(), frame.get()) < 0 || !drain()) return fail(error, "encoding failed"), nullptr;
    }
    if (avcodec_send_frame(c.get(), nullptr) < 0 || !drain()) return fail(error, "encoding failed"), nullptr;
    if (tooLong) return fail(error, "an AAC frame too long for ADTS"), nullptr;
    // After the flush the encoder may give more packets than spec.frames. Fewer is a failure;
    // extra ones are cut off so the clip has exactly spec.frames entries.
    if (clip->frames.size() < std::size_t(spec.frames)) return fail(error, "encoder gave too few packets"), nullptr;
    clip->frames.resize(std::size_t(spec.frames));
    return clip;
}

// av_log_set_level sets FFmpeg's log level for the whole process, not only for these encoders.
void quietMediaLogs() { av_log_set_level(AV_LOG_ERROR); }

std::string adtsHeader(std::size_t aacBytes) {
    // A frame too long for the 13-bit length gives an empty string, which callers can test for.
    if (aacBytes > kMaxAacFrame) return {};
    // The 13-bit length l counts the header's own 7 bytes and is spread over three bytes: its top
    // 2 bits go in h[3], the next 8 in h[4] and the low 3 at the top of h[5]. For 200 bytes, l =
    // 207, giving h[3] = 0x40, h[4] = 25 and h[5] = (7 << 5) + 0x1F = 0xFF.
    const std::size_t l = aacBytes + 7;
    std::string h(7, '\0');
    h[0] = char(0xFF);
    h[1] = char(0xF1);
    h[2] = char(0x50);
    h[3] = char(0x40 + (l >> 11));
    h[4] = char((l >> 3) & 0xFF);
    h[5] = char(((l & 7) << 5) + 0x1F);
    h[6] = char(0xFC);
    return h;
}

std::string mediaAccessUnit(std::string_view annexB) {
    // Units in order, each found between start codes; zero bytes before a start
    // code belong to it, not to the unit they follow.
    std::vector<std::string_view> units;
    // Finds the next 3-byte start code at or after `from`. A 4-byte code is found one byte in, and
    // its leading zero is then trimmed off the end of the unit before it.
    auto startAt = [&](std::size_t from) -> std::size_t {
        for (std::size_t i = from; i + 3 <= annexB.size(); ++i)
            if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) return i;
        return std::string_view::npos;
    };
    // For input 00 00 00 01 67 …, the first search stops at offset 1 and the first unit begins at
    // offset 4.
    std::size_t code = startAt(0);
    while (code != std::string_view::npos) {
        const std::size_t begin = code + 3;
        const std::size_t next = startAt(begin);
        std::size_t end = next == std::string_view::npos ? annexB.size() : next;
        while (end > begin && annexB[end - 1] == 0) --end;
        // Empty units, such as two start codes in a row, are dropped.
        if (end > begin) units.push_back(annexB.substr(begin, end - begin));
        code = next;
    }
    std::string out;
    // put appends units in their original order. With others false it takes only units of type
    // `wanted`; with others true it takes everything except parameter sets. Types 6 and 9 are
    // skipped either way.
    auto put = [&](int wanted, bool others) {
        for (auto u : units) {
            // The NAL type is the low five bits of the unit's first byte.
            const int type = std::uint8_t(u[0]) & 0x1F;
            if (type == 6 || type == 9) continue;
            const bool parameterSet = type == 7 || type == 8;
            if (others ? parameterSet : type != wanted) continue;
            out.append("\x00\x00\x00\x01", 4);
            out.append(u);
        }
    };
    // Three passes give every type 7 unit, then every type 8, then the rest. Input with no start
    // code gives an empty string.
    put(7, false);
    put(8, false);
    put(0, true);
    return out;
}

// The header takes 28 bytes and the table 5 per frame, so every offset is fixed: frame i's entry
// is at 28 + 5i, and the frame data starts at 28 + 5 * count.
std::string serializeClip(const H264Clip& clip) {
    std::string out(kClipMagic, 8);
    put32(out, std::uint32_t(clip.spec.width));
    put32(out, std::uint32_t(clip.spec.height));
    put32(out, std::uint32_t(clip.spec.fps));
    put32(out, std::uint32_t(clip.spec.keyInterval));
    put32(out, std::uint32_t(clip.frames.size()));
    for (const auto& f : clip.frames) {
        out.push_back(f.key ? 1 : 0);
        put32(out, std::uint32_t(f.bytes.size()));
    }
    for (const auto& f : clip.frames) out += f.bytes;
    return out;
}

std::shared_ptr<const H264Clip> parseClip(const std::string& bytes, const ClipSpec& spec) {
    constexpr std::size_t kHead = 8 + 5 * 4;
    if (!spec.valid() || bytes.size() < kHead || bytes.compare(0, 8, kClipMagic) != 0) return nullptr;
    // The header must match the spec asked for, field by field. A file kept for another size or
    // length is refused, and the caller encodes again.
    if (get32(bytes, 8) != std::uint32_t(spec.width) || get32(bytes, 12) != std::uint32_t(spec.height) ||
        get32(bytes, 16) != std::uint32_t(spec.fps) || get32(bytes, 20) != std::uint32_t(spec.keyInterval) ||
        get32(bytes, 24) != std::uint32_t(spec.frames))
        return nullptr;
    const std::size_t count = std::size_t(spec.frames);
    // The subtraction cannot wrap, since size is at least kHead here; the whole table must fit
    // before any entry is read.
    if (bytes.size() - kHead < count * 5) return nullptr;
    auto clip = std::make_shared<H264Clip>();
    clip->spec = spec;
    std::size_t at = kHead + count * 5;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kHead + i * 5;
        const std::size_t length = get32(bytes, entry + 1);
        // A length under 5, above 4 MiB, or past the bytes left refuses the file. Comparing
        // against what is left, rather than testing at + length, means no sum can overflow.
        if (length < 5 || length > kMaxClipFrame || length > bytes.size() - at) return nullptr;
        EncodedFrame f;
        f.key = bytes[entry] != 0;
        f.bytes = bytes.substr(at, length);
        at += length;
        clip->frames.push_back(std::move(f));
    }
    // Bytes left over after the last frame also refuse the file.
    if (at != bytes.size()) return nullptr;
    return clip;
}

// Same layout as serializeClip, with a 12-byte header and 4 bytes per table entry.
std::string serializeAac(const AacClip& clip) {
    std::string out(kAacMagic, 8);
    put32(out, std::uint32_t(clip.frames.size()));
    for (const auto& f : clip.frames) put32(out, std::uint32_t(f.size()));
    for (const auto& f : clip.frames) out += f;
    return out;
}

std::shared_ptr<const AacClip> parseAac(const std::string& bytes, const AacSpec& spec) {
    constexpr std::size_t kHead = 8 + 4;
    if (!spec.valid() || bytes.size() < kHead || bytes.compare(0, 8, kAacMagic) != 0) return nullptr;
    if (get32(bytes, 8) != std::uint32_t(spec.frames)) return nullptr;
    const std::size_t count = std::size_t(spec.frames);
    if (bytes.size() - kHead < count * 4) return nullptr;
    auto clip = std::make_shared<AacClip>();
    clip->spec = spec;
    std::size_t at = kHead + count * 4;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = get32(bytes, kHead + i * 4);
        // Each raw AAC frame must be 1 to 8184 bytes, the range adtsHeader can frame.
        if (length < 1 || length > kMaxAacFrame || length > bytes.size() - at) return nullptr;
        clip->frames.push_back(bytes.substr(at, length));
        at += length;
    }
    if (at != bytes.size()) return nullptr;
    return clip;
}

ClipCache::ClipCache(std::string dir) : dir_(std::move(dir)) {}

std::string ClipCache::pathOf(const std::string& name) const { return platform::sandbox::join(dir_, name); }

namespace {

// From memory, else from the folder, else made (and saved) now; `making` is held
// while one is made so callers of one key wait for one encoding.
template <class Clip, class Spec, class Parse, class Encode, class Serialize>
std::shared_ptr<const Clip> cached(std::mutex& m, std::mutex& making,
                                   std::map<std::string, std::shared_ptr<const Clip>>& clips, const std::string& dir,
                                   const std::string& path, const Spec& spec, Parse parse, Encode encode,
                                   Serialize serialize, std::string* error) {
    const std::string key = spec.key();
    {
        std::lock_guard lock(m);
        if (auto it = clips.find(key); it != clips.end()) return it->second;
    }
    // `making` is one mutex shared by every key, so file reads and encodings happen for one clip
    // at a time. The second lookup finds a clip that another caller finished while this one
    // waited.
    std::lock_guard one(making);
    {
        std::lock_guard lock(m);
        if (auto it = clips.find(key); it != clips.end()) return it->second;
    }
    std::shared_ptr<const Clip> clip;
    // An empty dir keeps clips in memory only. A file that is missing, too big, unreadable or
    // refused by parse falls through to encoding.
    if (!dir.empty()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        std::string bytes;
        if (!ec && size <= kMaxClipFile && platform::sandbox::readFile(path, bytes)) clip = parse(bytes, spec);
    }
    if (!clip) {
        clip = encode(spec, error);
        // A failed encoding is not stored, so the next call tries again. The error text comes only
        // from encode, never from a refused file.
        if (!clip) return nullptr;
        // A folder that cannot be written only costs the next start an encoding.
        if (!dir.empty() && platform::sandbox::createDirectories(dir))
            (void)platform::sandbox::writeFileAtomically(path, serialize(*clip));  // likewise a file
    }
    std::lock_guard lock(m);
    clips[key] = clip;
    return clip;
}

}  // namespace

std::shared_ptr<const H264Clip> ClipCache::h264(const ClipSpec& spec, std::string* error) {
    // The spec is checked before key() names a file, so no path is ever built from an invalid
    // spec.
    if (!spec.valid()) return fail(error, "clip size out of range"), nullptr;
    // Video files are named "h264-" plus the key plus ".clip", for example
    // h264-640x360-25fps-100f-k25.clip.
    return cached<H264Clip>(m_, encoding_, clips_, dir_, pathOf("h264-" + spec.key() + ".clip"), spec, parseClip,
                            encodeH264Clip, serializeClip, error);
}

std::shared_ptr<const AacClip> ClipCache::aac(const AacSpec& spec, std::string* error) {
    if (!spec.valid()) return fail(error, "sound length out of range"), nullptr;
    // The sound key already starts with "aac-", so the default spec's file is
    // aac-44100-mono-441f.clip.
    return cached<AacClip>(m_, encoding_, sounds_, dir_, pathOf(spec.key() + ".clip"), spec, parseAac, encodeAacClip,
                           serializeAac, error);
}

}  // namespace testbed::media
