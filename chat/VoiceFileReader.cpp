/*
 * Checks a whole Ogg speex file up front, then decodes it frame by frame, and plays it through a
 * sink. Parsing copies every audio packet into one flat buffer with an offset table. The first
 * failure is recorded and the buffers are emptied, so a refused file gives no samples. readFrame
 * decodes one packet on demand, and read adds a leftover buffer so callers can ask for any number
 * of samples. Decapsulator gets a sink (one that was set, or one from a shared factory) and
 * listens for that sink's playingOver notification. It starts the sink, decodes on a fresh serial
 * queue while isPlaying_ holds, and tells its delegate once per playback.
 */
#include "chat/VoiceFileReader.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <utility>

#include "chat/SpeexCodec.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Sandbox.h"

namespace chat {

// ---- VoiceFileReader ---------------------------------------------------------

struct VoiceFileReader::Decoder {
    SpeexCodec codec;
};

VoiceFileReader::VoiceFileReader(const platform::Bytes& fileBytes) { parse(fileBytes); }

// Defaulted here rather than in the header because destroying the unique_ptr<Decoder> needs
// Decoder to be a complete type.
VoiceFileReader::VoiceFileReader(VoiceFileReader&&) noexcept = default;
VoiceFileReader& VoiceFileReader::operator=(VoiceFileReader&&) noexcept = default;
VoiceFileReader::~VoiceFileReader() = default;

// The size is checked before the bytes are loaded, so an oversized file is refused without being
// read into memory. A default-constructed reader has no offsets, so packetCount() is 0 on every
// early return.
VoiceFileReader VoiceFileReader::fromFile(const std::string& path) {
    VoiceFileReader r;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        r.fail(Error::Unreadable, "cannot read " + path + ": " + ec.message());
        return r;
    }
    if (size > kMaxFileBytes) {
        r.fail(Error::TooLarge, path + " is too large for a voice message");
        return r;
    }
    std::string bytes;
    if (!platform::sandbox::readFile(path, bytes)) {
        r.fail(Error::Unreadable, "cannot read " + path);
        return r;
    }
    r.parse(platform::Bytes(bytes.begin(), bytes.end()));
    return r;
}

// The first error wins and later calls change nothing. Clearing packets_ and offsets_ drops
// packetCount() to 0, so a refused file yields no audio.
void VoiceFileReader::fail(Error e, std::string text) {
    if (error_ != Error::None) return;
    error_ = e;
    errorText_ = std::move(text);
    packets_.clear();
    offsets_.clear();
}

namespace {

// libogg is fed in blocks of this size. For example, a 10000-byte file goes in as 4096, 4096 and
// then 1808 bytes.
constexpr long kBlockBytes = 4096;
// Caps the header's extraHeaders count, which otherwise decides how many packets are skipped
// before audio.
constexpr int kMaxExtraHeaders = 16;

// Owns libogg's reading states for one pass over a file.
struct OggReading {
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool streamStarted = false;
    OggReading() { ogg_sync_init(&sync); }
    ~OggReading() {
        ogg_sync_clear(&sync);
        if (streamStarted) ogg_stream_clear(&stream);
    }
};

// Used when no page was found, to tell a cut-off first page from bytes that were never Ogg.
bool startsWithCapturePattern(const platform::Bytes& b) {
    static constexpr unsigned char kOggS[] = {'O', 'g', 'g', 'S'};
    return b.size() >= 4 && std::equal(kOggS, kOggS + 4, b.begin());
}

}  // namespace

