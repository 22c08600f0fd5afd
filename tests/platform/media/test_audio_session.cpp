// The audio session stand-in: categories, the speaker override, and the
// interruption and route-change events its observers receive.

#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"

namespace {

using namespace platform::media;

// Records, in arrival order, the integer state of each interruption and the integer reason of each
// route change posted during a test.
class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The session is one shared instance for the process, so it is reset before and after each
        // test; this keeps one test's category, override or headphones from leaking into the next.
        session.reset();
        observers.observe(kAudioSessionInterruptionNotification, [this](const platform::Notification& n) {
            interruptions.push_back(static_cast<int>(n.userInfo.get(kAudioSessionInterruptionStateKey).int64Value()));
        });
        observers.observe(kAudioSessionRouteChangeNotification, [this](const platform::Notification& n) {
            reasons.push_back(static_cast<int>(n.userInfo.get(kAudioSessionRouteChangeReasonKey).int64Value()));
        });
    }
    void TearDown() override { session.reset(); }

    AudioSession& session = AudioSession::sharedInstance();
    platform::ObserverSet observers;
    std::vector<int> interruptions;
    std::vector<int> reasons;
};

TEST_F(AudioSessionTest, InterruptionsReachObserversWithTheirState) {
    session.simulateInterruption(AudioSessionInterruptionState::Began);
    session.simulateInterruption(AudioSessionInterruptionState::Ended);
    // The posted values are 1 for Began and 0 for Ended.
    EXPECT_EQ(interruptions, (std::vector<int>{1, 0}));
    EXPECT_TRUE(reasons.empty());
}

TEST_F(AudioSessionTest, RouteChangesCarryTheirReason) {
    // A category change is a route change of its own reason, only when it changes something.
    session.setCategory(AudioSessionCategory::PlayAndRecord);
    // Repeating the same category and options posts nothing; turning on default-to-speaker is a
    // change and posts reason 3 again.
    session.setCategory(AudioSessionCategory::PlayAndRecord);
    session.setCategory(AudioSessionCategory::PlayAndRecord, true);
    EXPECT_EQ(reasons, (std::vector<int>{3, 3}));
    reasons.clear();

    session.overrideOutputAudioPort(AudioSessionPortOverride::Speaker);
    session.overrideOutputAudioPort(AudioSessionPortOverride::Speaker);
    session.simulateHeadphones(true);
    session.simulateHeadphones(true);
    session.simulateHeadphones(false);
    session.simulateRouteChange(AudioSessionRouteChangeReason::Unknown);
    // In order: 4 for the first speaker override (its repeat posts nothing), 1 when headphones
    // arrive (their repeat posts nothing), 2 when they leave, and 0 for the simulated unknown
    // change.
    EXPECT_EQ(reasons, (std::vector<int>{4, 1, 2, 0}));
    EXPECT_TRUE(interruptions.empty());
}

TEST_F(AudioSessionTest, RouteFollowsCategoryOverrideAndHeadphones) {
    struct Case {
        AudioSessionCategory category;
        bool defaultToSpeaker;
        bool speakerOverride;
        bool headphones;
        AudioSessionRoute route;
    };
    using C = AudioSessionCategory;
    using R = AudioSessionRoute;
    // Headphones win over everything. Otherwise PlayAndRecord uses the receiver unless
    // default-to-speaker or the speaker override is set, and Playback uses the speaker.
    const Case cases[] = {
        {C::Playback, false, false, false, R::Speaker},     {C::PlayAndRecord, false, false, false, R::Receiver},
        {C::PlayAndRecord, true, false, false, R::Speaker}, {C::PlayAndRecord, false, true, false, R::Speaker},
        {C::Playback, false, false, true, R::Headphones},   {C::PlayAndRecord, false, false, true, R::Headphones},
    };
    for (const auto& c : cases) {
        // Each case starts from a reset session, so nothing from the previous case carries over.
        session.reset();
        session.setCategory(c.category, c.defaultToSpeaker);
        session.simulateHeadphones(c.headphones);
        if (c.speakerOverride) session.overrideOutputAudioPort(AudioSessionPortOverride::Speaker);
        EXPECT_EQ(session.currentRoute(), c.route)
            << static_cast<int>(c.category) << c.defaultToSpeaker << c.speakerOverride << c.headphones;
    }
    // Plugging headphones in ends the override.
    session.simulateHeadphones(false);
    session.overrideOutputAudioPort(AudioSessionPortOverride::Speaker);
    session.simulateHeadphones(true);
    EXPECT_EQ(session.outputPortOverride(), AudioSessionPortOverride::None);

    EXPECT_TRUE(session.setActive(true));
    EXPECT_TRUE(session.isActive());
}

}  // namespace
