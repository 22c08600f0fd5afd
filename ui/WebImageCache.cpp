/*
 * Keeps web pictures in a memory list ordered by recent use and in disk files named by a two-part
 * hash, and downloads each missing address only once at a time. load() checks the failed set, then
 * memory, then disk; on a miss it adds a waiter with a token to the address's pending entry and
 * sends a request only for the first waiter. The reply is decoded and written to disk on a serial
 * queue, then finish() runs on the main queue, stores the picture or records a lasting failure,
 * and calls every remaining waiter. cancel() removes one waiter only. Replies arriving after the
 * cache is destroyed are dropped through the weak handle on alive.
 */
#include "ui/WebImageCache.h"

#include <algorithm>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Sandbox.h"
#include "platform/http/Http.h"

namespace ui {

namespace fs = std::filesystem;
using platform::Error;
using platform::media::Image;

namespace {

constexpr std::string_view kErrorDomain = "WebImageErrorDomain";

// Each byte is xored into the running value, which is then multiplied; the seed sets the starting
// value, so the two seeds in webImageCacheKey give two different 64-bit values.
std::uint64_t fnv1a(std::string_view s, std::uint64_t seed) {
    std::uint64_t h = seed;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Four bytes per pixel, with negative sizes clamped to 0. For example, 100×50 pixels costs 20000.
std::size_t costOf(const Image& image) {
    return std::size_t(std::max(image.pixelWidth(), 0)) * std::size_t(std::max(image.pixelHeight(), 0)) * 4;
}

// Failures that say something about the address itself, not the network now.
bool isLastingFailure(const Error& e) {
    // Every error made in this file's domain counts as lasting, including "not a picture".
    // Timeouts and other network errors are not listed, so the next load tries those addresses
    // again.
    if (e.domain == kErrorDomain) return true;
    namespace h = platform::http;
    return e.code == h::kBadServerResponse || e.code == h::kBadURL || e.code == h::kUnsupportedURL ||
           e.code == h::kCannotDecodeRawData || e.code == h::kDataLengthExceedsMaximum;
}

std::string cacheFolder() {
    return platform::sandbox::join(platform::sandbox::join(platform::sandbox::library(), "Caches"), "WebImages");
}

// Oldest files go first until the folder fits the limit.
void trimDisk(const std::string& folder, std::size_t limit) {
    // One error_code serves every call. A failed iterator step ends the scan, and an entry whose
    // type, time or size can't be read is skipped and not counted.
    std::error_code ec;
    struct Entry {
        fs::path path;
        fs::file_time_type time;
        std::uintmax_t size;
    };
    std::vector<Entry> entries;
    std::uintmax_t total = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        Entry e{it->path(), it->last_write_time(ec), it->file_size(ec)};
        if (ec) continue;
        total += e.size;
        entries.push_back(std::move(e));
    }
    // While the total fits, nothing is sorted or removed.
    if (total <= limit) return;
    // Oldest write first; a file that cannot be removed keeps its size in total. With a limit of
    // 100 and files of 60 (oldest), 50 and 40, the total is 150; removing the 60 leaves 90 and
    // stops.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const auto& e : entries) {
        if (total <= limit) break;
        if (fs::remove(e.path, ec)) total -= e.size;
    }
}

}  // namespace

// Each hash is written from the top nibble down as 16 lowercase hex digits, giving a 32-character
// name that is always the same for the same address.
std::string webImageCacheKey(std::string_view url) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::uint64_t h : {fnv1a(url, 0xcbf29ce484222325ull), fnv1a(url, 0x84222325cbf29ce4ull)})
        for (int shift = 60; shift >= 0; shift -= 4) out.push_back(hex[(h >> shift) & 0xf]);
    return out;
}

struct WebImageCache::Impl {
    struct Waiter {
        std::uint64_t token;
        WebImageCompletion completion;
    };
    // The options are those of the load that started the download; later loads that join it don't
    // change them.
    struct Pending {
        std::vector<Waiter> waiters;
        unsigned options = 0;
    };
    struct Entry {
        // The address is kept so eviction from the back can also erase the index entry.
        std::string url;
        Image image;
        std::size_t cost;
    };

    // The defaults are 32 MiB of pixels, 64 MiB of files, 10 MiB per body and 15 seconds.
    std::size_t memoryLimit = std::size_t(32) << 20;
    std::size_t diskLimit = std::size_t(64) << 20;
    std::size_t maxBodySize = std::size_t(10) << 20;
    double timeout = 15;

