/*
 * Writes received H.264 frames into an MP4 file through FFmpeg's muxer without encoding them, then
 * hands the file to the photo library. The calls must come in this order: beginWrite arms the
 * recording and creates an empty file; writeFrame is called repeatedly, and the first key frame
 * opens the muxer through openFile, with that frame's SPS/PPS as extradata; endWrite writes the
 * trailer and sets readyToSave_; saveVideo comes last. armed_ with no context means no key frame
 * has arrived yet. failWrite is reached from the write errors in openFile and writeFrame: it
 * closes the context, deletes the file and reports 702.
 */
#include "devices/MP4Writer.h"

#include <cstdio>
#include <vector>

#include "core/CommonHelper.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/FfmpegSupport.h"
#include "platform/media/PhotoLibrary.h"

namespace devices {

namespace ff = platform::media::ff;

namespace {

// NAL unit types, read from the low five bits of a unit's first byte.
constexpr std::uint8_t kSpsType = 7;
constexpr std::uint8_t kPpsType = 8;

struct NalUnit {
    std::size_t begin = 0;  // after the start code
    std::size_t end = 0;    // before the next start code (its zeros excluded)
};

// The NAL units of an Annex B frame, behind 3- or 4-byte start codes.
std::vector<NalUnit> nalUnits(std::span<const std::uint8_t> f) {
    std::vector<NalUnit> out;
    const std::size_t n = f.size();
    std::size_t i = 0;
    // Returns the index of the next 00 00 01 at or after from, or n when there is none. A 4-byte
    // code is found by its last three bytes, and its leading zero is trimmed below as a trailing
    // zero of the unit before it.
    auto nextStart = [&](std::size_t from) {
        for (std::size_t k = from; k + 3 <= n; ++k)
            if (f[k] == 0 && f[k + 1] == 0 && f[k + 2] == 1) return k;
        return n;
    };
    i = nextStart(0);
    // Bytes before the first start code are skipped. E.g. 00 00 00 01 67 AA 00 00 01 68 BB gives
    // the units [4,6) and [9,11).
    while (i < n) {
        const std::size_t begin = i + 3;
        const std::size_t next = nextStart(begin);
        std::size_t end = next;
        // Zeros before a start code belong to it (a 4-byte code, trailing zero bytes).
        while (end > begin && f[end - 1] == 0) --end;
        // A unit that is empty after trimming, such as one between two adjacent start codes, is
        // dropped.
        if (end > begin) out.push_back({begin, end});
        i = next;
    }
    return out;
}

void appendUnit(platform::Bytes& out, std::span<const std::uint8_t> f, const NalUnit& u) {
    // Every unit is written out behind a 4-byte start code, whatever length its original start
    // code had.
    static constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
    out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
    out.insert(out.end(), f.begin() + std::ptrdiff_t(u.begin), f.begin() + std::ptrdiff_t(u.end));
}

}  // namespace

MP4Writer::MP4Writer() { ff::quietLogging(); }

MP4Writer::~MP4Writer() {
    // A recording that is open or only armed is ended first, so an armed file with no frames is
    // removed.
    if (readyToWrite_ || armed_) endWrite();
    closeContext();
}

std::string MP4Writer::filePath() { return platform::sandbox::join(platform::sandbox::tmp(), kFileName); }

void MP4Writer::setVideoFormat(int width, int height, int frameRate) {
    width_ = width;
    height_ = height;
    // A rate below 1 becomes 1, so the time base 1/frameRate_ never has a zero denominator.
    frameRate_ = frameRate < 1 ? 1 : frameRate;
}

// armed_ is left alone here; each caller that ends a recording clears it itself.
void MP4Writer::reset() {
    readyToWrite_ = false;
    readyToSave_ = false;
    videoStreamIndex_ = -1;
    waitingForKeyFrame_ = true;
    pts_ = 0;
}

void MP4Writer::error(std::int64_t code, const std::string& message) {
    // Nothing is reported once the delegate has gone.
    if (auto d = delegate_.lock()) d->errorCallback(code, message);
}

std::optional<platform::Bytes> MP4Writer::findParameterSets(std::span<const std::uint8_t> frame) {
    std::vector<NalUnit> sps, pps;
    for (const NalUnit& u : nalUnits(frame)) {
        // E.g. 0x67 & 0x1F = 7 (SPS), 0x68 & 0x1F = 8 (PPS).
        const std::uint8_t type = frame[u.begin] & 0x1F;
        if (type == kSpsType) sps.push_back(u);
        if (type == kPpsType) pps.push_back(u);
    }
    if (sps.empty() || pps.empty()) return std::nullopt;
    platform::Bytes out;
    // All SPS units come before all PPS units, whatever their order in the frame.
    for (const NalUnit& u : sps) appendUnit(out, frame, u);
    for (const NalUnit& u : pps) appendUnit(out, frame, u);
    return out;
}

void MP4Writer::closeContext() {
    if (!context_) return;
    // The I/O context is closed only for formats that own a file; avio_closep also nulls pb.
    if (context_->pb && !(context_->oformat->flags & AVFMT_NOFILE)) avio_closep(&context_->pb);
    avformat_free_context(context_);
    context_ = nullptr;
}

bool MP4Writer::beginWrite() {
    SF_DCHECK_ON_MAIN_THREAD();
    // Any earlier context and state are dropped before a new recording is armed.
    closeContext();
    reset();
    armed_ = false;
    const std::string path = filePath();
    // An existing file must go first; if removing it fails, code 400 is reported with the
    // create-failed text.
    if (platform::sandbox::fileExists(path) && !platform::sandbox::removeItem(path)) {
        error(kRemoveFailed, kCreateFailedText);
        return false;
    }
    // The file is only created empty here and closed again; FFmpeg reopens it in openFile at the
    // first key frame.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error(kCreateFailed, kCreateFailedText);
        return false;
    }
    std::fclose(f);
    // armed_ is set only once the file exists, so writeFrame accepts frames only from this point.
    armed_ = true;
    if (auto d = delegate_.lock()) d->beginWriteCallback(kBeginText);
    return true;
}

