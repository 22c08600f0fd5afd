// The broadcasts' media server, driven by a raw-socket pusher and viewers written
// here; what it sends is judged byte by byte and by ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "testbed/FrameStamp.h"
#include "tests/testbed/LiveBed.h"

using namespace livetest;
using namespace std::chrono_literals;
using namespace std::string_view_literals;
using testbed::MediaServer;
using Clock = std::chrono::steady_clock;

namespace {

// Writes the bytes exactly as given, zero bytes included, because the length comes from the view
// and not from a terminator; an existing file is overwritten.
void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Returns whatever platform::sandbox::readFile left in the string; the read's own result is not
// checked, so a failed read reaches callers only as bytes that differ from what they expect.
std::string readAll(const std::string& path) {
    std::string bytes;
    platform::sandbox::readFile(path, bytes);
    return bytes;
}

// The numbers stamped into the pictures of an H.264 stream, decoded by ffmpeg.
std::vector<long> stampsOf(const std::string& path, int width, int height) {
    // ffmpeg decodes the Annex B stream to 8-bit gray, one byte per pixel, so its output is a run
    // of pictures of exactly width*height bytes each.
    const std::string gray = devicetest::run("ffmpeg -v error -f h264 -i '" + path + "' -f rawvideo -pix_fmt gray -");
    std::vector<long> out;
    const std::size_t picture = std::size_t(width) * std::size_t(height);
    // Steps one picture at a time and drops a trailing piece shorter than a picture; for 640x360
    // each step is 230400 bytes.
    for (std::size_t at = 0; at + picture <= gray.size(); at += picture) {
        auto n = testbed::stamp::read(reinterpret_cast<const std::uint8_t*>(gray.data() + at), width, width, height);
        // A picture whose stamp can't be read is kept as -1, so the count still matches the
        // pictures decoded and the later comparisons fail at that index.
        out.push_back(n ? long(*n) : -1);
    }
    return out;
}

// Two lowercase digits per byte, high nibble first, so received bytes compare with the expected
// strings in wire order; a byte of 0xc8 becomes "c8".
std::string hex(std::string_view b) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) out += {d[c >> 4], d[c & 15]};
    return out;
}

// ADTS for AAC-LC, 44.1 kHz, mono, as pushers build it, for a frame of `total` bytes.
std::string adtsFor(std::size_t total) {
    // The length `total` is spread over three bytes: bits 11 and 12 go into the low bits of the
    // fourth byte, bits 3 to 10 fill the fifth, and bits 0 to 2 take the top of the sixth. For
    // total 12 that gives 0x40, 0x01 and (4 << 5) + 0x1F = 0x9F. ADTS keeps this length in 13
    // bits, so total must stay below 8192.
    const char h[7] = {char(0xFF),
                       char(0xF1),
                       char(0x50),
                       char(0x40 + (total >> 11)),
                       char((total >> 3) & 0xFF),
                       char(((total & 7) << 5) + 0x1F),
                       char(0xFC)};
    return std::string(h, 7);
}

