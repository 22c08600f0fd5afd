#pragma once
// Pictures from the web: a memory cache bounded by pixel cost, a disk cache under
// Library/Caches/WebImages (file names are a hash of the address, never the
// address itself) bounded in bytes, and one download per address at a time whose
// result reaches every waiter. Main thread only: completions run on the main
// queue. Anything that does not decode as a picture counts as a failure.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/media/Image.h"

namespace ui {

// Option flags a load may carry.
enum WebImageOptions : unsigned {
    WebImageRetryFailed = 1,      // try an address again even though it failed before
    WebImageLowPriority = 2,      // accepted; downloads are not ranked
    WebImageCacheMemoryOnly = 4,  // keep the picture in memory only, never on disk
    WebImageRefreshCached = 8,    // download even when a cached copy exists
};

enum class WebImageCacheType { None, Disk, Memory };

// The picture (null on failure), the error (code 0 on success), where it came
// from and the address loaded.
using WebImageCompletion = std::function<void(const platform::media::Image& image, const platform::Error& error,
                                              WebImageCacheType cacheType, const std::string& url)>;

class WebImageCache {
public:
    static WebImageCache& shared();

    WebImageCache();
    ~WebImageCache();
    WebImageCache(const WebImageCache&) = delete;
    WebImageCache& operator=(const WebImageCache&) = delete;

    // Loads the address; a memory hit completes at once, before this returns.
    // Answers a token for cancel() (0 when it completed at once).
    std::uint64_t load(const std::string& url, unsigned options, WebImageCompletion completion);
    // The waiter of that token is not told; the download goes on for the others.
    void cancel(std::uint64_t token);

    // Memory only; null when absent.
    platform::media::Image cachedImage(const std::string& url) const;
    // The disk file an address is kept in (whether or not it exists).
    std::string diskPath(const std::string& url) const;
    void clearMemory();
    void clearDisk();
    // Forgets the addresses that failed before.
    void clearFailed();

    // Limits: memory in bytes of decoded pixels, disk in bytes of files, one body.
    void setMemoryLimit(std::size_t bytes);
    void setDiskLimit(std::size_t bytes);
    void setMaxBodySize(std::size_t bytes);
    void setTimeout(double seconds);
    std::size_t memoryCost() const;

    // Downloads started so far (each address once while in flight).
    std::uint64_t downloadCount() const;
    // Downloads still in flight, whether or not anyone still waits for them.
    std::size_t pendingCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// A stable hexadecimal digest of the address, used as the disk file name.
std::string webImageCacheKey(std::string_view url);

}  // namespace ui
