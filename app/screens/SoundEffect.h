#pragma once
// A short sound (or the vibration) by system sound identifier: loaded from a
// file of the app bundle or the system sounds folder, played on demand, disposed
// of with the object. soundID 0 means nothing was loaded; play() then does nothing.

#include <cstdint>
#include <memory>
#include <string_view>

namespace app {

class SoundEffect {
public:
    // soundID 4095: the vibration.
    static std::shared_ptr<SoundEffect> initSystemShake();
    // A resource of the app bundle, named with its extension ("pushmsg.caf").
    static std::shared_ptr<SoundEffect> initWithFileName(std::string_view fileName);
    // A file of the system sounds folder.
    static std::shared_ptr<SoundEffect> initSystemSoundWithFileName(std::string_view fileName);
    static std::shared_ptr<SoundEffect> initSystemSoundWithSoundName(std::string_view name, std::string_view soundType);

    SoundEffect() = default;
    ~SoundEffect();
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    std::uint32_t soundID() const { return soundID_; }
    void setSoundID(std::uint32_t id) { soundID_ = id; }
    void play();

private:
    void loadFromPath(const std::string& path);
    std::uint32_t soundID_ = 0;
};

}  // namespace app