class MediaServerTest : public LiveBed {
protected:
    // A pusher of broadcast 160, logged in and accepted.
    std::unique_ptr<Wire> push(std::int64_t id = 160, int width = 1280, int height = 720) {
        auto w = std::make_unique<Wire>(media_->port(), 5);
        // EXPECT rather than ASSERT because gtest's ASSERT macros can't be used in a function that
        // returns a value; a failure is recorded and the wire is still returned.
        EXPECT_TRUE(w->send(pushLogin(std::uint32_t(id), broadcast(id).token, width, height)));
        auto r = readLoginReply(*w);
        EXPECT_TRUE(r && r->result == 200);
        return w;
    }
    // Waits until the server has `n` viewers of a broadcast.
    void awaitViewers(std::int64_t id, int n) {
        // Polls every 10 ms for up to 200 rounds, about 2 s, because the server registers a viewer
        // after the test's login has gone out. The ASSERT only ends this helper, so callers carry
        // on after a failure here.
        for (int i = 0; i < 200 && media_->viewerCount(id) != n; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(media_->viewerCount(id), n);
    }
};

TEST_F(MediaServerTest, AViewerOfTheTestbedFeedGetsNumberedPicturesAndSoundPacedFromAKeyFrame) {
    // 1001's token is not ASCII: the login counts its UTF-8 bytes.
    const std::string token = broadcast(1001).token;
    Wire w(media_->port(), 30);
    const std::string login = viewLogin(1001, token);
    // The view login is 20 bytes plus the token; size() counts the token's UTF-8 bytes, not its
    // characters, and the server must count the same way.
    ASSERT_EQ(login.size(), 20 + token.size());
    ASSERT_TRUE(w.send(login));
    std::string reply;
    // The 16-byte reply is followed at once by the feed's 7 bytes of media parameters.
    ASSERT_TRUE(w.read(16 + 7, reply));
    EXPECT_EQ(hex(reply.substr(0, 16)),
              "21436587"
              "10000000"
              "01000034"
              "c8000000");
    EXPECT_EQ(hex(reply.substr(16)),
              "01"
              "19"
              "8002"
              "6801"
              "01");  // H.264, 25 fps, 640x360, AAC

    std::string video, audio;
    std::vector<Frame> frames;
    int pictures = 0;
    const auto start = Clock::now();
    // Collects frames until 50 pictures have come, keeping the sound in between; any other frame
    // type fails at once.
    while (pictures < 50) {
        auto f = readMediaFrame(w);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->type == 8 || f->video()) << f->type;
        if (f->video()) {
            ++pictures;
            video += f->payload;
        } else {
            audio += f->payload;
        }
        frames.push_back(std::move(*f));
    }
    const auto took = Clock::now() - start;
    // 2 s of pictures: the group kept for new viewers (at most 1 s) at once, then real time.
    EXPECT_GE(took, 1000ms);

    // A new viewer's first frame must be a key frame, type 10.
    ASSERT_EQ(frames[0].type, 10);
    EXPECT_EQ(nalTypes(frames[0].payload), "7 8 5 ");  // parameter sets, IDR; no SEI
    std::uint64_t lastVideo = 0, lastAudio = 0;
    int audios = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(f.pts);
        // Times are in microseconds, so one picture at 25 fps is 40000.
        ASSERT_GE(f.pts, kFirstPts);
        if (f.video()) {
            // Key frames carry the parameter sets and an IDR picture; every other picture is a
            // single non-IDR slice.
            EXPECT_EQ(nalTypes(f.payload), f.type == 10 ? "7 8 5 " : "1 ");
            EXPECT_EQ((f.pts - kFirstPts) % 40000, 0u);
            if (lastVideo) {
                // Consecutive pictures are exactly one picture apart, so none is dropped or
                // repeated.
                EXPECT_EQ(f.pts, lastVideo + 40000);
            }
            lastVideo = f.pts;
        } else {
            ASSERT_GE(f.payload.size(), 8u);
            EXPECT_EQ(f.payload.substr(0, 7), adtsFor(f.payload.size()));
            // Sound frames of 1024 samples at 44.1 kHz, never before the first picture.
            EXPECT_GE(f.pts, frames[0].pts);
            const std::uint64_t offset = f.pts - kFirstPts;
            // A 1024-sample frame at 44.1 kHz lasts 1'024'000'000/44100 µs, about 23219.95, so
            // this is the frame index with half the divisor added to round. For offset 23219:
            // (23219*44100 + 512'000'000) / 1'024'000'000 = 1.
            const std::uint64_t k = (offset * 44100 + 512'000'000) / 1'024'000'000;  // the nearest frame
            // The pts must equal frame k's start time with the fraction truncated. For k = 1 that
            // is 23219, so a pts one microsecond off fails.
            EXPECT_EQ(offset, k * 1'024'000'000 / 44100);
            if (lastAudio) {
                EXPECT_GT(f.pts, lastAudio);
            }
            lastAudio = f.pts;
            ++audios;
        }
    }
    // 2 s of sound is about 86 frames of 1024 samples at 44.1 kHz; 80 leaves room for sound cut
    // off at either end.
    EXPECT_GE(audios, 80);

