#pragma once
// The runner's own readings of CPU time: its calling thread's and its whole
// process's, as they read themselves. Under Wine another process's figure of
// the runner does not follow its work, a process's own does.
#include <cstdint>
#include <optional>
#include <vector>

namespace quarnel::runner {

// The calling thread's CPU time (kernel and user) in microseconds; 0 where
// the system does not give it.
std::uint64_t thread_cpu_us();
// The runner process's CPU time in microseconds: every thread of it, those
// that ended and those no thread list shows (Wine: the native threads of a
// software GL); 0 where the system does not give it.
std::uint64_t own_process_cpu_us();
// How many processes descend from this one: their CPU is not in its own
// figure.
std::uint64_t descendant_processes();

// One process of the system's list: its id, the id of the process that
// created it and when it was created (absent when it cannot be read).
struct ProcessEntry {
    std::uint32_t id = 0;
    std::uint32_t parent = 0;
    std::optional<std::uint64_t> created;
};
// The processes of `all` that descend from process `self`, created at
// `self_created`. A process keeps its creator's id after the creator ends,
// and the system gives that id to new processes: one created before the
// process whose id it names as its parent was made by an earlier owner of
// that id, and neither it nor what it made descends from `self`. One whose
// creation time cannot be read is counted.
std::uint64_t count_descendants(std::uint32_t self, std::uint64_t self_created, const std::vector<ProcessEntry>& all);

}  // namespace quarnel::runner
