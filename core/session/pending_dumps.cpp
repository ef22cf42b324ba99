#include "core/session/pending_dumps.h"

#include <algorithm>
#include <utility>

namespace quarnel::core {

DumpOutcome end_crashed_runner(port::RunnerProcess& process, const std::string& file, std::uint32_t thread_id,
                               std::uint64_t exception_pointers, std::uint32_t end_code) {
    DumpOutcome out;
    std::string error;
    if (process.write_dump(file, thread_id, exception_pointers, error))
        out.dump = file;
    else
        out.dump_error = error;
    process.acknowledge_crash();
    end_runner_job(process, end_code, out);
    return out;
}

void end_runner_job(port::RunnerProcess& process, std::uint32_t end_code, SessionEnd& end) {
    const auto before = process.job_counters();
    process.terminate(end_code);
    end.all_exited = process.wait_until_empty(5000);
    const auto after = process.job_counters();
    end.end_notes = process.close();
    end.peak_job_memory_bytes = std::max(before.peak_job_memory_bytes, after.peak_job_memory_bytes);
    end.processes_created = std::max(before.total_processes, after.total_processes);
    end.processes_at_end = before.active_processes;
    end.processes_left = after.active_processes;
}

void take_runner_end(SessionResult& result, const DumpOutcome& end) {
    result.dump = end.dump;
    result.dump_error = end.dump_error;
    result.peak_job_memory_bytes = end.peak_job_memory_bytes;
    result.processes_created = end.processes_created;
    result.processes_at_end = end.processes_at_end;
    result.processes_left = end.processes_left;
    result.all_exited = end.all_exited;
    result.end_notes = end.end_notes;
}

PendingDumps::PendingDumps() : worker_([this] { work(); }) {}

PendingDumps::~PendingDumps() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

std::uint64_t PendingDumps::hand_over(std::unique_ptr<port::RunnerProcess> process, std::string file,
                                      std::uint32_t thread_id, std::uint64_t exception_pointers,
                                      std::uint32_t end_code) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return queue_.empty(); });
    const std::uint64_t ticket = next_ticket_++;
    queue_.push_back(Job{ticket, std::move(process), std::move(file), thread_id, exception_pointers, end_code});
    hold.unlock();
    changed_.notify_all();
    return ticket;
}

DumpOutcome PendingDumps::wait(std::uint64_t ticket) {
    std::unique_lock<std::mutex> hold(lock_);
    if (ticket == 0 || ticket >= next_ticket_) return {};
    changed_.wait(hold, [&] { return done_.count(ticket) != 0; });
    return done_[ticket];
}

void PendingDumps::wait_all() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return queue_.empty() && !busy_; });
}

std::size_t PendingDumps::held() const {
    std::lock_guard<std::mutex> hold(lock_);
    return queue_.size() + (busy_ ? 1 : 0);
}

void PendingDumps::work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // Dumps handed over before the end are still written: the destructor
        // waits for them rather than ending their runners unrecorded.
        changed_.wait(hold, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        hold.unlock();
        changed_.notify_all();
        DumpOutcome out = end_crashed_runner(*job.process, job.file, job.thread_id, job.exception_pointers,
                                             job.end_code);
        job.process.reset();
        hold.lock();
        done_[job.ticket] = std::move(out);
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace quarnel::core