// Loop: take a page if libogg has a whole one buffered, otherwise feed the next block. Stop when
// all bytes are fed and no whole page is left. Checks after the loop catch whatever was left over.
void VoiceFileReader::parse(const platform::Bytes& bytes) {
    if (bytes.empty()) return fail(Error::Empty, "the file is empty");
    if (bytes.size() > kMaxFileBytes) return fail(Error::TooLarge, "too large for a voice message");

    OggReading ogg;
    // Two header packets (header and comment) are assumed until the speex header reports extra
    // ones.
    std::size_t fed = 0, consumed = 0, pages = 0, packetIndex = 0, headerPackets = 2;
    bool lastPacketOpen = false;  // the last page ends inside a packet
    // A leading 0 makes packet i span offsets_[i] to offsets_[i + 1].
    offsets_.assign(1, 0);

    while (error_ == Error::None) {
        ogg_page page;
        const int got = ogg_sync_pageout(&ogg.sync, &page);
        // A negative result means libogg skipped bytes to find the next page. Before any page this
        // means the input is not Ogg; after a page it means the stream is damaged.
        if (got < 0) {
            if (pages == 0) return fail(Error::NotOgg, "not an Ogg stream");
            return fail(Error::Damaged, "bytes between pages were skipped");
        }
        if (got == 0) {
            if (fed == bytes.size()) break;
            const long n = std::min<long>(kBlockBytes, static_cast<long>(bytes.size() - fed));
            char* space = ogg_sync_buffer(&ogg.sync, n);
            if (!space) return fail(Error::Damaged, "the Ogg reader ran out of room");
            std::memcpy(space, bytes.data() + fed, static_cast<std::size_t>(n));
            if (ogg_sync_wrote(&ogg.sync, n) != 0) return fail(Error::Damaged, "the Ogg reader ran out of room");
            fed += static_cast<std::size_t>(n);
            continue;
        }

        ++pages;
        // Counts only the bytes of whole pages. After the loop this is compared with the file size
        // to catch a partial trailing page.
        consumed += static_cast<std::size_t>(page.header_len + page.body_len);
        // Byte 26 of an Ogg page header is the segment count, and the lacing values start at byte
        // 27. A final lacing value of 255 means the page's last packet continues on a later page.
        const int segments = page.header[26];
        lastPacketOpen = segments > 0 && page.header[27 + segments - 1] == 255;
        // The first page must begin a stream, and its serial number fixes the stream. Any later
        // page with another serial, or another beginning-of-stream page, is refused.
        if (!ogg.streamStarted) {
            if (!ogg_page_bos(&page)) return fail(Error::NotSpeex, "the first page does not begin a stream");
            ogg_stream_init(&ogg.stream, ogg_page_serialno(&page));
            ogg.streamStarted = true;
        } else if (ogg_page_serialno(&page) != ogg.stream.serialno || ogg_page_bos(&page)) {
            return fail(Error::Damaged, "a page of a second stream");
        }
        if (ogg_stream_pagein(&ogg.stream, &page) != 0) return fail(Error::Damaged, "a page the stream refused");

        ogg_packet packet;
        for (;;) {
            const int out = ogg_stream_packetout(&ogg.stream, &packet);
            if (out == 0) break;
            // A negative result from packetout means a gap in the page sequence.
            if (out < 0) return fail(Error::Damaged, "pages are missing");
            const std::span<const std::uint8_t> data(packet.packet, static_cast<std::size_t>(packet.bytes));
            // Packet 0 is the speex header. The packets after it, up to headerPackets, are
            // skipped. For example, extraHeaders 1 gives headerPackets 3, so audio starts at
            // packet index 3.
            if (packetIndex == 0) {
                auto header = voicefile::parseSpeexHeader(data);
                if (!header) return fail(Error::NotSpeex, "not a speex stream");
                if (header->mode != 0 || header->channels != 1 || header->framesPerPacket != 1)
                    return fail(Error::Unsupported, "not narrowband mono speex with one frame a packet");
                if (header->extraHeaders < 0 || header->extraHeaders > kMaxExtraHeaders)
                    return fail(Error::Unsupported, "too many extra headers");
                headerPackets = 2 + static_cast<std::size_t>(header->extraHeaders);
                header_ = std::move(*header);
            } else if (packetIndex >= headerPackets) {
                // The comment and any extra headers are not read.
                if (data.empty()) return fail(Error::BadFrame, "an empty audio packet");
                if (data.size() > static_cast<std::size_t>(SpeexCodec::kMaxFrameBytes))
                    return fail(Error::FrameTooLong, "an audio packet of " + std::to_string(data.size()) + " bytes");
                // Appends the packet's bytes and records its end as the next offset.
                packets_.insert(packets_.end(), data.begin(), data.end());
                offsets_.push_back(packets_.size());
            }
            ++packetIndex;
        }
    }
    // A fail() inside the loop has already set the error and emptied the buffers.
    if (error_ != Error::None) return;

    if (pages == 0) {
        if (startsWithCapturePattern(bytes)) return fail(Error::Truncated, "the first page is cut off");
        return fail(Error::NotOgg, "not an Ogg stream");
    }
    // Fewer whole-page bytes than the file holds means the tail is a partial page.
    if (consumed != bytes.size()) return fail(Error::Truncated, "the last page is cut off");
    if (lastPacketOpen) return fail(Error::Truncated, "the last packet is cut off");
    // The stream ended before the header, the comment and every extra header had arrived.
    if (packetIndex < headerPackets) return fail(Error::Truncated, "the headers are incomplete");
}

