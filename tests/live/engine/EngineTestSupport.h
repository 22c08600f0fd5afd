#pragma once
// What the engine's tests share, written apart from the code under test: byte
// building in little-endian, a scripted loopback peer that plays a server's part
// byte by byte, ADTS-framed AAC made with FFmpeg's encoder and a hand-written
// header, and video items from the testbed's stamped H.264 clips.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "../../support/LoopbackSocket.h"
#include "platform/foundation/Value.h"
#include "testbed/MediaClips.h"

namespace enginetest {

using platform::Bytes;

// ---- Bytes
inline void putLE(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline Bytes le32(std::uint64_t v) {
    Bytes b;
    putLE(b, v, 4);
    return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::uint64_t getLE(const Bytes& b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + std::size_t(i));
    return v;
}
// magic, length, command, result.
inline Bytes reply16(std::uint32_t magic, std::uint32_t length, std::uint32_t command, std::uint32_t result) {
    return cat({le32(magic), le32(length), le32(command), le32(result)});
}
// A frame on the wire: type, length, pts, payload.
inline Bytes frame(std::uint8_t type, std::uint64_t pts, const Bytes& payload) {
    Bytes b{type};
    putLE(b, payload.size(), 4);
    putLE(b, pts, 8);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// A record as the clients queue it: pts, payload.
inline std::shared_ptr<const Bytes> record(std::uint64_t pts, const Bytes& payload = {}) {
    Bytes b;
    putLE(b, pts, 8);
    b.insert(b.end(), payload.begin(), payload.end());
    return std::make_shared<const Bytes>(std::move(b));
}

// ---- A peer on loopback that runs a script per accepted connection (one at
// a time, on its own thread).
class ScriptedPeer {
public:
    class Conn {
    public:
        Conn(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
        // Until `out` holds n bytes (what it holds already counts); false when
        // the peer closes or `seconds` pass, with what came kept in `out`.
        bool read(std::size_t n, Bytes& out, double seconds = 10) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (out.size() < n) {
                if (closed_ || stop_ || std::chrono::steady_clock::now() > end) return false;
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                std::uint8_t buf[65536];
                const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
                if (got <= 0) {
                    closed_ = true;
                    return false;
                }
                out.insert(out.end(), buf, buf + got);
            }
            return true;
        }
        // One packet behind a 12-byte header that states its length; partial
        // packets are kept across calls that time out.
        bool readPacket(Bytes& out, double seconds = 10) {
            if (!read(12, pending_, seconds)) return false;
            const std::size_t length = std::size_t(getLE(pending_, 4, 4));
            if (length < 12 || length > 4096) {
                closed_ = true;
                return false;
            }
            if (!read(length, pending_, seconds)) return false;
            out.swap(pending_);
            pending_.clear();
            return true;
        }
        bool closed() const { return closed_ || stop_; }
        void close() {
            ::shutdown(fd_, SHUT_RDWR);
            closed_ = true;
        }
        bool write(const Bytes& b) {
            std::size_t done = 0;
            while (done < b.size()) {
                const ssize_t n = ::send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return false;
                done += std::size_t(n);
            }
            return true;
        }
        // Until the client closes (or the peer stops).
        void waitForClose() {
            Bytes ignored;
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                std::uint8_t buf[4096];
                if (::recv(fd_, buf, sizeof buf, 0) <= 0) return;
            }
        }

    private:
        int fd_;
        const std::atomic<bool>& stop_;
        bool closed_ = false;
        Bytes pending_;
    };
    using Script = std::function<void(Conn&, int index)>;

    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        listener_ = testsupport::bindLoopback(16);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
        ::close(listener_.fd);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t port() const { return listener_.port; }
    int connections() const { return connections_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_.fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(listener_.fd, nullptr, nullptr);
            if (fd < 0) continue;
            const int index = connections_++;
            Conn c(fd, stop_);
            script_(c, index);
            ::close(fd);
        }
    }

    Script script_;
    testsupport::LoopbackSocket listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// ---- AAC: FFmpeg's encoder, each packet behind an ADTS header written here.
inline int adtsRateIndex(int rate) {
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    for (int i = 0; i < 12; ++i)
        if (rates[i] == rate) return i;
    return 15;
}
inline Bytes adts(const std::uint8_t* aac, std::size_t n, int rate, int channels) {
    const std::size_t l = n + 7;
    Bytes b{0xFF,
            0xF1,
            std::uint8_t(1 << 6 | adtsRateIndex(rate) << 2 | channels >> 2),
            std::uint8_t((channels & 3) << 6 | l >> 11),
            std::uint8_t(l >> 3),
            std::uint8_t((l & 7) << 5 | 0x1F),
            0xFC};
    b.insert(b.end(), aac, aac + n);
    return b;
}
// `count` ADTS frames of a tone (1024 samples each).
inline std::vector<Bytes> aacFrames(int count, int rate = 44100, int channels = 1, double hz = 440) {
    std::vector<Bytes> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = rate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->bit_rate = 64000 * channels;
    c->profile = FF_PROFILE_AAC_LOW;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return out;
    }
    AVFrame* f = av_frame_alloc();
    AVPacket* p = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(c, p) == 0) {
            if (int(out.size()) < count) out.push_back(adts(p->data, std::size_t(p->size), rate, channels));
            av_packet_unref(p);
        }
    };
    for (int i = 0; int(out.size()) < count && i < count + 8; ++i) {
        f->nb_samples = c->frame_size;
        f->format = c->sample_fmt;
        av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
        f->sample_rate = rate;
        av_frame_get_buffer(f, 0);
        for (int ch = 0; ch < channels; ++ch) {
            auto* s = reinterpret_cast<float*>(f->data[ch]);
            for (int k = 0; k < f->nb_samples; ++k)
                s[k] = 0.4f * float(std::sin(2 * M_PI * hz * double(i * c->frame_size + k) / rate));
        }
        f->pts = std::int64_t(i) * c->frame_size;
        avcodec_send_frame(c, f);
        av_frame_unref(f);
        drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return out;
}

// ---- Video: the testbed's stamped clips (made once per process).
inline std::shared_ptr<const testbed::media::H264Clip> clip(int width = 320, int height = 180, int frames = 50,
                                                            int keyInterval = 25) {
    static testbed::media::ClipCache cache("");
    testbed::media::ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.keyInterval = keyInterval;
    return cache.h264(spec);
}
inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace enginetest