    writeFile(dir_ + "/live.h264", video);
    // The picture payloads, concatenated without their frame headers, form a stream ffmpeg can
    // decode.
    const auto stamps = stampsOf(dir_ + "/live.h264", 640, 360);
    ASSERT_EQ(stamps.size(), 50u);
    // Key frames come every 25 pictures, so the first picture's stamp is a multiple of 25.
    EXPECT_EQ(stamps[0] % 25, 0);  // a key frame
    // Stamps go up by one per picture and wrap at 256: from 250, picture 10 must read (250 + 10) %
    // 256 = 4.
    for (std::size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], (stamps[0] + long(i)) % 256) << i;

    writeFile(dir_ + "/live.aac", audio);
    // ffprobe reads the concatenated ADTS frames as a raw AAC stream. Its JSON gives sample_rate
    // as a string and channels as a number, hence string() for one and int64Value() for the other.
    const auto probe = platform::json::parse(
        devicetest::run("ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels -of json '" +
                        dir_ + "/live.aac'"));
    const auto s = probe.get("streams").at(0);
    EXPECT_EQ(s.get("codec_name").string(), "aac");
    EXPECT_EQ(s.get("profile").string(), "LC");
    EXPECT_EQ(s.get("sample_rate").string(), "44100");
    EXPECT_EQ(s.get("channels").int64Value(), 1);
}

TEST_F(MediaServerTest, TheDirectlyWatchedBroadcastIs720pAndTwoViewersGetTheSameFrames) {
    std::string params;
    // `params` receives the 7 media-parameter bytes this viewer got, checked against 1280x720
    // below.
    auto a = watch(150, &params);
    EXPECT_EQ(hex(params),
              "01"
              "19"
              "0005"
              "d002"
              "01");  // 1280x720
    auto b = watch(150);
    // Each starts at a key frame and, from the later one's first frame on, both see the same stream.
    auto fa = readMediaFrame(*a), fb = readMediaFrame(*b);
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(fa->type, 10);
    EXPECT_EQ(fb->type, 10);
    while (fa->pts < fb->pts) ASSERT_TRUE(fa = readMediaFrame(*a));
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(fa && fb);
        EXPECT_EQ(fa->type, fb->type);
        EXPECT_EQ(fa->pts, fb->pts);
        EXPECT_EQ(fa->payload, fb->payload);
        fa = readMediaFrame(*a);
        fb = readMediaFrame(*b);
    }
}

