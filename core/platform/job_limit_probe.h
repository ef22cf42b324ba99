#pragma once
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

// Tried once per program, on first use (two suspended, never-run copies of
// this program inside a Job of its own, ended again at once); later calls
// give the same answer. Anything the trial cannot establish reads as not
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
