#include "ui/link_jobs.h"

#include <QMetaObject>

namespace quandor::ui {

LinkJobs::LinkJobs(QObject* parent) : QObject(parent), worker_(std::make_unique<LinkWorker>()) {}

LinkJobs::LinkJobs(const LinkWorker::Launcher& launcher, QObject* parent)
    : QObject(parent), worker_(std::make_unique<LinkWorker>(launcher)) {}

LinkJobs::~LinkJobs() {
    Shutdown();
}

bool LinkJobs::Queue(Start start, const QString& key) {
    if (closed_ || !worker_->Running()) return false;
    bool replaced = false;
    if (!key.isEmpty()) {
        for (Pending& p : pending_) {
            if (p.key == key) {
                p.start = std::move(start);
                replaced = true;
                break;
            }
        }
    }
    if (!replaced) pending_.push_back({std::move(start), key});
    Pump();
    return true;
}

void LinkJobs::Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            if (!closed_) fn();
        },
        Qt::QueuedConnection);
}

void LinkJobs::Pump() {
    while (!running_ && !closed_ && !pending_.empty()) {
        const Start start = std::move(pending_.front().start);
        pending_.pop_front();
        Step step = start();
        if (!step.work) {
            if (step.done) step.done();
            continue;
        }
        running_ = true;
        const bool posted = worker_->Post(
            [this, work = std::move(step.work), done = std::move(step.done)](std::stop_token stop) {
                work(std::move(stop));
                QMetaObject::invokeMethod(
                    this,
                    [this, done] {
                        if (closed_) return;
                        // running_ stays set while done runs: a message box
                        // it opens holds the next job back until OK.
                        if (done) done();
                        running_ = false;
                        Pump();
                        if (!Busy()) emit Idle();
                    },
                    Qt::QueuedConnection);
            });
        if (!posted) running_ = false;
    }
}

void MergeChanges(ServoTable& table, const ServoTable& before, const ServoTable& after) {
    for (std::size_t i = 0; i < after.bytes.size(); ++i)
        if (after.bytes[i] != before.bytes[i]) table.bytes[i] = after.bytes[i];
}

void LinkJobs::Cancel() {
    pending_.clear();
    worker_->Cancel();
}

void LinkJobs::Shutdown() {
    if (closed_) return;
    closed_ = true;
    pending_.clear();
    worker_->Cancel();
    worker_->Wait();
}

}  // namespace quandor::ui
