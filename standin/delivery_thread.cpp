#include "standin/delivery_thread.h"

#include <utility>

namespace standin {
namespace {

// How long the constructor waits for the worker to run. A first use under the
// loader lock (from a DLL's entry point) would keep the worker from running
// until the lock is released, so the wait is bounded rather than a hang.
constexpr std::chrono::seconds kStartWait{10};

}  // namespace

DeliveryThread::DeliveryThread() : worker_([this] { run(); }) {
    // Under Wine, a process that ends while one of its threads is still
    // starting can crash as it ends, and a short test ends right after its
    // first call to the service. So the worker is running before that call
    // returns.
    std::unique_lock<std::mutex> lock(mutex_);
    workerRuns_.wait_for(lock, kStartWait, [this] { return started_; });
}

DeliveryThread::~DeliveryThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    taskPosted_.notify_one();
    worker_.join();
}

void DeliveryThread::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    taskPosted_.notify_one();
}

bool DeliveryThread::waitIdle(std::chrono::milliseconds timeout) {
    if (onWorkerThread()) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    return becameIdle_.wait_for(lock, timeout, [this] { return idle(); });
}

bool DeliveryThread::onWorkerThread() const {
    return std::this_thread::get_id() == worker_.get_id();
}

bool DeliveryThread::idle() const {
    return tasks_.empty() && !taskRunning_;
}

void DeliveryThread::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = true;
    workerRuns_.notify_one();
    for (;;) {
        taskPosted_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            return;  // Stopping, and everything posted has run.
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        taskRunning_ = true;
        lock.unlock();
        // The task calls code of the test or the product, which may post
        // again or call back into the service: no lock is held here.
        try {
            task();
        } catch (...) {
        }
        task = nullptr;  // Its captured copies go before the lock is retaken.
        lock.lock();
        taskRunning_ = false;
        if (idle()) {
            becameIdle_.notify_all();
        }
    }
}

}  // namespace standin
