#include "core/session/connection_sampler.h"

namespace quarnel::core {

ConnectionSampler::~ConnectionSampler() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void ConnectionSampler::ask(std::vector<std::uint32_t> ids, std::uint64_t at_ms, std::string phase) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        asked_.push_back(Asked{std::move(ids), Sample{at_ms, std::move(phase), {}}});
        ++outstanding_;
    }
    if (!started_) {
        started_ = true;
        worker_ = std::thread([this] { work(); });
    }
    wake_.notify_all();
}

std::vector<ConnectionSampler::Sample> ConnectionSampler::take(bool all) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (all) finished_.wait(lock, [this] { return outstanding_ == done_.size(); });
    std::vector<Sample> out = std::move(done_);
    done_.clear();
    outstanding_ -= out.size();
    return out;
}

void ConnectionSampler::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !asked_.empty(); });
        if (asked_.empty()) return;
        Asked next = std::move(asked_.front());
        asked_.pop_front();
        lock.unlock();
        next.sample.snapshot = platform::snapshot_network_tables(next.ids);
        lock.lock();
        done_.push_back(std::move(next.sample));
        finished_.notify_all();
    }
}

void add_connection_samples(Observation& o, const std::vector<ConnectionSampler::Sample>& samples,
                            std::uint32_t runner_process_id, const std::string& runner_image) {
    for (const ConnectionSampler::Sample& s : samples) {
        ++o.polls;
        if (!s.snapshot.ok) ++o.poll_failures;
        if (s.snapshot.unattributed) ++o.unattributed_polls;
        if (s.snapshot.owners_known) ++o.owner_polls;
        add_endpoint_samples(o, s.snapshot.endpoints, 0, s.at_ms, s.phase, runner_process_id, runner_image);
    }
}

}  // namespace quarnel::core
