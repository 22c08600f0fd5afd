// The sound-file player on ".mp3" files made here with the ffmpeg tool.

#include <fstream>

#include "platform/foundation/Sandbox.h"
#include "platform/media/AudioPlayer.h"
#include "test_audio_support.h"

namespace {

using namespace platform::media;
using audiotest::AudioTest;
using audiotest::Recorded;

// One finish as the delegate saw it: whether it ended well, and the thread that made the call, so
// a test can check that the call came from an audio thread and not from the test thread.
struct Finish {
    bool successfully;
    std::thread::id thread;
};

class Listener : public AudioPlayerDelegate {
public:
    // With releaseOnFinish set, the delegate drops its strong reference before recording, so the
    // player may be destroyed inside its own finish callback. Recording after the reset means a
    // test that sees the finish also sees that release done.
    void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) override {
        if (releaseOnFinish) held.reset();
        finishes.add({successfully, std::this_thread::get_id()});
    }
    void audioPlayerDecodeErrorDidOccur(AudioPlayer&, const std::string& error) override { errors.add(error); }

    Recorded<Finish> finishes;
    Recorded<std::string> errors;
    // A strong reference handed over by a test, so the player lives past the test's own scope
    // until it finishes.
    std::shared_ptr<AudioPlayer> held;
    bool releaseOnFinish = false;
};

class AudioPlayerTest : public AudioTest {
protected:
    // Writes a mono, 22050 Hz, 32 kbit/s MP3 of a 440 Hz sine lasting `seconds` into the scratch
    // folder. A non-zero ffmpeg exit fails the test, but the path is still returned, so the later
    // open shows the failure.
    std::string makeMp3(const std::string& name, double seconds) {
        std::string file = path(name);
        int rc = audiotest::run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=" +
                                std::to_string(seconds) + " -ac 1 -ar 22050 -c:a libmp3lame -b:a 32k " + file);
        EXPECT_EQ(rc, 0);
        return file;
    }

    // Opens the file and attaches the fixture's listener. A null player fails the test with the
    // player's error text and is returned as it is, for the caller's ASSERT.
    std::shared_ptr<AudioPlayer> open(const std::string& file) {
        std::string error;
        auto p = AudioPlayer::initWithContentsOfFile(file, &error);
        EXPECT_NE(p, nullptr) << error;
        if (p) p->setDelegate(listener);
        return p;
    }

    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(AudioPlayerTest, PlaysAnMp3ToItsEndAndSaysSoOnce) {
    auto player = open(makeMp3("a.mp3", 0.6));
    ASSERT_TRUE(player);
    EXPECT_EQ(player->format(), (AudioFormat{22050, 1, 16}));
    EXPECT_NEAR(player->duration(), 0.65, 0.05);  // the encoder's padding counts
    EXPECT_FALSE(player->isPlaying());

    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(listener->finishes.waitFor(1));
    // The extra 200 ms gives a duplicate finish time to arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto got = listener->finishes.items();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].successfully);
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(player->isPlaying());
    // All of the sound was played (the decoder drops the encoder's padding).
    EXPECT_NEAR(player->currentTime(), 0.6, 0.01);
    EXPECT_EQ(listener->errors.size(), 0u);

    // A stop after the end says nothing; playing again starts over and ends once more.
    player->stop();
    // The replay uses the silent, clock-paced output at four times speed; the fixture's TearDown
    // puts these settings back.
    useFastSilentAudio(4);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(listener->finishes.waitFor(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(listener->finishes.size(), 2u);
}

TEST_F(AudioPlayerTest, StopAndPauseSayNothing) {
    useFastSilentAudio(5);
    auto player = open(makeMp3("b.mp3", 3));
    ASSERT_TRUE(player);
    player->play();
    // At five times speed, 100 ms of wall time is about 0.5 s of sound, so the 3 s file is far
    // from its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // about 0.5 s of sound
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    // stop rewinds to zero, unlike pause below, which keeps the position.
    EXPECT_EQ(player->currentTime(), 0.0);

    player->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    player->pause();
    double held = player->currentTime();
    EXPECT_GT(held, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Exact equality: while paused, the position must not move at all.
    EXPECT_EQ(player->currentTime(), held);
    EXPECT_EQ(listener->finishes.size(), 0u);

    player->play();  // goes on from where it was
    ASSERT_TRUE(listener->finishes.waitFor(1));
    EXPECT_NEAR(player->currentTime(), 3.0, 0.01);
    EXPECT_TRUE(listener->finishes.items()[0].successfully);
}

TEST_F(AudioPlayerTest, TheDelegateMayReleaseThePlayerWhenItEnds) {
    useFastSilentAudio(4);
    // Watches the player without keeping it alive; once the scope closes, the listener's `held` is
    // its only owner.
    std::weak_ptr<AudioPlayer> weak;
    {
        auto player = open(makeMp3("c.mp3", 0.3));
        ASSERT_TRUE(player);
        listener->held = player;
        listener->releaseOnFinish = true;
        weak = player;
        player->play();
    }
    ASSERT_TRUE(listener->finishes.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Dropping the last reference inside the callback destroys the player, and that destruction
    // must not report a second finish.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(listener->finishes.size(), 1u);
}

TEST_F(AudioPlayerTest, RefusesWhatIsNotASoundFile) {
    std::string mp3 = makeMp3("real.mp3", 0.3);
    std::ofstream(path("text.mp3")) << "just some words, not sound at all\n";
    std::ofstream(path("empty.mp3"));
    // A playlist or a concatenation list would have FFmpeg open the files it names.
    std::ofstream(path("list.mp3")) << "ffconcat version 1.0\nfile 'real.mp3'\n";
    std::ofstream(path("hls.mp3")) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nreal.mp3\n#EXT-X-ENDLIST\n";
    // Each name, including one never created, must give a null player and a non-empty error.
    for (const char* name : {"missing.mp3", "text.mp3", "empty.mp3", "list.mp3", "hls.mp3"}) {
        std::string error;
        EXPECT_EQ(AudioPlayer::initWithContentsOfFile(path(name), &error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST_F(AudioPlayerTest, DamagedFileStillEndsExactlyOnce) {
    useFastSilentAudio(5);
    std::string file = makeMp3("d.mp3", 2);
    std::string bytes;
    ASSERT_TRUE(platform::sandbox::readFile(file, bytes));
    // At 32 kbit/s, two seconds is about 8 kB. Needing more than 4000 bytes keeps the 1500-byte
    // region starting at a third wholly inside the file: for 4001 bytes it spans 1333 to 2832.
    ASSERT_GT(bytes.size(), 4000u);
    // Overwrites 1500 bytes with the low byte of i*37, leaving the header and the tail as encoded.
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 1500; ++i) bytes[i] = static_cast<char>(i * 37);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    auto player = open(file);
    ASSERT_TRUE(player);
    player->play();
    ASSERT_TRUE(listener->finishes.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(listener->finishes.size(), 1u);
    // An unsuccessful end is explained first.
    EXPECT_EQ(listener->errors.size(), listener->finishes.items()[0].successfully ? 0u : 1u);
}

}  // namespace
