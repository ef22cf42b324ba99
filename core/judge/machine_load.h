#pragma once
// The machine's load over a stretch of a test, as the runner read it: the
// busy share of the processors it may use and, read with it, the share the
// runner process itself kept busy. The runner is the plug-in's process: what
// its threads take (the plug-in's own threads among them) is the plug-in's;
// what the PC did outside the plug-in is the busy share less the runner's.
// Only that outside share may excuse the plug-in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/judge/field_readers.h"

namespace quarnel::core {

struct MachineLoad {
    bool read = false;  // a busy share was given
    std::uint64_t processors = 0;
    std::uint64_t busy = 0;  // tenths of a per cent of those processors' time
    // The runner's own share, and the audio thread's alone, where read.
    std::optional<std::uint64_t> runner;
    std::optional<std::uint64_t> audio;

    // What was busy outside the runner: absent where the runner's own share
    // was not read, so the busy share cannot be split.
    std::optional<std::uint64_t> outside() const;
    // What the runner's threads beside the audio thread used (at least that
    // much where the audio thread's own figure is missing: it can use one
    // processor at most).
    std::optional<std::uint64_t> beside_audio() const;
    // The runner took nearly every processor other programs left, and its
    // threads beside the audio thread most of that: the plug-in's own
    // threads fill the processors.
    bool filled_by_runner() const;
    // Other programs left less than one processor free on average: a thread
    // of the runner may have waited for a processor through no doing of the
    // plug-in's. False where the outside share is not known.
    bool outside_left_no_processor() const;
};

// The member "load" as the runner writes it ({"processors", "busy_tenths"}
// and the optional "runner_tenths" and "audio_tenths"); not read where it is
// null, missing or out of shape.
MachineLoad read_machine_load(const Json* load);

// "PC の負荷: " + `during` + "、CPU（論理プロセッサー N 個）の X% が使われていた"
// with what of it was outside the runner, or the text that the load could
// not be read.
std::string machine_load_text(const MachineLoad& load, std::string_view during);

// The most that a share `outside` (tenths) of the processors kept busy by
// other programs can stretch work that runs on one thread, in thousandths:
// at worst every processor is busy with them for that share of the time
// (and takes precedence over the runner), leaving the thread only the rest,
// 1 / (1 - share). A PC busy from outside all the time explains any stretch.
std::uint64_t explained_stretch_permille(std::uint64_t outside);

// The sentence that the plug-in's own threads filled the processors, with
// the figures; `during` says over which stretch.
std::string filled_processors_text(const MachineLoad& load, std::string_view during);

}  // namespace quarnel::core
