// The chunked video upload reading the application server's replies: the
// input is the server. Each step answers one request still in flight (the
// input picks which) with a JSON reply, a code and a text of the input's
// choosing, or a transport failure. The requests go to a stand-in for the
// HTTP layer; the video is a file of the input's length in memory, sent in
// chunks of 16 bytes that stand for the server's 1 MiB.
//
// What must hold: exactly one of complete and failure, once; complete only
// after every chunk was stored, with a VideoUrl from a 202 of at most 4096
// bytes; a refused Init reports its Message only when it is at most 4096
// bytes; never more than three requests in flight or three sends of a chunk;
// the progress only grows and never passes the video's length.

#include <sys/mman.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <string>

#include "chat/ChunkedVideoUpload.h"
#include "core/CommonHelper.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Json.h"
#include "platform/http/Http.h"

using chat::ChunkedVideoUpload;
using platform::Value;

namespace {

struct Request {
    bool init = false;
    std::size_t serial = 0;
    app::RequestSuccess success;
    app::RequestFailure failure;
};
std::deque<Request> g_pending;
std::size_t g_requests = 0;
constexpr std::uint64_t kChunk = 16;

}  // namespace

// The stand-in for the HTTP layer: requests wait until the input answers them.
namespace app {
std::string AppServerAPIBase() { return "http://127.0.0.1:9/api"; }
void CommonHelper::postData(const std::string&, const Value&, double, FormDataBlock, RequestSuccess success,
                            RequestFailure failure) {
    g_pending.push_back({g_requests == 0, g_requests, std::move(success), std::move(failure)});
    ++g_requests;
}
}  // namespace app

// The form is never sent: the stand-in does not build it.
namespace platform::http {
void MultipartBody::addField(std::string, std::string) {}
void MultipartBody::addData(std::string, std::string, std::string, std::string) {}
}  // namespace platform::http

// The main queue: its work runs between two answers, as the run loop would.
namespace platform::dispatch {
namespace {
class StandInQueue : public Queue {
public:
    const std::string& label() const override { return label_; }
    void async(Work w) override { work.push_back(std::move(w)); }
    void sync(Work w) override { w(); }
    bool isCurrent() const override { return true; }
    void setSpecific(const void*, void*) override {}
    void* specific(const void*) const override { return nullptr; }
    void drain() {
        while (!work.empty()) {
            Work w = std::move(work.front());
            work.pop_front();
            w();
        }
    }
    std::deque<Work> work;

private:
    std::string label_ = "main";
};
std::shared_ptr<StandInQueue> g_main = std::make_shared<StandInQueue>();
}  // namespace
QueueRef mainQueue() { return g_main; }
}  // namespace platform::dispatch

namespace {

Value reply(fuzz::Input& in) {
    const std::uint8_t how = in.byte();
    const std::string text(fuzz::text(in.take(in.byte())));
    Value v = Value::dictionary();
    static constexpr int kCodes[] = {200, 201, 202, 10000, 500, 0};
    switch (how & 3) {
        case 0:
            v.set("ResultCode", kCodes[(how >> 2) % 6]);
            break;
        case 1:
            v.set("ResultCode", text.substr(0, 6));
            break;
        case 2:
            v.set("ResultCode", double(std::int8_t(how)));
            break;
        default:
            break;
    }
    // A long text: what a server that lost its way may send.
    const std::string field = (how & 0x80) ? std::string(4090 + (how & 15), 'u') : text;
    for (const char* key : {"Message", "SessionID", "ImageUrl", "VideoUrl"})
        if (in.byte() & 1) v.set(key, field);
    if (how & 0x40) {
        bool ok = false;
        const Value raw = platform::json::parse(text, &ok);
        if (ok) return raw;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // 1 byte to 3.5 chunks: enough for three in flight and a short last one.
    // 16 bytes stand for the server's 1 MiB: reading megabytes per input
    // would leave the search a few hundred inputs a second.
    const std::uint64_t served = 1 + (std::uint64_t(in.le32()) % (7 * ChunkedVideoUpload::kChunkSize / 2));
    const std::uint64_t length =
        (served * kChunk + ChunkedVideoUpload::kChunkSize - 1) / ChunkedVideoUpload::kChunkSize;
    static const int fd = memfd_create("video", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, off_t(length)) != 0) fuzz::fail("memfd", __FILE__, __LINE__);
    const std::uint64_t chunks = ChunkedVideoUpload::chunkCount(length, kChunk);
    FUZZ_CHECK(chunks == ChunkedVideoUpload::chunkCount(served));

    g_pending.clear();
    g_requests = 0;
    int ends = 0;
    bool completed = false;
    std::uint64_t lastStored = 0;
    std::string sessionVideoUrl;
    std::map<std::size_t, std::uint8_t> answers;

    ChunkedVideoUpload::Options options;
    options.url = "http://127.0.0.1:9/Upload";
    options.videoPath = path;
    options.username = "teacher";
    options.thumbnail = "\xFF\xD8\xFF\xD9";
    options.chunkSize = kChunk;
    auto upload = ChunkedVideoUpload::create(options);
    upload->onProgress = [&](std::uint64_t stored, std::uint64_t total) {
        FUZZ_CHECK(total == length && stored <= total && stored > lastStored);
        lastStored = stored;
    };
    upload->onComplete = [&](const std::string&, const std::string& videoUrl) {
        ++ends;
        completed = true;
        FUZZ_CHECK(!videoUrl.empty() && videoUrl.size() <= ChunkedVideoUpload::kMaxReplyText);
        FUZZ_CHECK(lastStored == length);
    };
    upload->onFailure = [&](ChunkedVideoUpload::Failure, const std::string& text) {
        ++ends;
        FUZZ_CHECK(text.size() <= ChunkedVideoUpload::kMaxReplyText);
    };
    upload->start();
    platform::dispatch::g_main->drain();
    FUZZ_CHECK(g_pending.size() == 1 && g_pending.front().init);

    while (!g_pending.empty() && !in.empty()) {
        FUZZ_CHECK(g_pending.size() <= (g_pending.front().init ? 1u : std::size_t(ChunkedVideoUpload::kMaxInFlight)));
        const std::size_t pick = in.byte() % g_pending.size();
        Request r = std::move(g_pending[pick]);
        g_pending.erase(g_pending.begin() + std::ptrdiff_t(pick));
        if (in.byte() & 1) {
            platform::Error error;
            error.code = -1004;
            r.failure(error);
        } else {
            r.success(reply(in));
        }
        platform::dispatch::g_main->drain();
        // Init, then each chunk at most three times.
        FUZZ_CHECK(g_requests <= 1 + 3 * chunks);
        FUZZ_CHECK(ends <= 1);
    }
    if (g_pending.empty()) FUZZ_CHECK(ends == 1 && upload->finished());
    FUZZ_CHECK(ends <= 1);
    upload->cancel();
    g_pending.clear();
    platform::dispatch::g_main->drain();
    (void)completed;
    return 0;
}
