#pragma once
// The runner's own readings of CPU time: its calling thread's and its whole
// process's, as they read themselves. Under Wine another process's figure of
// the runner does not follow its work, a process's own does.
#include <cstdint>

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

}  // namespace quarnel::runner
