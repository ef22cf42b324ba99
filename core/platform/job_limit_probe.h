#pragma once
#include <cstdint>
#include <string>

// Which of a Job's limits this PC was seen to enforce. The system accepts
// every limit flag (some only in words): a text that promises a limit may
// only promise what a trial here showed.
namespace quarnel::platform {

struct JobLimitsSeen {
    // The Job accounts its processes' memory and refuses a commit above its
    // memory limit.
    bool memory = false;
    // The Job refuses a process above its active-process limit.
    bool processes = false;
};

// The system's Job calls the trial makes, so that the trial can be shown a
// Job that enforces its limits and one that only accepts them.
class JobTrialCalls {
public:
    virtual ~JobTrialCalls() = default;
    // A Job with a memory limit per process and room for one active process.
    virtual bool create_job(std::uint64_t memory_limit) = 0;
    // Starts copy `which` (0 or 1) of this program, suspended and inside the
    // Job (born in it, so that no copy can outlive this program); false with
    // the system's error when it could not be started or joined.
    virtual bool start_copy(int which, std::uint32_t& error) = 0;
    // The Job's peak memory figures; false when they cannot be read.
    virtual bool peak_memory(std::uint64_t& process_bytes, std::uint64_t& job_bytes) = 0;
    // Commits `bytes` in the first copy (released again at once); false with
    // the system's error when the commit was refused.
    virtual bool commit_in_first(std::uint64_t bytes, std::uint32_t& error) = 0;
    // Whether copy `which` has ended within `wait_ms`.
    virtual bool copy_ended(int which, std::uint32_t wait_ms) = 0;
};

// The environment variable that marks the trial's copies: a program started
// with it ends at once, before its own start-up (a copy is never meant to run).
inline constexpr const wchar_t* kJobTrialCopyMark = L"QUARNEL_JOB_TRIAL_COPY";

// The trial over those calls. Anything it cannot establish reads as not
// enforced.
JobLimitsSeen try_job_limits(JobTrialCalls& calls);

// Tried once per program, on first use (two suspended, never-run copies of
// this program inside a Job of its own that ends them when it closes, ended
// again at once); later calls give the same answer. Anything the trial cannot establish reads as not
// enforced.
JobLimitsSeen job_limits_seen();

// The guards that hold whatever the containment, as the texts list them
// ("メモリ・プロセスの数・時間・生存の合図"): the Job's limits only where
// they were seen enforced.
std::string held_guard_words(const JobLimitsSeen& seen);
// The Job's limits that are set but that this PC does not enforce
// ("メモリとプロセスの数"); empty when every one holds.
std::string unheld_job_limit_words(const JobLimitsSeen& seen);

}  // namespace quarnel::platform