// The decoder is made on the first call and reused for the whole stream. A decode failure sets the
// error directly without emptying the packets, and from then on every call returns -1.
int VoiceFileReader::readFrame(std::int16_t* out) {
    if (error_ != Error::None) return -1;
    if (next_ >= packetCount()) return 0;
    if (!decoder_) {
        decoder_ = std::make_unique<Decoder>();
        decoder_->codec.open(4);
    }
    // next_ is below packetCount(), so next_ + 1 is still a valid offset index.
    const std::size_t begin = offsets_[next_], end = offsets_[next_ + 1];
    const int n = decoder_->codec.decode(packets_.data() + begin, static_cast<int>(end - begin), out);
    // Any sample count other than exactly 160 counts as a failed frame.
    if (n != voicefile::kFrameSamples) {
        error_ = Error::BadFrame;
        errorText_ = "audio packet " + std::to_string(next_) + " cannot be decoded";
        return -1;
    }
    ++next_;
    return n;
}

// Example: with maxSamples 100, the first call decodes a frame, copies 100 samples and keeps 60
// pending. The next call copies those 60, decodes another frame and copies 40 of it.
std::size_t VoiceFileReader::read(std::int16_t* out, std::size_t maxSamples) {
    std::size_t done = 0;
    while (done < maxSamples) {
        if (pendingAt_ == pending_.size()) {
            pending_.resize(voicefile::kFrameSamples);
            const int n = readFrame(pending_.data());
            pendingAt_ = 0;
            // Clearing makes pendingAt_ equal to the size (0), so the next call tries readFrame
            // again and gets 0 or -1 again.
            if (n <= 0) {
                pending_.clear();
                break;
            }
        }
        const std::size_t take = std::min(maxSamples - done, pending_.size() - pendingAt_);
        std::copy_n(pending_.data() + pendingAt_, take, out + done);
        pendingAt_ += take;
        done += take;
    }
    return done;
}

// ---- RawAudioDataSink --------------------------------------------------------

void RawAudioDataSink::postPlayingOver() const {
    // The sender is the sink itself, matching the sender filter each Decapsulator registers with
    // its own player.
    platform::NotificationCenter::defaultCenter().post(kPlayingOverNotification, {}, {},
                                                       static_cast<const RawAudioDataSink*>(this));
}

// ---- Decapsulator ------------------------------------------------------------

namespace {
// Guards the one factory shared by all Decapsulators. play() takes it while already holding
// mutex_, so the order is always mutex_ first, then factoryMutex.
std::mutex factoryMutex;
Decapsulator::PlayerFactory& playerFactory() {
    static Decapsulator::PlayerFactory factory;
    return factory;
}
}  // namespace

Decapsulator::PlayerFactory Decapsulator::setPlayerFactory(PlayerFactory factory) {
    std::lock_guard lock(factoryMutex);
    return std::exchange(playerFactory(), std::move(factory));
}

// Always handed out as a shared_ptr because play() relies on shared_from_this and weak_from_this.
std::shared_ptr<Decapsulator> Decapsulator::initWithFileName(const std::string& fileName) {
    return std::shared_ptr<Decapsulator>(new Decapsulator(fileName));
}

Decapsulator::Decapsulator(std::string fileName) : mFileName_(std::move(fileName)) {}

