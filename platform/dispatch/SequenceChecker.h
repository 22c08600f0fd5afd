#pragma once
// Checks that an object is only used on its sequence: one serial queue (the main
// queue included), or one thread where no serial queue runs (a worker thread, or
// work of the concurrent global queue).
//
// Objects that say "main thread only" check SF_DCHECK_ON_MAIN_THREAD() in their
// central entry points. Objects tied to another queue hold a SequenceChecker and
// check SF_DCHECK_CALLED_ON_VALID_SEQUENCE(checker_); an object made on one
// sequence for use on another detaches its checker once made.
//
// The main queue is the main thread (the process's initial thread; in tests the
// GoogleTest main thread), whether or not its run loop is running.

#include <atomic>

#include "platform/dispatch/Check.h"
#include "platform/dispatch/Dispatch.h"

namespace platform::dispatch {

class SequenceChecker {
public:
    // Bound to the sequence the constructing code runs on: the innermost serial
    // queue whose work it runs, else the main queue on the main thread, else the
    // calling thread.
    SequenceChecker();
    // Bound to the queue, which must be serial (the main queue or a SerialQueue).
    explicit SequenceChecker(const QueueRef& queue);
    SequenceChecker(const SequenceChecker&) = delete;
    SequenceChecker& operator=(const SequenceChecker&) = delete;

    // Whether the caller runs on the bound sequence. A detached checker binds to
    // the caller's sequence and answers true.
    bool calledOnValidSequence() const;
    // Forgets the sequence: the next calledOnValidSequence() binds it again.
    void detach();

private:
    // Identifies the sequence: a queue's implementation, or a thread's own marker.
    // Only compared, never followed.
    mutable std::atomic<const void*> sequence_{nullptr};
};

}  // namespace platform::dispatch

#define SF_DCHECK_CALLED_ON_VALID_SEQUENCE(checker) SF_DCHECK((checker).calledOnValidSequence())
#define SF_DCHECK_ON_MAIN_THREAD() SF_DCHECK(::platform::dispatch::isMainThread())
