// A video play's connection against the testbed's camera servers on loopback:
// the reply and the frames as the server sends them, every scripted fault ending
// in its code and text, the time-outs of the reply and none on the frames, and
// the cloud request arriving byte for byte.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "devices/DeviceResultTexts.h"
#include "devices/MP4Writer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "testbed/MediaClips.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/devices/DeviceTestbed.h"
#include "tests/support/TempSandbox.h"

using namespace devices;
using devtest::PlayRecorder;
using devtest::pump;
using testbed::DeviceServer;

namespace {

// Fixture that starts the testbed's camera servers for each test and keeps the latest play's
// recorder and connection. Each call to play() replaces both, so a loop of plays in one test
// checks only the newest play's events.
class DevicePlayTest : public ::testing::Test {
protected:
    // A failed server start stops the test here, before any play tries to connect to a port that
    // has no server behind it.
    void SetUp() override { ASSERT_TRUE(servers.ok()); }

    // A play of a camera channel, heard by a new recorder.
    std::shared_ptr<DevicePlayConnection> play(std::int64_t id, int port, DevicePlayType type = DevicePlayType::Live,
                                               DevicePayload request = nullptr, int serverPort = 0) {
        // A fresh recorder for each play means the events, frames, reply and failure checked
        // afterwards belong to this play alone.
        recorder = std::make_shared<PlayRecorder>();
        auto c = DevicePlayConnection::create(recorder);
        connection = c;  // the caller keeps a play's connection; dropped, it closes
        net::ErrorRef error;
        // A serverPort of 0 falls back to the device server's port, and a null request falls back
        // to the server's live request for id and port. A false start fails the test and prints
        // the error text, but the connection is still returned.
        EXPECT_TRUE(c->start("127.0.0.1", std::uint16_t(serverPort ? serverPort : servers.ports().device),
                             request ? request : servers.liveRequest(id, port), type, &error))
            << (error ? error->text() : "");
        return c;
    }

