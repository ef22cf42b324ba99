#pragma once
// The process's heaps, checked where a plug-in may have written past its
// buffers: after a call made outside the contract (a block larger than the
// one prepared), and at a crash in the runner's own code with no plug-in
// call in progress, so that a crash the plug-in's damage brought about later
// is not taken for ours.
#include <cstdint>
#include <string_view>

namespace quarnel::runner {

enum class HeapReading : std::uint32_t { unchecked = 0, sound = 1, damaged = 2 };

// HeapValidate over every heap of the process (at most 256). Unchecked when
// the heaps cannot be listed.
HeapReading check_heaps();
// The check after a plug-in call that may have written past a buffer: the
// first call after which the heaps were found damaged is kept for the crash
// record. Returns the reading.
HeapReading check_heaps_after_call(std::string_view call);
// What the checks after calls found: damaged (with the call) once any was.
HeapReading heaps_after_calls();
// The call's name, NUL-ended (empty while nothing was found damaged).
const char* heap_damaged_after();
// The check made by the crash filter: allocates nothing, and a check that
// faults in a heap too broken to walk reads damaged.
HeapReading check_heaps_at_crash();

}  // namespace quarnel::runner
