/*
 * Loads short sound files into a process-wide table under numeric identifiers and plays them.
 * 16-bit PCM from CAF or WAV files goes through an output queue made on first play; anything else
 * goes through a player. createSystemSound resolves the path and reads and parses the file outside
 * the lock, then takes the lock only to assign an identifier. Play and dispose look the sound up
 * under the lock and act on it after releasing it, holding a shared pointer. The same table
 * records played identifiers and vibrations.
 */
#include "platform/services/SystemSound.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/media/AudioOutputQueue.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/WavFile.h"

namespace platform::services {
namespace {

// System sounds are short alerts; longer files are refused rather than loaded.
constexpr std::size_t kMaxSoundFileBytes = 8u << 20;

// One loaded sound: PCM played through its own output queue, or (for compressed
// files) a player.
struct Sound {
    media::WavAudio pcm;
    std::unique_ptr<media::AudioOutputQueue> queue;
    media::AudioBuffer* buffer = nullptr;
    std::shared_ptr<media::AudioPlayer> player;

    void play() {
        if (player) {
            // Played again, a short alert starts over.
            player->stop();
            player->play();
            return;
        }
        // Without a player the sound is PCM, and an empty sample vector plays nothing. The queue
        // and one buffer sized to the whole sound are made on first play and reused; if the queue
        // cannot be made, the next play tries again.
        const std::size_t bytes = pcm.samples.size() * sizeof(std::int16_t);
        if (bytes == 0) return;
        if (!queue) {
            queue = media::AudioOutputQueue::create(pcm.format, [](media::AudioOutputQueue&, media::AudioBuffer*) {});
            if (!queue) return;
            buffer = queue->allocateBuffer(static_cast<std::uint32_t>(bytes));
            if (!buffer) return;
        }
        // stop() hands the buffer back before it returns, so it is ours to refill.
        queue->stop();
        std::memcpy(buffer->data, pcm.samples.data(), bytes);
        buffer->byteSize = static_cast<std::uint32_t>(bytes);
        queue->enqueueBuffer(buffer);
        queue->start();
    }
    // Called once the sound has left the table, so the queue is disposed rather than just stopped.
    void stop() {
        if (player) player->stop();
        if (queue) queue->dispose();
    }
};

// The mutex guards every field. Identifiers start at 1, so 0 never names a sound; played and
// vibrations are records that resetSystemSoundRecords clears.
struct Registry {
    std::mutex mutex;
    std::map<SystemSoundID, std::shared_ptr<Sound>> sounds;
    SystemSoundID next = 1;
    std::vector<SystemSoundID> played;
    int vibrations = 0;
};

// Never destroyed: sounds may still be loaded when the process exits, and their
// audio threads must not outlive a destroyed table.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Reads four bytes as a big-endian unsigned value, the order CAF headers use; be64 joins two such
// reads, high word first.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

// Core Audio Format files of 16-bit integer linear PCM, 1 or 2 channels, either
// byte order: what alert sounds are stored as. Every chunk size is checked
// against the bytes present.
bool parseCaf(std::span<const std::uint8_t> b, media::WavAudio& out) {
    // The 8-byte file header is skipped. Each chunk then starts with a 4-byte type and an 8-byte
    // big-endian size, 12 bytes in all.
    if (b.size() < 8 || std::memcmp(b.data(), "caff", 4) != 0) return false;
    std::size_t pos = 8;
    bool haveDesc = false, littleEndian = false;
    while (pos + 12 <= b.size()) {
        const std::uint8_t* h = b.data() + pos;
        const std::uint64_t declared = be64(h + 4);
        pos += 12;
        // Sizes are clamped to what remains, so pos never passes the end and a truncated last
        // chunk is read as far as it goes.
        const std::size_t left = b.size() - pos;
        // -1 (all ones) marks a data chunk that runs to the end of the file.
        const std::size_t size = declared > left ? left : static_cast<std::size_t>(declared);
        if (std::memcmp(h, "desc", 4) == 0) {
            if (size < 32) return false;
            // The description is read at fixed offsets: the rate as a big-endian double at 0, the
            // format id at 8, flags at 12, channels at 24 and bits per channel at 28. Anything but
            // 16-bit lpcm with flag value 1 clear is refused.
            const std::uint8_t* d = b.data() + pos;
            std::uint64_t rateBits = be64(d);
            double rate;
            std::memcpy(&rate, &rateBits, sizeof rate);
            const std::uint32_t flags = be32(d + 12);
            if (std::memcmp(d + 8, "lpcm", 4) != 0 || (flags & 1u) != 0 || be32(d + 28) != 16) return false;
            const std::uint32_t channels = be32(d + 24);
            // A NaN rate fails both comparisons, so the negated range test refuses it too.
            if (channels < 1 || channels > 2 || !(rate >= 1000 && rate <= 192000)) return false;
            out.format = media::AudioFormat{rate, static_cast<int>(channels), 16};
            // Flag value 2 marks little-endian samples; without it they are big-endian, and the
            // byte picks below follow this.
            littleEndian = (flags & 2u) != 0;
            haveDesc = true;
        } else if (std::memcmp(h, "data", 4) == 0) {
            // A data chunk that comes before any description cannot be read, so it ends the parse.
            if (!haveDesc || size < 4) return false;
            const std::uint8_t* d = b.data() + pos + 4;  // after the edit count
            const std::size_t frameBytes = static_cast<std::size_t>(out.format.bytesPerFrame());
            // Only whole frames are kept. If a frame is 4 bytes, 10 bytes after the edit count
            // make 2 frames, so n is 4 samples and 2 trailing bytes are dropped.
            const std::size_t n = (size - 4) / frameBytes * frameBytes / 2;
            out.samples.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t lo = littleEndian ? d[2 * i] : d[2 * i + 1];
                const std::uint8_t hi = littleEndian ? d[2 * i + 1] : d[2 * i];
                out.samples[i] = static_cast<std::int16_t>(std::uint16_t(lo) | (std::uint16_t(hi) << 8));
            }
            return n > 0;
        }
        // Any other chunk type is skipped by its clamped size.
        pos += size;
    }
    // Running out of chunks before a data chunk means no sound.
    return false;
}

std::shared_ptr<Sound> loadSound(const std::string& path) {
    auto sound = std::make_shared<Sound>();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is checked before reading, so an empty file or one over 8 MiB is never read into
    // memory.
    if (ec || size == 0 || size > kMaxSoundFileBytes) return nullptr;
    std::string bytes;
    if (!sandbox::readFile(path, bytes)) return nullptr;
    std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // The first four bytes pick the decoder. A CAF or WAV file that fails to parse is refused
    // rather than handed to the player.
    if (b.size() >= 4 && std::memcmp(b.data(), "caff", 4) == 0) return parseCaf(b, sound->pcm) ? sound : nullptr;
    if (b.size() >= 4 && std::memcmp(b.data(), "RIFF", 4) == 0)
        return media::parseWav(b, sound->pcm) && !sound->pcm.samples.empty() ? sound : nullptr;
    // Compressed sounds (mp3, aac...) are decoded by the player.
    sound->player = media::AudioPlayer::initWithContentsOfFile(path);
    return sound->player ? sound : nullptr;
}

}  // namespace