    devtest::CameraServers servers;
    std::shared_ptr<PlayRecorder> recorder;
    // Declared last, so it is destroyed before the recorder and the servers it may still be
    // connected to.
    std::shared_ptr<DevicePlayConnection> connection;
};

TEST_F(DevicePlayTest, LivePlayReadsTheReplyThenTheServersFramesInOrder) {
    auto c = play(301, 2);
    // The wait ends at 30 video frames or at any finish, so a play that ends early fails the
    // checks below instead of hanging the test.
    ASSERT_TRUE(pump([&] { return recorder->video.size() >= 30 || recorder->finished(); }));
    c->close();
    // Closing by the caller is not a finish: the recorder still reports unfinished after close().
    ASSERT_FALSE(recorder->finished());
    ASSERT_TRUE(recorder->reply);
    EXPECT_EQ(recorder->reply->width, 640);
    EXPECT_EQ(recorder->reply->height, 360);
    EXPECT_EQ(recorder->reply->frameRate, 25);
    EXPECT_TRUE(recorder->reply->hasAudio());
    // The connect event comes first and the reply second, so no frame is heard before the reply
    // has been read.
    EXPECT_EQ(recorder->events.front(), "connect");
    EXPECT_EQ(recorder->events[1], "reply");
    EXPECT_TRUE(c->isClosed());

    // The very frames of the server's clip, in order, key frames where it has them.
    testbed::media::ClipCache cache(TESTBED_MEDIA_CACHE);
    auto clip = cache.h264({640, 360, 25, 100, 25});
    ASSERT_TRUE(clip);
    for (std::size_t i = 0; i < recorder->video.size(); ++i) {
        SCOPED_TRACE(i);
        // Frames are matched by index modulo the clip's length, so a play longer than the clip is
        // checked as the clip repeating from its first frame.
        const auto& f = clip->frames[i % clip->frames.size()];
        EXPECT_EQ(recorder->video[i].key, f.key);
        EXPECT_EQ(devfix::text(*recorder->video[i].payload), f.bytes);
    }
    // At least 20 audio frames arrive in the time of 30 video frames, each 320 bytes, the only
    // audio length checkFrameHeader accepts.
    EXPECT_GE(recorder->audio.size(), 20u);
    for (const auto& a : recorder->audio) EXPECT_EQ(a->size(), 320u);

    // The request line went out as built.
    const auto requests = servers.server().requests();
    // Exactly one request: the play neither reconnects nor resends while it reads frames.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, DeviceServer::Kind::Live);
    EXPECT_EQ(requests[0].result, 200);
    // The bytes the server logged equal a freshly built live request for the same camera and
    // channel, so nothing is added to the request before it is sent.
    EXPECT_EQ(requests[0].bytes, devfix::text(*servers.liveRequest(301, 2)));

    // Closed: nothing more is heard, though the server was still sending.
    const std::size_t heard = recorder->events.size();
    // The condition never holds, so pump simply runs the loop for 0.2 seconds; any event after
    // close() would grow the count.
    devtest::pump([] { return false; }, 0.2);
    EXPECT_EQ(recorder->events.size(), heard);
}

TEST_F(DevicePlayTest, EachScriptedFaultEndsThePlayWithItsCodeAndText) {
    using S = DeviceServer::Script;
    using F = DeviceServer::FrameFault;
    using K = DevicePlayFailure::Kind;
    // One scripted server fault per case, with the failure kind, code and text the play must end
    // in.
    struct Case {
        const char* name;
        std::function<void(S&)> script;
        std::optional<K> kind;  // nullopt: no failure
        std::int64_t code;
        const char* text;
        // Reply faults end the play before any frame (0). Frame faults come after two good frames
        // (faultAfterFrames = 2), so those cases expect 2.
        std::size_t videosBefore;  // video frames heard before the end
    } cases[] = {
        {"refused 401", [](S& s) { s.resultCode = 401; }, K::Refused, 401, "设备密码核对错误.请核实.", 0},
        {"refused 404", [](S& s) { s.resultCode = 404; }, K::Refused, 404, "用户连接数已超过上限.", 0},
        {"refused 1403", [](S& s) { s.resultCode = 1403; }, K::Refused, 1403, "该时段没有录像.", 0},
        {"wrong magic", [](S& s) { s.magic = 0x12345678u; }, K::ReplyHeader, 0, "命令出错(0).请稍后再试.", 0},
        {"total length 24", [](S& s) { s.length = 24; }, K::ReplyHeader, 0, "命令出错(0).请稍后再试.", 0},
        {"total length 26", [](S& s) { s.length = 26; }, K::ReplyHeader, 0, "命令出错(0).请稍后再试.", 0},
        {"cloud command on live", [](S& s) { s.command = 0x30000006u; }, K::ReplyHeader, 0, "命令出错(0).请稍后再试.",
         0},
        {"width top bit", [](S& s) { s.width = 0x8000; }, K::Resolution, 500,
         "Acquisition resolution of the videos error.", 0},
        {"2001 wide", [](S& s) { s.width = 2001; }, K::Resolution, 500, "Acquisition resolution of the videos error.",
         0},
        {"2001 high", [](S& s) { s.height = 2001; }, K::Resolution, 500, "Acquisition resolution of the videos error.",
         0},
        {"unknown frame type", [](S& s) { s.fault = F::UnknownType, s.faultAfterFrames = 2; }, K::FrameHeader, 501,
         "Read FrameHeader Error:Unknow FrameType.", 2},
        {"audio 319", [](S& s) { s.fault = F::ShortAudio, s.faultAfterFrames = 2; }, K::FrameHeader, 503,
         "Read FrameHeader Error:Audio FrameLength error.", 2},
        {"audio 321", [](S& s) { s.fault = F::LongAudio, s.faultAfterFrames = 2; }, K::FrameHeader, 503,
         "Read FrameHeader Error:Audio FrameLength error.", 2},
        {"video 4", [](S& s) { s.fault = F::ShortVideo, s.faultAfterFrames = 2; }, K::FrameHeader, 502,
         "Read FrameHeader Error:Video FrameLength is too large.(4)", 2},
        {"video 512001", [](S& s) { s.fault = F::Oversized, s.faultAfterFrames = 2; }, K::FrameHeader, 502,
         "Read FrameHeader Error:Video FrameLength is too large.(512001)", 2},
        {"negative length", [](S& s) { s.fault = F::NegativeLength, s.faultAfterFrames = 2; }, K::FrameHeader, 502,
         "Read FrameHeader Error:Video FrameLength is too large.(-1)", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a default script for device 302, and the case's lambda changes one
        // or two fields of it.
        S s;
        s.device = 302;
        c.script(s);
        // The server takes the script before play() connects, so the fault applies to this play's
        // reply or frames.
        servers.server().script(s);
        play(302, 1);
        ASSERT_TRUE(pump([&] { return recorder->finished(); }));
        // When no failure was recorded, the last event is printed to show how the play did end.
        ASSERT_TRUE(recorder->failure) << recorder->events.back();
        EXPECT_EQ(recorder->failure->kind, *c.kind);
        EXPECT_EQ(recorder->failure->code, c.code);
        EXPECT_EQ(recorder->failure->text, c.text);
        EXPECT_EQ(recorder->video.size(), c.videosBefore);
        // A scripted fault is a failure and not a disconnect, even though the connection ends
        // closed.
        EXPECT_FALSE(recorder->disconnected);
        EXPECT_TRUE(connection->isClosed());
        // A refused size never reads a frame, though the first header read was queued.
        pump([] { return false; }, 0.1);
        // The last event stays fail after the extra wait in every case, so nothing is heard after
        // a failure.
        EXPECT_EQ(recorder->events.back(), "fail");
    }
}

TEST_F(DevicePlayTest, FramesAtTheBoundsAreReadAndTheEndMarkerEndsInOrder) {
    using S = DeviceServer::Script;
    using F = DeviceServer::FrameFault;
    S s;
    s.device = 302;
    // The fault frame comes after one clip frame, so it is the second video heard; its 5 bytes are
    // the smallest video length the frame check accepts.
    s.fault = F::MinimalVideo;
    s.faultAfterFrames = 1;
    s.endAfterFrames = 4;
    servers.server().script(s);
    play(302, 1);
    ASSERT_TRUE(pump([&] { return recorder->finished(); }));
    // The end marker finishes the play as ended, with no failure and no disconnect.
    EXPECT_TRUE(recorder->ended);
    EXPECT_FALSE(recorder->failure);
    ASSERT_EQ(recorder->video.size(), 5u);  // four of the clip's and the 5-byte one
    EXPECT_EQ(recorder->video[1].payload->size(), 5u);

    // The script is reset so the previous fault and end count do not carry into this play.
    s = S{};
    s.device = 302;
    // 512000 bytes is the largest video length accepted; one byte more fails with code 502.
    s.fault = F::MaximalVideo;
    s.faultAfterFrames = 1;
    s.endAfterFrames = 3;
    servers.server().script(s);
    play(302, 1);
    ASSERT_TRUE(pump([&] { return recorder->finished(); }));
    EXPECT_TRUE(recorder->ended);
    // Two clip frames around the fault frame, which sits at index 1.
    ASSERT_EQ(recorder->video.size(), 3u);
    EXPECT_EQ(recorder->video[1].payload->size(), 512000u);

    // A frame rate of 0 is carried as sent; a play runs at one a second.
    s = S{};
    s.device = 302;
    s.frameRate = 0;
    s.endAfterFrames = 1;
    servers.server().script(s);
    play(302, 1);
    ASSERT_TRUE(pump([&] { return recorder->finished(); }));
    ASSERT_TRUE(recorder->reply);
    // The reply keeps the 0 the server sent; effectiveFrameRate() maps it to 1, while a nonzero
    // rate such as 30 passes through unchanged.
    EXPECT_EQ(recorder->reply->frameRate, 0);
    EXPECT_EQ(recorder->reply->effectiveFrameRate(), 1);
}

TEST_F(DevicePlayTest, APeerThatHangsUpIsADisconnectWithTheSocketsClosedCode) {
    DeviceServer::Script s;
    s.device = 302;
    // The server closes the socket after three frames without sending an end marker, so the play
    // ends as a disconnect, not as an ended play.
    s.stopAfterFrames = 3;
    servers.server().script(s);
    play(302, 1);
    ASSERT_TRUE(pump([&] { return recorder->finished(); }));
    EXPECT_TRUE(recorder->disconnected);
    EXPECT_EQ(recorder->video.size(), 3u);
    // disconnectCause maps the socket's connection-closed error to ClosedByPeer.
    EXPECT_EQ(disconnectCause(recorder->disconnectError), DeviceDisconnectCause::ClosedByPeer);
}

TEST_F(DevicePlayTest, NobodyListeningIsARefusalByItsErrno) {
    // A port that was free a moment ago.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    // sin_port is in network byte order, so it is converted before use.
    const int port = ntohs(a.sin_port);
    ::close(fd);

    // The free port overrides the device server's port, so the connect is refused.
    play(301, 1, DevicePlayType::Live, nullptr, port);
    ASSERT_TRUE(pump([&] { return recorder->finished(); }));
    ASSERT_TRUE(recorder->disconnected);
    ASSERT_TRUE(recorder->disconnectError);
    // The error must carry ECONNREFUSED as a POSIX errno; otherwise its text is printed.
    EXPECT_TRUE(net::isPOSIX(*recorder->disconnectError, ECONNREFUSED)) << recorder->disconnectError->text();
    EXPECT_EQ(disconnectCause(recorder->disconnectError), DeviceDisconnectCause::Refused);
    // A refused connect never reaches the connected state, so no connect event precedes the
    // disconnect.
    EXPECT_FALSE(recorder->connected);
}

TEST_F(DevicePlayTest, NothingIsStartedWithoutARequest) {
    auto r = std::make_shared<PlayRecorder>();
    auto c = DevicePlayConnection::create(r);
    net::ErrorRef error;
    // A null request is refused and the error is filled in.
    EXPECT_FALSE(c->start("127.0.0.1", std::uint16_t(servers.ports().device), nullptr, DevicePlayType::Live, &error));
    EXPECT_TRUE(error);
    // Empty request bytes are refused as well.
    EXPECT_FALSE(c->start("127.0.0.1", std::uint16_t(servers.ports().device), std::make_shared<const platform::Bytes>(),
                          DevicePlayType::Live, &error));
    auto once = DevicePlayConnection::create(r);
    // A failed start with an empty host leaves this connection closed.
    EXPECT_FALSE(once->start("", 1, servers.liveRequest(301, 1), DevicePlayType::Live, &error));  // no host
    EXPECT_TRUE(once->isClosed());
}

class DevicePlayClockTest : public DevicePlayTest {
protected:
    void SetUp() override {
        DevicePlayTest::SetUp();
        // The manual clock is installed after the servers have started, and time-outs are then
        // driven by advance() rather than by waiting.
        clock = platform::ManualClock::install(platform::Date{1.7e9});
    }
    // Uninstalled so that later tests run on the real clock again.
    void TearDown() override { platform::ManualClock::uninstall(); }
    std::shared_ptr<platform::ManualClock> clock;
};

TEST_F(DevicePlayClockTest, AReplyLaterThanTenSecondsIsAReadTimeOut) {
    DeviceServer::Script s;
    s.device = 302;
    // The reply is held back long enough that only the time-out can end the play first.
    s.delaySeconds = 60;
    servers.server().script(s);
    play(302, 1);
    // Waiting for the connect and then for the logged request makes sure the reply read has begun
    // before the clock is moved.
    ASSERT_TRUE(pump([&] { return recorder->connected; }));
    // The request is written and the reply read has begun.
    ASSERT_TRUE(pump([&] { return !servers.server().requests().empty(); }));
    // 9.9 seconds is still under the ten-second limit, so pumping must not finish the play.
    clock->advance(9.9);
    pump([] { return false; }, 0.1);
    EXPECT_FALSE(recorder->finished());
    // The further 0.1 second brings the total to 10.0 seconds, and the reply read times out.
    clock->advance(0.1);
    ASSERT_TRUE(pump([&] { return recorder->finished(); }));
    EXPECT_TRUE(recorder->disconnected);
    EXPECT_EQ(disconnectCause(recorder->disconnectError), DeviceDisconnectCause::ReadTimeout);
    // ReadTimeout has its own disconnect text, which disconnectText returns.
    EXPECT_EQ(*disconnectText(DeviceDisconnectCause::ReadTimeout), "获取数据超时.请再试.");
}

TEST_F(DevicePlayClockTest, FrameReadsNeverTimeOut) {
    // One frame a second: each header read waits long by the clock.
    DeviceServer::Script s;
    s.device = 302;
    // One frame a second, so each frame-header read is pending for a long time between frames.
    s.frameRate = 1;
    servers.server().script(s);
    auto c = play(302, 1);
    ASSERT_TRUE(pump([&] { return recorder->video.size() >= 1 || recorder->finished(); }));
    // Five hours by the manual clock pass between two frames; a frame read timed by this clock
    // would have ended the play.
    for (int i = 0; i < 5; ++i) {
        clock->advance(3600);
        pump([] { return false; }, 0.05);
    }
    // The second frame still arrives and the play is unfinished, so no time-out was armed on the
    // frame reads.
    ASSERT_TRUE(pump([&] { return recorder->video.size() >= 2 || recorder->finished(); }));
    EXPECT_FALSE(recorder->finished());
    c->close();
}

// "yyyyMMddHHmmss" of a local time `daysBack` days ago.
std::string localTimeText(int daysBack, int hh, int mm, int ss) {
    // The date comes from now minus daysBack times 86400 seconds in local time, and the clock part
    // is replaced by hh, mm and ss; localTimeText(1, 8, 0, 2) gives yesterday's date followed by
    // 080002.
    const std::time_t t = std::time(nullptr) - std::time_t(daysBack) * 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections; a four-digit year gives
    // 14 characters.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, hh, mm,
                  ss);
    return buf;
}

TEST_F(DevicePlayTest, CloudRequestArrivesByteForByteAndItsPeriodPlaysToTheEnd) {
    const auto cam = servers.camera(301);
    // A two-second period, 08:00:00 to 08:00:02 of yesterday, in local time.
    const std::string begin = localTimeText(1, 8, 0, 0), end = localTimeText(1, 8, 0, 2);
    const auto request = cloudPlaybackRequest(301, 1, cam.code, begin, end, cam.acode);
    ASSERT_TRUE(request);
    // Cloud playback goes to the record server's port, not the device port, and the request is
    // sent as built.
    play(301, 1, DevicePlayType::CloudPlayback, std::make_shared<const platform::Bytes>(*request),
         servers.ports().record);
    // The longer 15-second limit lets the whole period play to its end marker.
    ASSERT_TRUE(pump([&] { return recorder->finished(); }, 15));
    // If the play did not end cleanly, the failure text or the last event is printed.
    EXPECT_TRUE(recorder->ended) << (recorder->failure ? recorder->failure->text : recorder->events.back());
    ASSERT_TRUE(recorder->reply);
    EXPECT_EQ(recorder->reply->command, DeviceCommand::kCloudPlaybackReply);
    // Two seconds of a 25-frame camera, read behind 23-byte headers.
    EXPECT_EQ(recorder->video.size(), 50u);
    EXPECT_TRUE(recorder->video.front().key);

    // As the server received it, against the layout packed here.
    devfix::Packer p;
    // The length field is 50 plus code and acode: 12 header bytes, 4 for the id, 1 for the port, 1
    // fixed byte, 14 and 14 for the times, and 4 for the acode length make 50.
    p.u32(devfix::kMagic).u32(std::uint32_t(50 + cam.code.size() + cam.acode.size())).u32(0x30000008u);
    p.u32(301).u8(1).raw(cam.code).u8(25).raw(begin).raw(end).u32(std::uint32_t(cam.acode.size())).raw(cam.acode);
    const auto requests = servers.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, DeviceServer::Kind::Cloud);
    EXPECT_EQ(requests[0].result, 200);
    EXPECT_EQ(requests[0].bytes, devfix::text(p.b));
    // The bytes match both the layout packed here and the request handed to play(), so nothing
    // changed them in transit.
    EXPECT_EQ(requests[0].bytes, devfix::text(*request));
}