    std::list<Entry> lru;  // most recent first
    // These are list iterators, which stay valid across splice and across erasing other entries,
    // so reordering never touches the map.
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    std::size_t cost = 0;

    std::map<std::string, Pending> pending;
    std::unordered_map<std::uint64_t, std::string> tokenUrl;
    std::set<std::string> failed;
    // Counting starts at 1 because load answers 0 for results given at once.
    std::uint64_t nextToken = 1;
    std::uint64_t downloads = 0;
    // Outlives the cache for completions still on their way.
    std::shared_ptr<Impl*> alive = std::make_shared<Impl*>(this);
    // Replies are decoded and written here, one at a time, off the main thread.
    platform::dispatch::QueueRef decodeQueue = platform::dispatch::SerialQueue("WebImageCache.decode");

    Image memoryGet(const std::string& url) {
        auto it = index.find(url);
        if (it == index.end()) return {};
        // Moving a hit to the front makes it the last to be evicted.
        lru.splice(lru.begin(), lru, it->second);
        return it->second->image;
    }

    void memoryPut(const std::string& url, const Image& image) {
        const std::size_t c = costOf(image);
        if (auto it = index.find(url); it != index.end()) {
            cost -= it->second->cost;
            lru.erase(it->second);
            index.erase(it);
        }
        // A picture costlier than the whole limit is not kept, and any old entry is already gone,
        // so the address ends up absent.
        if (c > memoryLimit) return;
        lru.push_front({url, image, c});
        index[url] = lru.begin();
        cost += c;
        trimMemory();
    }

    void trimMemory() {
        while (cost > memoryLimit && !lru.empty()) {
            cost -= lru.back().cost;
            index.erase(lru.back().url);
            lru.pop_back();
        }
    }

    std::string diskPath(const std::string& url) const {
        return platform::sandbox::join(cacheFolder(), webImageCacheKey(url));
    }

    Image diskGet(const std::string& url) const {
        std::string bytes;
        const std::string path = diskPath(url);
        // A file that exists but can't be read is left in place; only one that reads but fails to
        // decode is removed.
        if (!platform::sandbox::fileExists(path) || !platform::sandbox::readFile(path, bytes)) return {};
        Image image = Image::decode(bytes);
        if (!image) {
            // A damaged file is of no use to anyone.
            platform::sandbox::removeItem(path);
        }
        return image;
    }

    void startDownload(const std::string& url, unsigned options) {
        ++downloads;
        platform::http::Request request;
        request.url = url;
        request.timeout = timeout;
        request.maxBodySize = maxBodySize;
        const bool toDisk = !(options & WebImageCacheMemoryOnly);
        const std::string path = diskPath(url);
        const std::size_t limit = diskLimit;
        std::weak_ptr<Impl*> weak = alive;
        request.completionQueue = decodeQueue;
        // This runs on decodeQueue, so it works only on copies and never touches Impl. Limits
        // changed later don't affect a request already sent.
        request.completion = [weak, url, toDisk, path, limit](const platform::http::Response& response) {
            Image image;
            Error error = response.error;
            if (!error) {
                image = Image::decode(response.body);
                if (!image) error = Error::make(kErrorDomain, -1, "not a picture");
            }
            // Only decoded pictures are written, and the folder is trimmed after each write on the
            // same serial queue.
            if (image && toDisk) {
                const std::string folder = cacheFolder();
                if (platform::sandbox::createDirectories(folder) &&
                    platform::sandbox::writeFileAtomically(path, response.body, 0600))
                    trimDisk(folder, limit);
            }
            platform::dispatch::mainQueue()->async([weak, url, image, error] {
                if (auto self = weak.lock()) (*self)->finish(url, image, error);
            });
        };
        platform::http::send(std::move(request));
    }

    void finish(const std::string& url, const Image& image, const Error& error) {
        auto it = pending.find(url);
        if (it == pending.end()) return;
        // The entry is removed before anyone is called, so a completion that loads the same
        // address starts a new download. A failure that isn't lasting leaves failed as it was.
        Pending p = std::move(it->second);
        pending.erase(it);
        for (const auto& w : p.waiters) tokenUrl.erase(w.token);
        if (image) {
            failed.erase(url);
            memoryPut(url, image);
        } else if (isLastingFailure(error)) {
            failed.insert(url);
        }
        for (const auto& w : p.waiters)
            if (w.completion) w.completion(image, error, WebImageCacheType::None, url);
    }
};

