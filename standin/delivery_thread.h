// One worker thread that runs tasks in the order they were posted. Every
// completion, received signal and notification of the stand-in runs here,
// so none of them ever runs inside the call that caused it.
#ifndef KIV_STANDIN_DELIVERY_THREAD_H
#define KIV_STANDIN_DELIVERY_THREAD_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace standin {

class DeliveryThread {
public:
    using Task = std::function<void()>;

    // Starts the worker and returns once it runs (at most a bounded wait).
    DeliveryThread();
    // Runs what is still queued, then joins the worker. The process-wide
    // instance is never destroyed (see ServiceState::instance).
    ~DeliveryThread();

    DeliveryThread(const DeliveryThread&) = delete;
    DeliveryThread& operator=(const DeliveryThread&) = delete;

    // Any thread, including the worker itself. The task must not throw;
    // if it does, the exception is swallowed so the worker lives on.
    void post(Task task);

    // True once nothing is queued and no task is running; false when
    // `timeout` passes first. The worker itself never waits (it would wait
    // for its own task to end) and gets false at once.
    bool waitIdle(std::chrono::milliseconds timeout);

    bool onWorkerThread() const;

private:
    void run();
    bool idle() const;  // REQUIRES: mutex_ held.

    std::mutex mutex_;
    std::condition_variable taskPosted_;  // wakes the worker; waits on mutex_
    std::condition_variable becameIdle_;  // wakes waitIdle; waits on mutex_
    std::condition_variable workerRuns_;  // wakes the constructor; waits on mutex_
    std::deque<Task> tasks_;              // guarded by mutex_
    bool taskRunning_ = false;            // guarded by mutex_
    bool stopping_ = false;               // guarded by mutex_
    bool started_ = false;                // guarded by mutex_
    // Written once by the constructor before any task can be posted; read-only
    // afterwards, so any thread may read it.
    std::thread worker_;
};

}  // namespace standin

#endif  // KIV_STANDIN_DELIVERY_THREAD_H
