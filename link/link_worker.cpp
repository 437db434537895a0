#include "link/link_worker.h"

#include <system_error>

namespace quandor {

namespace {
std::jthread DefaultLaunch(std::function<void(std::stop_token)> body) {
    return std::jthread(std::move(body));
}
}  // namespace

LinkWorker::LinkWorker() : LinkWorker(Launcher(DefaultLaunch)) {}

LinkWorker::LinkWorker(const Launcher& launcher) {
    try {
        thread_ = launcher([this](const std::stop_token&) { Run(); });
    } catch (const std::system_error&) {
        // Without a thread every Post is refused; the windows say so.
    }
}

LinkWorker::~LinkWorker() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        for (Entry& e : queue_) e.stop.request_stop();
        if (current_) current_->request_stop();
    }
    if (thread_.joinable()) {
        wake_.notify_all();
        thread_.join();
    }
}

bool LinkWorker::Post(Job job, std::stop_source stop) {
    {
        std::lock_guard lock(mutex_);
        if (closing_ || !thread_.joinable()) return false;
        queue_.push_back({std::move(job), std::move(stop)});
    }
    wake_.notify_all();
    return true;
}

void LinkWorker::Cancel() {
    std::lock_guard lock(mutex_);
    for (Entry& e : queue_) e.stop.request_stop();
    if (current_) current_->request_stop();
}

void LinkWorker::Wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !current_; });
}

bool LinkWorker::Busy() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty() || current_.has_value();
}

void LinkWorker::Run() {
    while (true) {
        Job job;
        std::stop_token jobStop;
        {
            std::unique_lock lock(mutex_);
            // Drains the queue before it ends: every job is called once.
            // A plain wait on closing_: a condition_variable_any waiting on
            // a stop_token was seen to miss wake-ups under mingw-w64's
            // threads (the worker slept on a full queue for ever).
            wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
            if (queue_.empty()) return;
            job = std::move(queue_.front().job);
            current_.emplace(std::move(queue_.front().stop));
            queue_.pop_front();
            jobStop = current_->get_token();
        }
        job(jobStop);
        {
            std::lock_guard lock(mutex_);
            current_.reset();
        }
        idle_.notify_all();
    }
}

}  // namespace quandor
