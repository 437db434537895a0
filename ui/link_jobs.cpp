#include "ui/link_jobs.h"

#include <QMetaObject>

#include "link/reopening_transport.h"

namespace quandor::ui {

LinkJobs::LinkJobs(QObject* parent) : QObject(parent), worker_(std::make_unique<LinkWorker>()) {}

LinkJobs::LinkJobs(const LinkWorker::Launcher& launcher, QObject* parent)
    : QObject(parent), worker_(std::make_unique<LinkWorker>(launcher)) {}

LinkJobs::~LinkJobs() {
    Shutdown();
}

void LinkJobs::SetLink(CServoUsb* link, ReopeningTransport* adapter) {
    link_ = link;
    adapter_ = adapter;
}

bool LinkJobs::Queue(Start start, Kind kind, const QString& key) {
    if (closed_ || !link_ || !worker_->Running()) return false;
    bool replaced = false;
    if (!key.isEmpty()) {
        for (Pending& p : pending_) {
            if (p.key == key && !p.cancelled) {
                // The replacement takes the place and the kind of the job
                // it replaces; a transaction stays one.
                p.start = std::move(start);
                replaced = true;
                break;
            }
        }
    }
    if (!replaced) {
        pending_.push_back({std::move(start), key, kind, false});
        if (kind == Kind::Click && transactions_++ == 0) emit TransactionChanged(true);
    }
    Pump();
    return true;
}

bool LinkJobs::Waiting(const QString& key) const {
    for (const Pending& p : pending_)
        if (p.key == key && !p.cancelled) return true;
    return false;
}

void LinkJobs::Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            if (!closed_) fn();
        },
        Qt::QueuedConnection);
}

void LinkJobs::Finished(const Pending& job) {
    if (job.kind == Kind::Click && --transactions_ == 0) emit TransactionChanged(false);
}

void LinkJobs::Pump() {
    while (!running_ && !closed_ && !pending_.empty()) {
        const Pending job = std::move(pending_.front());
        pending_.pop_front();
        Step step = job.start();
        if (!step.work) {
            // running_ is set while done runs, so that a box it opens holds
            // the next job back.
            running_ = true;
            if (step.done) step.done();
            running_ = false;
            Finished(job);
            continue;
        }
        running_ = true;
        const bool posted = worker_->Post([this, link = link_, state = state_,
                                           cancelled = job.cancelled, work = std::move(step.work),
                                           done = std::move(step.done), job](std::stop_token stop) {
            // The link is this thread's: an exchange from any other would be
            // refused.
            link->BindToThisThread();
            if (cancelled || stop.stop_requested()) {
                // Cancelled before its turn: the work sees it and sends
                // nothing.
                std::stop_source stopped;
                stopped.request_stop();
                work(*link, stopped.get_token());
            } else {
                Reconnect(*link, state);
                work(*link, std::move(stop));
            }
            QMetaObject::invokeMethod(
                this,
                [this, done, job] {
                    if (closed_) return;
                    // running_ stays set while done runs: a message box
                    // it opens holds the next job back until OK.
                    if (done) done();
                    running_ = false;
                    Finished(job);
                    Pump();
                    if (!Busy()) emit Idle();
                },
                Qt::QueuedConnection);
        });
        if (!posted) {
            running_ = false;
            Finished(job);
        }
    }
}

void LinkJobs::Reconnect(CServoUsb& link, const AdapterState& state) {
    // While the device list lacks the adapter nothing is opened: the action
    // fails as any exchange with a missing adapter does.
    if (!adapter_ || !adapter_->Lost() || !adapter_->Listed()) return;
    // On the link's own thread, so no exchange runs meanwhile.
    if (!adapter_->Reopen()) return;
    const OpStatus restored = RestoreAdapter(link, state);
    const QString news = RestoreNews(state, restored);
    QMetaObject::invokeMethod(
        this,
        [this, news] {
            if (!closed_) emit AdapterNews(news);
        },
        Qt::QueuedConnection);
}

QString RestoreNews(const AdapterState& state, const OpStatus& status) {
    if (!status.Ok())
        return QStringLiteral("adapter connected again, but setting it back failed (%1)")
            .arg(QString::fromStdString(Describe(status)));
    switch (state.mode) {
        case AdapterState::Mode::Pulse:
            return QStringLiteral("adapter connected again: signal restored");
        case AdapterState::Mode::Bus:
            return QStringLiteral("adapter connected again: bus restored");
        case AdapterState::Mode::Untouched:
            break;
    }
    return QStringLiteral("adapter connected again");
}

void LinkJobs::LookForAdapter() {
    if (Busy() || closed_ || !adapter_) return;
    (void)Queue(
        [this]() -> Step {
            auto lost = std::make_shared<bool>(false);
            return {[this, lost](CServoUsb&, std::stop_token) {
                        // Reconnect has run before this: an adapter that is
                        // listed again has been opened and set.
                        if (adapter_->Present() && !adapter_->Listed()) {
                            adapter_->MarkLost();
                            *lost = true;
                        }
                    },
                    [this, lost] {
                        if (*lost) emit AdapterNews({});
                    }};
        },
        Kind::Live, QStringLiteral("look"));
}

void LinkJobs::Drop(const QString& key) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->key == key && !it->cancelled) {
            const Pending job = *it;
            it = pending_.erase(it);
            Finished(job);
        } else {
            ++it;
        }
    }
    if (!Busy()) emit Idle();
}

void LinkJobs::Cancel() {
    for (Pending& p : pending_) p.cancelled = true;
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
