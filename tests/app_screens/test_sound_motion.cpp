// The push sound and the vibration through SoundEffect, and the one motion manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "app/screens/MotionManager.h"
#include "app/screens/SoundEffect.h"
#include "platform/foundation/Settings.h"
#include "platform/services/SystemSound.h"

namespace ps = platform::services;

namespace {

class SoundEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::settings::reset();
        ps::resetSystemSoundRecords();
    }
    void TearDown() override { platform::settings::reset(); }
};

// Counting loaded sounds before the inner scope shows that the sound is released with its object:
// the count is before + 1 while the object lives and back to before once the scope closes.
TEST_F(SoundEffectTest, BundleSoundsLoadPlayAndGoWithTheObject) {
    const std::size_t before = ps::loadedSystemSoundCount();
    {
        // The push sound comes from the bundle by its file name, and a nonzero id means it loaded.
        auto sound = app::SoundEffect::initWithFileName("pushmsg.caf");
        ASSERT_NE(sound->soundID(), 0u);
        EXPECT_EQ(ps::loadedSystemSoundCount(), before + 1);
        sound->play();
        EXPECT_EQ(ps::playedSystemSounds(), (std::vector<ps::SystemSoundID>{sound->soundID()}));
    }
    EXPECT_EQ(ps::loadedSystemSoundCount(), before);
}

TEST_F(SoundEffectTest, WhatCannotBeLoadedStaysSilent) {
    // A missing file, an empty name, relative and absolute paths outside the bundle, and a file
    // that is not a sound each give id 0. Play is still called on each, and the empty played list
    // checked at the end shows that a zero id plays nothing.
    for (const char* name : {"missing.caf", "", "../CMakeLists.txt", "/etc/passwd", "Face.plist"}) {
        auto sound = app::SoundEffect::initWithFileName(name);
        EXPECT_EQ(sound->soundID(), 0u) << name;
        sound->play();
    }
    // The system folder takes bare names only.
    EXPECT_EQ(app::SoundEffect::initSystemSoundWithFileName("../../pushmsg.caf")->soundID(), 0u);
    EXPECT_TRUE(ps::playedSystemSounds().empty());
}

TEST_F(SoundEffectTest, SystemSoundsComeFromTheSoundsFolder) {
    // The system-sound lookup reads its folder from the SystemSoundsFolder setting. Pointing it at
    // the source resources lets pushmsg plus caf resolve, while an unknown name still gives 0.
    platform::settings::set("SystemSoundsFolder", std::string(SF_SOURCE_DIR "/resources"));
    auto byName = app::SoundEffect::initSystemSoundWithSoundName("pushmsg", "caf");
    EXPECT_NE(byName->soundID(), 0u);
    EXPECT_EQ(app::SoundEffect::initSystemSoundWithSoundName("nothing", "caf")->soundID(), 0u);
}

TEST_F(SoundEffectTest, TheShakeVibrates) {
    auto shake = app::SoundEffect::initSystemShake();
    EXPECT_EQ(shake->soundID(), 4095u);
    // Playing the shake goes to vibration: the vibration count becomes exactly 1.
    shake->play();
    EXPECT_EQ(ps::vibrationCount(), 1);
}

// Eight threads make the first call at once. Putting their pointers into a set shows one address
// was returned, and a later call from the main thread returns that same instance.
TEST(SharedMotionManager, OneInstanceEvenWhenFirstAskedFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<platform::services::MotionManager*> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &app::sharedMotionManager(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<platform::services::MotionManager*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0], &app::sharedMotionManager());
}

}  // namespace
