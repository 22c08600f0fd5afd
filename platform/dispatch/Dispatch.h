#pragma once
// Queues, timers and descriptor readiness: the one threading model of the app.
//
// The main queue runs on the main thread inside the main run loop. Serial queues
// run their work one item at a time, in order, on a shared pool of threads. The
// global queue runs work concurrently on that pool. Timers and delayed calls read
// platform::Clock, so a manual clock in tests makes them deterministic.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::dispatch {

using Work = std::function<void()>;

class Queue {
public:
    virtual ~Queue() = default;
    virtual const std::string& label() const = 0;
    // Runs the work later, in order with the queue's other work.
    virtual void async(Work w) = 0;
    // Runs the work and waits for it; runs it inline when already on this queue.
    virtual void sync(Work w) = 0;
    // Whether the calling thread is running this queue's work right now.
    virtual bool isCurrent() const = 0;
    // Concurrent queues (the global queue) run work side by side.
    virtual bool isSerial() const { return true; }

    // Queue-specific context, as a marker a queue owner can test for from inside
    // work: setSpecific(key, ctx) on the queue, getSpecific(key) from the running
    // work answers the context of the queue that runs it (nullptr elsewhere).
    virtual void setSpecific(const void* key, void* context) = 0;
    virtual void* specific(const void* key) const = 0;
    static void* getSpecific(const void* key);
};
using QueueRef = std::shared_ptr<Queue>;

QueueRef mainQueue();
QueueRef globalQueue();
// A new serial queue with the label.
QueueRef SerialQueue(const std::string& label);
// The queue whose work the calling thread runs, or nullptr.
QueueRef currentQueue();
bool isMainThread();

// The main thread is the process's initial thread (in tests, the GoogleTest main
// thread). Runs the main run loop on it until stopMainLoop(). A stop asked for
// while no loop runs ends the next runMainLoop() at once.
void runMainLoop();
void stopMainLoop();
// Runs main-queue work and due timers until pred() is true or the timeout (seconds
// of real time, whatever the clock) passes. Answers pred()'s last value. Tests use it.
bool runUntil(const std::function<bool()>& pred, double timeoutSeconds);
// Runs whatever main-queue work is ready now, without waiting. Answers the count run.
std::size_t drainMain();

// Calls fn on the queue once, delay seconds from now by platform::Clock.
void after(double delaySeconds, Work fn, QueueRef q = mainQueue());

// A single or repeating timer that fires on a queue. A timer that is cancelled (or
// destroyed) never fires afterwards, not even when its firing was already due.
class Timer {
public:
    // Fires first after `interval` seconds; repeats every `interval` seconds when
    // `repeats`. Not started until start().
    Timer(double interval, bool repeats, Work fn, QueueRef q = mainQueue());
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start();
    // Restarts the countdown from now with a new interval (and repetition).
    void reschedule(double interval, bool repeats);
    void cancel();
    bool isValid() const;  // started and not cancelled, and (single) not yet fired
    double interval() const;

    struct State;

private:
    std::shared_ptr<State> s_;
};

// Readiness of a raw descriptor, in the manner of a dispatch source: created
// suspended; while resumed, `handler` runs on the queue each time the descriptor
// is readable (or writable); suspend() stops delivery; cancel() stops it for good
// and then runs the cancel handler once on the queue, after the descriptor has
// left the reactor, so the cancel handler may close it.
class FdSource {
public:
    enum class Kind { Read, Write };
    FdSource(int fd, Kind kind, QueueRef q);
    ~FdSource();  // cancels
    FdSource(const FdSource&) = delete;
    FdSource& operator=(const FdSource&) = delete;

    void setEventHandler(Work handler);
    void setCancelHandler(Work handler);
    void resume();
    void suspend();
    bool isSuspended() const;
    void cancel();
    bool isCancelled() const;
    int fd() const;
    Kind kind() const;

    struct State;

private:
    std::shared_ptr<State> s_;
};
using FdSourceRef = std::shared_ptr<FdSource>;

}  // namespace platform::dispatch