void MP4Writer::failWrite() {
    closeContext();
    reset();
    armed_ = false;
    platform::sandbox::removeItem(filePath());
    error(kWriteFailed, kSaveFailedText);
}

bool MP4Writer::openFile(std::span<const std::uint8_t> keyFrame) {
    // A key frame without both SPS and PPS still opens the file, but with no extradata.
    const auto parameterSets = findParameterSets(keyFrame);
    closeContext();
    const std::string path = filePath();
    AVFormatContext* ctx = nullptr;
    // The format is guessed from the .mp4 path; if that fails, the mpeg muxer is tried.
    avformat_alloc_output_context2(&ctx, nullptr, nullptr, path.c_str());
    if (!ctx) avformat_alloc_output_context2(&ctx, nullptr, "mpeg", path.c_str());
    if (!ctx) return false;
    context_ = ctx;
    // A format that takes no video cannot hold this stream.
    if (ctx->oformat->video_codec == AV_CODEC_ID_NONE) {
        closeContext();
        return false;
    }
    // The frames are H.264 whatever the container would choose; nothing is
    // encoded, so no encoder is opened: the stream's parameters are all it needs.
    // Sound is not recorded: no audio stream.
    AVStream* st = avformat_new_stream(ctx, nullptr);
    if (!st) {
        std::printf("could not allocate stream \n");
        closeContext();
        return false;
    }
    st->id = int(ctx->nb_streams) - 1;
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = width_;
    par->height = height_;
    par->format = AV_PIX_FMT_YUV420P;
    par->bit_rate = 0;
    // One tick per frame, e.g. 1/25 at 25 fps. avformat_write_header may change the time base,
    // which is why writeFrame rescales.
    st->time_base = AVRational{1, frameRate_};
    st->avg_frame_rate = AVRational{frameRate_, 1};
    st->r_frame_rate = AVRational{frameRate_, 1};
    if (parameterSets) {
        // Zero-padded by AV_INPUT_BUFFER_PADDING_SIZE, as FFmpeg requires for extradata.
        par->extradata = static_cast<std::uint8_t*>(av_mallocz(parameterSets->size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) {
            closeContext();
            return false;
        }
        std::copy(parameterSets->begin(), parameterSets->end(), par->extradata);
        par->extradata_size = int(parameterSets->size());
    }
    if (!(ctx->oformat->flags & AVFMT_NOFILE) && avio_open(&ctx->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        // The file cannot be written: the recording ends here.
        failWrite();
        return false;
    }
    if (avformat_write_header(ctx, nullptr) < 0) {
        // An I/O error fails the recording. Any other header failure only drops the context, so
        // readyToWrite_ stays false and the next key frame tries again.
        if (ctx->pb && ctx->pb->error < 0) {
            failWrite();
        } else {
            closeContext();  // tried again at the next key frame
        }
        return false;
    }
    videoStreamIndex_ = st->index;
    // The rate this file was opened with, so a later setVideoFormat leaves this file's timing as
    // it is.
    openRate_ = frameRate_;
    readyToWrite_ = true;
    return true;
}

bool MP4Writer::writeFrame(int frameType, std::span<const std::uint8_t> frameData) {
    SF_DCHECK_ON_MAIN_THREAD();
    // Only types 9 and 10 are video; every other type is ignored.
    if (frameType != 9 && frameType != 10) return false;
    // Frames are refused after a successful endWrite until the next beginWrite, and whenever the
    // writer is not armed.
    if (readyToSave_ || !armed_ || frameData.empty()) return false;
    const bool key = frameType == 10;
    if (!readyToWrite_) {
        // P-frames are dropped until the file is open, and only a key frame opens it.
        if (!key) return false;
        if (!openFile(frameData)) return false;
    }
    if (videoStreamIndex_ < 0 || !context_) return false;
    // The first frame written must be a key frame; reset sets this flag again for each recording.
    if (waitingForKeyFrame_) {
        if (!key) return false;
        waitingForKeyFrame_ = false;
    }
    ff::PacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), int(frameData.size())) < 0) return false;
    std::copy(frameData.begin(), frameData.end(), packet->data);
    packet->stream_index = videoStreamIndex_;
    if (key) packet->flags |= AV_PKT_FLAG_KEY;
    // pts_ counts frames in units of 1/openRate_. E.g. at 25 fps with a stream time base of
    // 1/12800, frame 3 gets 1536 and each frame lasts 512.
    const AVRational frameTime{1, openRate_};
    const AVRational streamTime = context_->streams[videoStreamIndex_]->time_base;
    packet->pts = packet->dts = av_rescale_q(pts_, frameTime, streamTime);
    packet->duration = av_rescale_q(1, frameTime, streamTime);
    ++pts_;
    const int rc = av_interleaved_write_frame(context_, packet.get());
    // A muxer error or a set I/O error flag ends the recording and removes the file.
    if (rc < 0 || (context_->pb && context_->pb->error < 0)) {
        failWrite();
        return false;
    }
    return true;
}

