#pragma once
// A thread of its own, for work that blocks for long stretches (an encoder's loop,
// an audio device's pump) and so must not hold a thread of the queues' shared pool.
// Everything else runs on queues.
//
// Contract:
// - start(name, body) runs body once on a new thread named `name` (the system
//   shows its first 15 bytes: debuggers, top, /proc). One body at a time: start
//   again only after join(); starting a thread that was not joined aborts.
// - isCurrent() is true on the worker's thread, from body's first line on.
// - join() waits until body has returned; nothing happens when no thread runs.
//   Joining from the worker's own thread would wait forever, and aborts instead.
// - The destructor joins. Run on the worker's own thread (body, or what body
//   held, let go of the last owner of this WorkerThread), it detaches instead:
//   the thread ends when body returns. body and its captures belong to the
//   thread and live until body returns; nothing else of the owner may be used
//   after the owner is gone.

#include <functional>
#include <string>
#include <thread>

namespace platform::dispatch {

class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void start(std::string name, std::function<void()> body);
    void join();
    // Started and neither joined nor detached.
    bool joinable() const { return thread_.joinable(); }
    bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    std::thread thread_;
};

}  // namespace platform::dispatch
