#pragma once
// The runner's unhandled-exception filter: when a plug-in crashes the process
// the pipe cannot be trusted any more, so the filter writes the crash record
// into the mapping the supervisor created, signals the crash event and waits
// (at most 10 s) for the acknowledgement while the supervisor writes a dump.
#include <cstdint>
#include <string>

#include "core/protocol/identifiers.h"
#include "runner/call_record.h"

struct _EXCEPTION_POINTERS;

namespace quarnel::runner {

bool install_crash_record(const core::protocol::ChannelNames& names, CallRecord& main_record,
                          std::string& error);
void register_audio_thread(CallRecord& audio_record, std::uint32_t thread_id);
long __stdcall crash_filter(_EXCEPTION_POINTERS* pointers);

}  // namespace quarnel::runner
