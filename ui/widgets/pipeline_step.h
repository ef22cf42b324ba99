#pragma once
#include <cstdint>
#include <string>

namespace quarnel::ui::widgets {

// A failed step (the input refused, failures found, the scan that could not
// load) is marked apart from a done one: a tick there would read as a pass.
enum PipelineState : std::int32_t {
    pipeline_waiting = 0,
    pipeline_current = 1,
    pipeline_done = 2,
    pipeline_stopped = 3,
    pipeline_failed = 4,
};

// One of the five steps of the pipeline strip.
struct PipelineStep {
    std::int32_t state = pipeline_waiting;
    std::string label;
    std::string detail;  // empty is shown as "—"
};

}  // namespace quarnel::ui::widgets
