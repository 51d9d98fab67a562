#include "delivery_thread.h"

#include <utility>

namespace standin {

DeliveryThread::DeliveryThread() : worker_([this] { run(); }) {}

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