TEST_F(MediaServerTest, PushedFramesReachEveryViewerAndALateViewerStartsAtTheLatestKeyFrame) {
    const std::string token = broadcast(160).token;
    Wire p(media_->port(), 5);
    const std::string login = pushLogin(160, token, 640, 480);
    // A push login is 27 bytes plus the token, 7 more than a view login. Its reply is the 16 bytes
    // alone, with no media parameters after them.
    ASSERT_EQ(login.size(), 27 + token.size());
    ASSERT_TRUE(p.send(login));
    std::string reply;
    ASSERT_TRUE(p.read(16, reply));
    EXPECT_EQ(hex(reply),
              "21436587"
              "10000000"
              "01000031"
              "c8000000");
    // Nothing more comes to a pusher.
    p.setTimeout(0.3);
    std::string more;
    EXPECT_FALSE(p.read(1, more));
    EXPECT_TRUE(p.timedOut());

    std::string params;
    auto v1 = watch(160, &params);
    auto v2 = watch(160);
    // Viewers get the parameters the pusher gave at login, 640x480, not those of the testbed feed.
    EXPECT_EQ(hex(params),
              "01"
              "19"
              "8002"
              "e001"
              "01");  // the pusher's MediaParams
    // Both viewers must be registered before anything is pushed, or they could miss the first key
    // frame.
    awaitViewers(160, 2);

    struct Sent {
        int type;
        std::uint64_t pts;
        std::string payload;
    };
    const std::string sps("\0\0\0\1\x67\x42\xc0\x1e", 8), pps("\0\0\0\1\x68\xce\x3c\x80", 8);
    // Sound pts fall between picture pts on the same microsecond scale. The first sound frame
    // comes before any key frame, so no viewer gets it, which is why the reading loop starts at
    // index 1.
    const std::vector<Sent> sent = {
        {8, 999'960'000, adtsFor(12) + "early"},  // before any key frame: nobody gets it
        {10, 1'000'000'000, sps + pps + std::string("\0\0\0\1\x65\x88\x84", 7)},
        {9, 1'000'040'000, std::string("\0\0\0\1\x41\x9a\x20", 7)},
        {8, 1'000'046'439, adtsFor(12) + "sound"},
        {9, 1'000'080'000, std::string("\0\0\0\1\x41\x9a\x40", 7)},
        {10, 1'000'120'000, sps + pps + std::string("\0\0\0\1\x65\x88\x99", 7)},
        {9, 1'000'160'000, std::string("\0\0\0\1\x41\x9a\x60", 7)},
        {8, 1'000'162'539, adtsFor(12) + "later"},
    };
    for (const auto& s : sent) ASSERT_TRUE(p.send(frame(s.type, s.pts, s.payload)));
    // Each viewer must get the seven later frames in the order sent, each with its header length
    // equal to its payload size.
    for (Wire* v : {v1.get(), v2.get()})
        for (std::size_t i = 1; i < sent.size(); ++i) {
            auto f = readMediaFrame(*v);
            ASSERT_TRUE(f) << i;
            EXPECT_EQ(f->type, sent[i].type);
            EXPECT_EQ(f->length, sent[i].payload.size());
            EXPECT_EQ(f->pts, sent[i].pts);
            EXPECT_EQ(f->payload, sent[i].payload);
        }

    // A viewer who comes now starts at the second key frame, then goes on live.
    auto v3 = watch(160);
    // A late viewer begins at index 5, the second key frame, and then gets the frames that
    // followed it.
    for (std::size_t i = 5; i < sent.size(); ++i) {
        auto f = readMediaFrame(*v3);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->pts, sent[i].pts);
        EXPECT_EQ(f->payload, sent[i].payload);
    }
    // One more picture, pushed after v3 joined, must reach all three viewers live.
    ASSERT_TRUE(p.send(frame(9, 1'000'200'000, "\0\0\0\1\x41"sv)));
    for (Wire* v : {v1.get(), v2.get(), v3.get()}) {
        auto f = readMediaFrame(*v);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->pts, 1'000'200'000u);
    }

    // A second pusher is refused while the first is on.
    Wire q(media_->port(), 5);
    // A second push login for the same broadcast, with pushLogin's default picture size, is
    // answered 409 under the push reply command while p is still connected.
    ASSERT_TRUE(q.send(pushLogin(160, token)));
    auto r = readLoginReply(q);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, 409);
    EXPECT_EQ(r->command, kPushReply);

    // What the pusher sent, for the push client's tests.
    p.close();
    std::vector<MediaServer::PushSession> sessions;
    // Polls for up to about 2 s until the session is no longer open, since closing on the test's
    // side reaches the server asynchronously.
    for (int i = 0; i < 200; ++i) {
        sessions = media_->pushSessions();
        if (!sessions.empty() && !sessions[0].open) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(sessions.size(), 1u);
    const auto& s = sessions[0];
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.liveId, 160);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.fps, 25);
    // Six pictures: the five in `sent` plus the one pushed after v3 joined. Three sound frames,
    // the early one included, so the session counts what the pusher sent, not what viewers got.
    EXPECT_EQ(s.videoFrames, 6);
    EXPECT_EQ(s.keyFrames, 2);
    EXPECT_EQ(s.audioFrames, 3);
    EXPECT_EQ(s.firstVideoPts, 1'000'000'000u);
    EXPECT_EQ(s.lastVideoPts, 1'000'200'000u);
    EXPECT_TRUE(s.videoPtsInOrder);
    EXPECT_TRUE(s.audioPtsInOrder);
    std::string videoBytes, audioBytes;
    // The expected files are the payloads split by type and concatenated in arrival order without
    // frame headers; the extra picture is appended last.
    for (const auto& x : sent) (x.type == 8 ? audioBytes : videoBytes) += x.payload;
    EXPECT_EQ(readAll(s.videoFile), videoBytes + std::string("\0\0\0\1\x41", 5));
    EXPECT_EQ(readAll(s.audioFile), audioBytes);
}

TEST_F(MediaServerTest, LoginsAreCheckedAndRefusalsAnswered) {
    const std::string t160 = broadcast(160).token;
    // The header-only cases sit at the edges: 1025 is one over 1024, and 19 and 26 are one byte
    // short of a view login (20 plus token) and a push login (27 plus token) with an empty token.
    struct Case {
        const char* name;
        std::string bytes;
        int result;  // 0: closed without a reply
        const char* refusal;
    } cases[] = {
        {"wrong token", viewLogin(160, "x" + t160), 403, ""},
        {"the GetMS token", viewLogin(1001, "ms-1001-media"), 403, ""},
        {"no such broadcast", viewLogin(999, t160), 404, ""},
        {"ended broadcast", viewLogin(1002, broadcast(1002).token), 404, ""},
        {"push to the testbed's feed", pushLogin(150, broadcast(150).token), 409, ""},
        {"token count too long", header(kViewLogin).u32(160).u32(std::uint32_t(t160.size() + 1)).raw(t160).done(), 400,
         ""},
        {"push token count short", header(kPushLogin).u32(160).raw("\1\x19\0\5\xd0\2\1").u32(2).raw(t160).done(), 400,
         ""},
        {"bad magic",
         [&] {
             auto b = viewLogin(160, t160);
             // Only the first byte of the magic changes; everything else is a valid login.
             b[0] = 0;
             return b;
         }(),
         0, "bad magic"},
        {"unknown command", header(0x43000002u).u32(160).text(t160).done(), 0, "unknown command"},
        {"length over 1024", Packet().u32(kMagic).u32(1025).u32(kViewLogin).b, 0, "length 1025"},
        {"length below a login", Packet().u32(kMagic).u32(19).u32(kViewLogin).b, 0, "length 19"},
        {"push below a login", Packet().u32(kMagic).u32(26).u32(kPushLogin).b, 0, "length 26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log leaves only this case's entry in logins().
        media_->clearLogs();
        Wire w(media_->port(), 5);
        ASSERT_TRUE(w.send(c.bytes));
        std::string rest;
        ASSERT_TRUE(w.closedByPeer(&rest));  // at once, never waiting for a length it refused
        if (c.result) {
            // The reply is the magic, a length of 16, a command and then the result, read as a
            // signed 32-bit value at offset 12.
            ASSERT_EQ(rest.size(), 16u);
            EXPECT_EQ(le32(rest, 0), kMagic);
            EXPECT_EQ(le32(rest, 4), 16u);
            EXPECT_EQ(std::int32_t(le32(rest, 12)), c.result);
        } else {
            EXPECT_EQ(rest, "");
        }
        const auto logins = media_->logins();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].result, c.result);
        // Answered logins log an empty refusal; a connection closed without a reply logs the
        // reason shown in the case.
        EXPECT_EQ(logins[0].refusal, c.refusal);
    }
}

TEST_F(MediaServerTest, APusherThatBreaksTheFrameLayoutIsHungUp) {
    // Each round pushes one good key frame and then the bad bytes. 4194305 is (4 << 20) + 1, one
    // past 4 MiB; 8192 is one past the 8191-byte limit on sound.
    struct Case {
        const char* name;
        std::string bytes;
        bool pusherCloses;
        const char* error;
    } cases[] = {
        {"frame type 7", frame(7, 1, "x"), false, "frame type 7"},
        {"type 13", frame(13, 1, "12345678"), false, "frame type 13"},
        {"video over 4 MiB", Packet().u8(10).u32((4u << 20) + 1).b, false, "frame of 4194305 bytes"},
        {"sound over 8191 bytes", Packet().u8(8).u32(8192).b, false, "frame of 8192 bytes"},
        {"cut short", frame(9, 1, "0123456789").substr(0, 15), true, "frame cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media_->clearLogs();
        // A new pusher each round; clearLogs beforehand means pushSessions holds only this round's
        // session.
        auto p = push();
        ASSERT_TRUE(p->send(frame(10, 5, "\0\0\0\1\x65"sv)));  // a good frame first
        ASSERT_TRUE(p->send(c.bytes));
        // With a frame cut short the server is still waiting for the rest, so the test closes its
        // own side. In the other cases the server must hang up.
        if (c.pusherCloses)
            p->close();
        else
            EXPECT_TRUE(p->closedByPeer());
        std::vector<MediaServer::PushSession> s;
        for (int i = 0; i < 200; ++i) {
            s = media_->pushSessions();
            if (s.size() == 1 && !s[0].open) break;
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(s.size(), 1u);
        EXPECT_FALSE(s[0].open);
        EXPECT_EQ(s[0].error, c.error);
        // Only the good frame is counted; the rejected one is not.
        EXPECT_EQ(s[0].videoFrames, 1);
    }
}

TEST_F(MediaServerTest, ViewerScriptsShowOnTheWire) {
    using F = MediaServer::Fault;
    struct Case {
        const char* name;
        MediaServer::Script script;
        // What the viewer sees after the reply.
        int videoFramesBefore;  // regular video frames that come first
        int expectType;         // then a header of this type; -1: nothing, the connection stays; -2: the end;
                                // -3: a frame cut short by the end
        std::uint32_t expectLength;
    };
    // Builds a script for the testbed feed 1001 with one case's settings applied.
    auto with = [](auto f) {
        MediaServer::Script s;
        s.liveId = 1001;
        f(s);
        return s;
    };
    // Cases that leave faultAfterFrames unset get the fault before any picture. "oversized by
    // default" expects 0x7FFFFFFF when faultLength is not given.
    const Case cases[] = {
        {"stop sending", with([](auto& s) { s.stopAfterFrames = 3; }), 3, -1, 0},
        {"drop", with([](auto& s) { s.dropAfterFrames = 4; }), 4, -2, 0},
        {"bad type", with([](auto& s) {
             s.fault = F::BadType;
             s.faultAfterFrames = 2;
         }),
         2, 7, 0},
        {"type 13", with([](auto& s) {
             s.fault = F::BadType;
             s.faultType = 13;
         }),
         0, 13, 0},
        {"oversized", with([](auto& s) {
             s.fault = F::Oversized;
             s.faultAfterFrames = 1;
             s.faultLength = 0x10000000;
         }),
         1, 9, 0x10000000},
        {"oversized by default", with([](auto& s) { s.fault = F::Oversized; }), 0, 9, 0x7FFFFFFF},
        {"truncated", with([](auto& s) {
             s.fault = F::Truncated;
             s.faultAfterFrames = 2;
         }),
         2, -3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is set before watch, so it acts on this viewer's connection.
        media_->script(c.script);
        auto w = watch(1001);
        int videos = 0;
        // Counts only pictures; sound frames may come between them in any number.
        while (videos < c.videoFramesBefore) {
            auto f = readMediaFrame(*w, 600000);
            ASSERT_TRUE(f);
            ASSERT_TRUE(f->type == 8 || f->video()) << f->type;
            if (f->video()) ++videos;
        }
        if (c.expectType < 0) {
            // Sound due before the next picture may still come; then silence or the end.
            w->setTimeout(c.expectType == -1 ? 0.6 : 5);
            std::optional<Frame> f;
            while ((f = readMediaFrame(*w, 600000))) ASSERT_EQ(f->type, 8);
            EXPECT_EQ(w->timedOut(), c.expectType == -1);
            continue;
        }
        std::optional<Frame> f;
        // Skips sound until the scripted header arrives.
        while ((f = readMediaFrame(*w, 600000)) && f->type == 8) {
        }
        ASSERT_TRUE(f);
        EXPECT_EQ(f->type, c.expectType);
        EXPECT_EQ(f->length, c.expectLength);
        // The oversized header announces bytes that are not sent. The server must send nothing
        // after it and keep the connection open, so the read times out.
        if (c.expectType == 9) {  // nothing follows the oversized header
            w->setTimeout(0.5);
            std::string b;
            EXPECT_FALSE(w->read(1, b));
            EXPECT_TRUE(w->timedOut());
        }
    }
}

TEST_F(MediaServerTest, ReplyScriptsAndDropsShowOnTheWire) {
    // Result, header fields and delay of the reply.
    MediaServer::Script s;
    // A view-role script with only a result code: the reply carries 503, and the server closes the
    // connection after it.
    s.role = MediaServer::Role::View;
    s.resultCode = 503;
    media_->script(s);
    // Scripts are used in the order given: the first view login below gets 503, and the second
    // gets these header fields and this delay.
    s = {};
    s.magic = 0x12345678;
    s.length = 1025;
    s.command = 0x34000002;
    s.delaySeconds = 0.3;
    media_->script(s);
    {
        Wire w(media_->port(), 5);
        ASSERT_TRUE(w.send(viewLogin(1001, broadcast(1001).token)));
        std::string rest;
        ASSERT_TRUE(w.closedByPeer(&rest));
        ASSERT_EQ(rest.size(), 16u);
        EXPECT_EQ(le32(rest, 12), 503u);
    }
    {
        Wire w(media_->port(), 5);
        const auto before = Clock::now();
        ASSERT_TRUE(w.send(viewLogin(1001, broadcast(1001).token)));
        auto r = readLoginReply(w);
        ASSERT_TRUE(r);
        // The reply must not come before the scripted 0.3 s delay.
        EXPECT_GE(Clock::now() - before, 300ms);
        EXPECT_EQ(r->magic, 0x12345678u);
        EXPECT_EQ(r->length, 1025u);
        EXPECT_EQ(r->command, 0x34000002u);
        // The result stays 200 because this script sets none, while magic, length and command are
        // replaced.
        EXPECT_EQ(r->result, 200);
    }
    // A pusher hung up after two pictures, and viewers dropped on demand.
    s = {};
    s.role = MediaServer::Role::Push;
    // The script's role is Push, so it applies to the pusher opened next.
    s.dropAfterFrames = 2;
    media_->script(s);
    auto p = push();
    // The send results are ignored because the third send may meet the server's hang-up.
    for (int i = 0; i < 3; ++i) p->send(frame(i == 0 ? 10 : 9, std::uint64_t(i) * 40000, "\0\0\0\1\x65"sv));
    EXPECT_TRUE(p->closedByPeer());
    // back() is the most recent session, the one just hung up.
    EXPECT_EQ(media_->pushSessions().back().videoFrames, 2);
    auto v = watch(1003);
    awaitViewers(1003, 1);
    // Ends the viewer connections of 1003; the viewer sees the close.
    media_->dropConnections(1003, MediaServer::Role::View);
    EXPECT_TRUE(v->closedByPeer());
}

TEST_F(MediaServerTest, AViewerThatStopsReadingIsHungUpNotBufferedWithoutEnd) {
    auto p = push();
    auto slow = watch(160);
    awaitViewers(160, 1);
    // 24 MiB pushed to a viewer that reads nothing: beyond its socket buffers and
    // the server's bound on what it keeps for one viewer.
    const std::string big = std::string("\0\0\0\1\x65"sv) + std::string((3u << 20) - 5, 'x');
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(p->send(frame(i == 0 ? 10 : 9, std::uint64_t(i) * 40000, big)));
    // Allows up to about 3 s for the server to give up on the viewer that reads nothing.
    for (int i = 0; i < 300 && media_->viewerCount(160) != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(media_->viewerCount(160), 0);
    EXPECT_TRUE(slow->closedByPeer());
    // The pusher goes on.
    EXPECT_TRUE(p->send(frame(9, 9 * 40000, "\0\0\0\1\x41"sv)));
}

}  // namespace
