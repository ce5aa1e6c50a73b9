// A driver's work loop: one lock shared by its command gates, so that the actions of every gate
// of the loop exclude each other, and one thread on which the loop's posted work runs (the
// drivers' transfer completions). Posted work runs without the lock: a completion takes a gate
// itself.
//
// The USB layer's completions run where the USB layer delivers them (its own thread: the
// completion context), and there they only wake synchronous callers and hand asynchronous
// completions on to the loop's thread, taking no lock that anyone holds across a wait. A
// completion that waits for a gate held by a synchronous transfer therefore never holds up the
// completion that ends that transfer, and no thread of the loop's stands between the bus and
// the loop's thread only to pass the completions on.
//
// Sleeping on a gate lets go of the lock to depth zero, however deeply the sleeper holds it, and
// takes it back at the same depth once woken. Sleepers on one event are woken in the order they
// went to sleep.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "drivers/kit/IOReturn.h"
#include "drivers/kit/OwnerLock.h"
#include "platform/usb/UsbBus.h"

namespace kit {

class CommandGate;

class WorkLoop {
public:
    WorkLoop();
    WorkLoop(const WorkLoop&) = delete;
    WorkLoop& operator=(const WorkLoop&) = delete;
    // Runs what is still posted, then joins the thread.
    ~WorkLoop();

    // Any thread. Runs `work` later on the loop's thread (without the gate lock).
    void post(std::function<void()> work);
    // The executor for UsbBus completions: runs them at once, in the completion context. Its
    // work must not block.
    usb::UsbExecutor executor();
    bool onLoopThread() const { return std::this_thread::get_id() == loop_.id(); }

    OwnerLock& gateLock() { return lock_; }
    // Threads asleep on `event` now.
    size_t sleeperCount(const void* event);

private:
    friend class CommandGate;
    struct Sleeper {
        const CommandGate* gate = nullptr;
        const void* event = nullptr;
        bool woken = false;
        IOReturn result = kIOReturnSuccess;
        std::condition_variable cv;
    };
    // Both under lock_.mutex(): the sleepers, in the order they went to sleep.
    IOReturn sleep(const CommandGate* gate, const void* event);
    void wakeup(const void* event, bool oneThread);
    void abortSleepers(const CommandGate* gate);

    // A thread that runs queued work in order; joined after the queue is empty.
    class SerialQueue {
    public:
        SerialQueue();
        ~SerialQueue();
        void post(std::function<void()> work);
        std::thread::id id() const { return thread_.get_id(); }

    private:
        void run();
        std::mutex m_;
        std::condition_variable cv_;
        std::deque<std::function<void()>> work_;
        bool ending_ = false;
        std::thread thread_;
    };

    OwnerLock lock_;
    std::list<Sleeper*> sleepers_;
    SerialQueue loop_;
};

// One event source of a work loop through which actions run under the loop's lock.
class CommandGate {
public:
    explicit CommandGate(WorkLoop& loop) : loop_(loop) {}
    CommandGate(const CommandGate&) = delete;
    CommandGate& operator=(const CommandGate&) = delete;

    // Runs `action` under the loop's lock (recursively when this thread holds it already).
    // kIOReturnAborted without running it once the gate is disabled (being torn down).
    IOReturn runAction(const std::function<IOReturn()>& action);

    // Only inside an action of a gate of this loop. Lets go of the loop's lock entirely until
    // wakeup() names `event`, then takes it back at the depth held before. kIOReturnAborted when
    // the gate was disabled meanwhile.
    IOReturn commandSleep(const void* event);
    // Any thread. Wakes the earliest sleeper on `event` (`oneThread`) or every one.
    void commandWakeup(const void* event, bool oneThread);

    // Refuses further actions and ends every sleep on this gate with kIOReturnAborted.
    void disable();
    bool enabled() const;

private:
    friend class WorkLoop;
    WorkLoop& loop_;
    bool enabled_ = true;  // under the loop's lock mutex
};

}  // namespace kit