TEST_F(DevicePlayTest, CloudPlaybackOfAPeriodWithoutRecordingsIsRefusedWithItsText) {
    const auto cam = servers.camera(302);  // keeps no recordings
    const auto request =
        cloudPlaybackRequest(302, 1, cam.code, localTimeText(1, 8, 0, 0), localTimeText(1, 8, 1, 0), cam.acode);
    play(302, 1, DevicePlayType::CloudPlayback, std::make_shared<const platform::Bytes>(*request),
         servers.ports().record);
    // The record server refuses a period with no recordings in its reply, so the play fails
    // without any frame being read.
    ASSERT_TRUE(pump([&] { return recorder->finished(); }));
    ASSERT_TRUE(recorder->failure);
    EXPECT_EQ(recorder->failure->kind, DevicePlayFailure::Kind::Refused);
    // 300 maps to the same player text as 1400, 1403 and 2401.
    EXPECT_EQ(recorder->failure->code, 300);
    EXPECT_EQ(recorder->failure->text, "该时段没有录像.");
}

TEST_F(DevicePlayTest, ARecordingOfALivePlayHasTheRepliesSizeRateAndEveryFrame) {
    TempSandbox sandbox;
    MP4Writer writer;
    play(303, 3);  // 640 x 360 at 15 frames a second, no sound
    int written = 0;
    // The handlers are installed before any pumping, while the reply and the frames are still to
    // be handled.
    recorder->onReply = [&](DevicePlayConnection&, const DeviceStreamReply& r) {
        // The writer's rate comes from effectiveFrameRate(), so a rate of 0 in a reply would be
        // written as 1.
        writer.setVideoFormat(r.width, r.height, r.effectiveFrameRate());
        EXPECT_TRUE(writer.beginWrite());
    };
    recorder->onVideo = [&](DevicePlayConnection&) {
        const auto& v = recorder->video.back();
        // 10 for key frames and 9 otherwise, the frame types the frame check reads for key and
        // other video frames; only frames the writer accepts are counted.
        written += writer.writeFrame(v.key ? 10 : 9, *v.payload) ? 1 : 0;
    };
    ASSERT_TRUE(pump([&] { return recorder->video.size() >= 30 || recorder->finished(); }));
    // Closed before endWrite so that no further onVideo call writes into the file while it is
    // being finished.
    connection->close();
    ASSERT_TRUE(writer.endWrite());
    EXPECT_EQ(written, 30);
    // ffprobe decodes the first video stream and reports its codec, size, rate and frame count as
    // JSON; the checks read the first entry of streams.
    const platform::Value s =
        platform::json::parse(devfix::run("ffprobe -v error -count_frames -select_streams v -show_entries "
                                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of json '" +
                                          MP4Writer::filePath() + "'"))
            .get("streams")
            .at(0);
    EXPECT_EQ(s.get("codec_name").string(), "h264");
    EXPECT_EQ(s.get("width").int64Value(), 640);
    EXPECT_EQ(s.get("height").int64Value(), 360);
    // 15/1 is the rate that camera 303's reply gave to setVideoFormat.
    EXPECT_EQ(s.get("r_frame_rate").string(), "15/1");
    // ffprobe reports nb_read_frames as a string, so it is compared as text.
    EXPECT_EQ(s.get("nb_read_frames").string(), "30");
}

}  // namespace