Decapsulator::~Decapsulator() {
    if (observer_) platform::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void Decapsulator::play() {
    // Returns at once if a playback is already running.
    if (isPlaying_.exchange(true)) return;  // one decoding at a time
    // Re-arms the once-per-playback guard in playingingOver.
    ended_ = false;
    packetNo_ = 0;

    std::shared_ptr<RawAudioDataSink> player;
    {
        std::lock_guard lock(mutex_);
        // The factory is asked only when no player exists yet. The player it makes is kept for
        // later plays.
        if (!player_) {
            std::lock_guard factoryLock(factoryMutex);
            if (playerFactory()) player_ = playerFactory()();
        }
        player = player_;
    }
    // With no player, the error is kept and playingingOver tells the delegate right away.
    if (!player) {
        // No audio output at all: the playback is over before it began.
        isPlaying_ = false;
        error("no audio output");
        playingingOver();
        return;
    }
    // Registered once, filtered to the player current at that moment, and holding only weak
    // references. A notification after destruction therefore does nothing.
    if (!observer_) {
        observer_ = platform::NotificationCenter::defaultCenter().addObserver(
            std::weak_ptr<void>(shared_from_this()), kPlayingOverNotification,
            platform::bindWeak(weak_from_this(), &Decapsulator::playingingOver),
            static_cast<const RawAudioDataSink*>(player.get()));
    }
    player->startPlay();

    // Each play gets a new serial queue. It is stored so that waitUntilDecoded waits on the latest
    // decoding.
    auto queue = platform::dispatch::SerialQueue("Decapsulator");
    {
        std::lock_guard lock(mutex_);
        operationQueue_ = queue;
    }
    // Capturing a shared self keeps the Decapsulator alive until decoding finishes.
    queue->async([self = shared_from_this()] {
        // A file that cannot be read decodes to nothing: the input is over at once.
        auto reader = VoiceFileReader::fromFile(self->mFileName_);
        self->decodeToPlayer(reader);
    });
}

// Clearing isPlaying_ stops the decoding loop before its next frame. Setting ended_ makes
// playingingOver ignore the sink's later report.
void Decapsulator::stopPlaying() {
    isPlaying_ = false;
    ended_ = true;  // a stop is silent, whatever the player reports afterwards
    if (auto p = player()) p->stopPlay();
}

// The reader copies the packets out during parsing, so the file bytes are released before the
// decoding starts.
void Decapsulator::convertOggToPCMWithData(platform::Bytes data) {
    VoiceFileReader reader(data);
    data = {};
    decodeToPlayer(reader);
}

void Decapsulator::decodeToPlayer(VoiceFileReader& reader) {
    if (!reader.ok()) {
        error(reader.errorText());
    } else {
        // Header and comment are counted as packets 0 and 1, so audio packets count up from 2.
        packetNo_ = 2;
        std::int16_t frame[voicefile::kFrameSamples];
        while (isPlaying_) {
            const int n = reader.readFrame(frame);
            if (n <= 0) {
                // A frame that cannot be decoded ends the playback after what came before.
                if (n < 0) error(reader.errorText());
                break;
            }
            ++packetNo_;
            // 160 samples of 16-bit PCM become 320 bytes.
            packetDecoded(reinterpret_cast<const std::uint8_t*>(frame), static_cast<std::size_t>(n) * 2);
        }
    }
    // Input is marked over on every path, including errors and stops, so the sink can finish and
    // post playingOver.
    if (auto p = player()) p->setIsDataInputOver(true);
}

void Decapsulator::packetDecoded(const std::uint8_t* pcm, std::size_t size) {
    if (auto p = player()) p->inputNewDataFromBuffer(pcm, size);
}

void Decapsulator::error(const std::string& text) {
    std::lock_guard lock(mutex_);
    lastError_ = text;
}

std::string Decapsulator::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

// The exchange lets the first caller through and ignores the rest until play() resets ended_.
void Decapsulator::playingingOver() {
    if (ended_.exchange(true)) return;  // once per playback
    isPlaying_ = false;
    if (auto d = delegate()) d->decapsulatingAndPlayingOver();
}

std::shared_ptr<RawAudioDataSink> Decapsulator::player() const {
    std::lock_guard lock(mutex_);
    return player_;
}

void Decapsulator::setPlayer(std::shared_ptr<RawAudioDataSink> player) {
    std::lock_guard lock(mutex_);
    player_ = std::move(player);
}

std::shared_ptr<DecapsulatingDelegate> Decapsulator::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void Decapsulator::setDelegate(std::weak_ptr<DecapsulatingDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// An empty sync task returns only after every task queued before it has run. It returns at once if
// play() never made a queue.
void Decapsulator::waitUntilDecoded() {
    platform::dispatch::QueueRef q;
    {
        std::lock_guard lock(mutex_);
        q = operationQueue_;
    }
    if (q) q->sync([] {});
}

}  // namespace chat
