/*
 * Makes SoundEffect objects from the vibration constant, a bundle resource or a file in the system
 * sounds folder; the two file cases go through loadFromPath, which stores the identifier
 * createSystemSound returns. A missing or refused file leaves soundID_ at 0. The destructor
 * disposes of any non-zero identifier except the vibration constant.
 */
#include "app/screens/SoundEffect.h"

#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/services/SystemSound.h"

namespace app {

namespace services = platform::services;

std::shared_ptr<SoundEffect> SoundEffect::initSystemShake() {
    auto s = std::make_shared<SoundEffect>();
    s->soundID_ = services::kSystemSoundVibrate;
    return s;
}

std::shared_ptr<SoundEffect> SoundEffect::initWithFileName(std::string_view fileName) {
    auto s = std::make_shared<SoundEffect>();
    // The name carries its extension; the bundle refuses names that leave it.
    const std::string path = platform::bundle::pathForResource(fileName, "");
    if (!path.empty()) s->loadFromPath(path);
    return s;
}

std::shared_ptr<SoundEffect> SoundEffect::initSystemSoundWithFileName(std::string_view fileName) {
    auto s = std::make_shared<SoundEffect>();
    // Empty names and names containing '/' are refused, so the path stays inside the system sounds
    // folder.
    if (!fileName.empty() && fileName.find('/') == std::string_view::npos) {
        // Appended, not chained with +: GCC 12 at -O2 warns falsely of the chain's temporaries.
        std::string path(services::kSystemSoundsFolder);
        path.append("/").append(fileName);
        s->loadFromPath(path);
    }
    return s;
}

std::shared_ptr<SoundEffect> SoundEffect::initSystemSoundWithSoundName(std::string_view name,
                                                                       std::string_view soundType) {
    // Joins name and type with a dot: "Tock" and "caf" give "Tock.caf".
    return initSystemSoundWithFileName(std::string(name) + "." + std::string(soundType));
}

SoundEffect::~SoundEffect() {
    if (soundID_ != 0 && soundID_ != services::kSystemSoundVibrate) services::disposeSystemSound(soundID_);
}

void SoundEffect::loadFromPath(const std::string& path) { soundID_ = services::createSystemSound(path); }

void SoundEffect::play() { services::playSystemSound(soundID_); }

}  // namespace app
