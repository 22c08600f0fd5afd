#pragma once
// Changes of one file, in the manner of a dispatch read source on a file that
// another writer is growing: while resumed, `handler` runs on the queue after
// the file has been written to (or closed after writing), and once at resume
// so that what is already there is read. Events that come while the handler
// runs are merged into one more run. cancel() stops delivery for good.

#include <memory>
#include <string>

#include "platform/dispatch/Dispatch.h"

namespace platform::dispatch {

class FileChangeSource {
public:
    FileChangeSource(const std::string& path, QueueRef q);
    ~FileChangeSource();  // cancels
    FileChangeSource(const FileChangeSource&) = delete;
    FileChangeSource& operator=(const FileChangeSource&) = delete;

    // False when the file cannot be watched (it does not exist).
    bool isValid() const;
    void setEventHandler(Work handler);
    void resume();
    void cancel();

    struct State;

private:
    std::shared_ptr<State> s_;
};

}  // namespace platform::dispatch