std::string resolveSystemSoundPath(const std::string& path) {
    const std::string_view prefix = kSystemSoundsFolder;
    // Only paths that continue past the folder with '/' and at least one more character are
    // redirected: "/System/Library/Audio/UISounds/Tock.caf" becomes the folder joined with
    // "Tock.caf". The folder itself and "/System/Library/Audio/UISoundsX/a" come back unchanged.
    if (path.size() <= prefix.size() + 1 || path.compare(0, prefix.size(), prefix) != 0 || path[prefix.size()] != '/')
        return path;
    // Any ".." in the name, even in "a..b.caf", gives an empty path, which createSystemSound turns
    // into 0.
    const std::string name = path.substr(prefix.size() + 1);
    // The name stays inside the sounds folder.
    if (name.find("..") != std::string::npos) return {};
    std::string folder = settings::string("SystemSoundsFolder");
    if (folder.empty()) folder = sandbox::join(sandbox::bundle(), "UISounds");
    return sandbox::join(folder, name);
}

SystemSoundID createSystemSound(const std::string& path) {
    if (path.empty()) return 0;
    const std::string resolved = resolveSystemSoundPath(path);
    if (resolved.empty() || !sandbox::fileExists(resolved) || sandbox::isDirectory(resolved)) return 0;
    // Loading happens before the lock is taken, so a slow read does not hold up play or dispose
    // calls.
    auto sound = loadSound(resolved);
    if (!sound) return 0;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    SystemSoundID id = r.next++;
    // The counter skips 4095, so a loaded sound never shares the vibration's identifier.
    if (id == kSystemSoundVibrate) id = r.next++;
    r.sounds[id] = std::move(sound);
    return id;
}

void disposeSystemSound(SystemSoundID id) {
    std::shared_ptr<Sound> gone;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.sounds.find(id);
        // Unknown or already disposed identifiers are ignored.
        if (it == r.sounds.end()) return;
        gone = std::move(it->second);
        r.sounds.erase(it);
    }
    // Stopped after the lock is released, so audio calls never run while the table is held.
    gone->stop();
}

void playSystemSound(SystemSoundID id) {
    std::shared_ptr<Sound> sound;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // The vibration identifier is never in the table; it is recorded and counted without
        // playing anything.
        if (id == kSystemSoundVibrate) {
            ++r.vibrations;
            r.played.push_back(id);
            return;
        }
        auto it = r.sounds.find(id);
        // Identifiers not in the table, 0 and disposed ones among them, are neither played nor
        // recorded.
        if (it == r.sounds.end()) return;
        sound = it->second;
        r.played.push_back(id);
    }
    // The copied shared pointer keeps the sound alive while it plays, even if it is disposed
    // meanwhile.
    sound->play();
}

const std::vector<SystemSoundID>& playedSystemSounds() { return registry().played; }

int vibrationCount() { return registry().vibrations; }

std::size_t loadedSystemSoundCount() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.sounds.size();
}

void resetSystemSoundRecords() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Only the records are cleared; loaded sounds and the identifier counter stay.
    r.played.clear();
    r.vibrations = 0;
}

}  // namespace platform::services