// The cache is never deleted, so it stays usable through process exit.
WebImageCache& WebImageCache::shared() {
    static WebImageCache* cache = new WebImageCache;  // lives for the process
    return *cache;
}

WebImageCache::WebImageCache() : d_(std::make_unique<Impl>()) {}
WebImageCache::~WebImageCache() = default;

std::uint64_t WebImageCache::load(const std::string& url, unsigned options, WebImageCompletion completion) {
    SF_DCHECK_ON_MAIN_THREAD();
    // Immediate answers return token 0, which cancel() ignores.
    auto tell = [&](const Image& image, const Error& error, WebImageCacheType type) {
        if (completion) completion(image, error, type, url);
        return std::uint64_t(0);
    };
    if (url.empty())
        return tell({}, Error::make(kErrorDomain, platform::http::kBadURL, "no address"), WebImageCacheType::None);
    // The failed check comes before the caches, so a failed address is refused even when a copy is
    // cached. RefreshCached skips both caches but still joins a download already in flight.
    if (d_->failed.count(url) && !(options & WebImageRetryFailed))
        return tell({}, Error::make(kErrorDomain, -1, "failed before"), WebImageCacheType::None);
    if (!(options & WebImageRefreshCached)) {
        if (Image image = d_->memoryGet(url)) return tell(image, {}, WebImageCacheType::Memory);
        if (!(options & WebImageCacheMemoryOnly)) {
            if (Image image = d_->diskGet(url)) {
                d_->memoryPut(url, image);
                return tell(image, {}, WebImageCacheType::Disk);
            }
        }
    }
    const std::uint64_t token = d_->nextToken++;
    d_->tokenUrl[token] = url;
    // A second load for the same address only adds its waiter; its options, MemoryOnly included,
    // are ignored.
    auto [it, fresh] = d_->pending.try_emplace(url);
    it->second.waiters.push_back({token, std::move(completion)});
    if (fresh) {
        it->second.options = options;
        d_->startDownload(url, options);
    }
    return token;
}

void WebImageCache::cancel(std::uint64_t token) {
    SF_DCHECK_ON_MAIN_THREAD();
    auto t = d_->tokenUrl.find(token);
    // An unknown or finished token does nothing. An emptied pending entry stays, so the download
    // goes on and is still counted.
    if (t == d_->tokenUrl.end()) return;
    if (auto p = d_->pending.find(t->second); p != d_->pending.end()) {
        auto& ws = p->second.waiters;
        ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const Impl::Waiter& w) { return w.token == token; }),
                 ws.end());
    }
    d_->tokenUrl.erase(t);
}

Image WebImageCache::cachedImage(const std::string& url) const {
    // Unlike memoryGet, this leaves the eviction order unchanged.
    auto it = d_->index.find(url);
    return it == d_->index.end() ? Image{} : it->second->image;
}

std::string WebImageCache::diskPath(const std::string& url) const { return d_->diskPath(url); }

void WebImageCache::clearMemory() {
    // Downloads in flight and the failed set are left alone.
    d_->lru.clear();
    d_->index.clear();
    d_->cost = 0;
}

// The next successful write recreates the folder.
void WebImageCache::clearDisk() { platform::sandbox::removeItem(cacheFolder()); }
void WebImageCache::clearFailed() { d_->failed.clear(); }

void WebImageCache::setMemoryLimit(std::size_t bytes) {
    d_->memoryLimit = bytes;
    d_->trimMemory();
}

void WebImageCache::setDiskLimit(std::size_t bytes) {
    d_->diskLimit = bytes;
    // Trimming runs at once on the calling thread.
    trimDisk(cacheFolder(), bytes);
}

void WebImageCache::setMaxBodySize(std::size_t bytes) { d_->maxBodySize = bytes; }
void WebImageCache::setTimeout(double seconds) { d_->timeout = seconds; }
std::size_t WebImageCache::memoryCost() const { return d_->cost; }
std::uint64_t WebImageCache::downloadCount() const { return d_->downloads; }
std::size_t WebImageCache::pendingCount() const { return d_->pending.size(); }

}  // namespace ui