bool MP4Writer::endWrite() {
    SF_DCHECK_ON_MAIN_THREAD();
    // Nothing was opened: the armed file is removed and false is returned, with no error reported.
    if (!readyToWrite_ || !context_) {
        // Armed, never opened: the empty file goes.
        if (armed_) platform::sandbox::removeItem(filePath());
        closeContext();
        reset();
        armed_ = false;
        return false;
    }
    // The trailer, the I/O error flag and the close must all succeed; any failure deletes the file
    // and reports 702.
    bool ok = av_write_trailer(context_) >= 0;
    if (context_->pb && context_->pb->error < 0) ok = false;
    if (context_->pb && !(context_->oformat->flags & AVFMT_NOFILE) && avio_closep(&context_->pb) < 0) ok = false;
    avformat_free_context(context_);
    context_ = nullptr;
    reset();
    armed_ = false;
    if (!ok) {
        platform::sandbox::removeItem(filePath());
        error(kWriteFailed, kSaveFailedText);
        return false;
    }
    // Set after reset, which clears it, so only a completed file can be saved.
    readyToSave_ = true;
    return true;
}

std::optional<std::string> MP4Writer::saveVideo(const std::optional<std::string>& name) {
    SF_DCHECK_ON_MAIN_THREAD();
    // Reports 700 when no file is complete, either because no key frame arrived or because
    // endWrite failed.
    if (!readyToSave_) {
        error(kTooShort, kTooShortText);
        return std::nullopt;
    }
    const std::string fileName =
        name ? *name : app::CommonHelper::getCurTimeByAddingTimeInterval(0, "yyyyMMddHHmmss") + ".mp4";
    const std::string path = filePath();
    // A file the album would refuse is reported as 701 before any save is tried.
    if (!platform::media::PhotoLibrary::videoAtPathIsCompatibleWithSavedPhotosAlbum(path)) {
        error(kNotCompatible, kSaveFailedText);
        return std::nullopt;
    }
    // The album keeps its own copy; the completion comes on the main queue,
    // perhaps after this writer has gone.
    std::weak_ptr<MP4WriterDelegate> delegate = delegate_;
    platform::media::PhotoLibrary().saveVideo(
        path, [delegate](const std::string&, const std::optional<platform::Error>& failure) {
            auto d = delegate.lock();
            if (!d) return;
            if (failure)
                d->errorCallback(kAlbumFailed, kSaveFailedText);
            else
                d->saveVideoCallback(kSavedText);
        });
    // The name is only returned; the library is given just the path, and the result arrives later
    // through the delegate.
    return fileName;
}

}  // namespace devices
