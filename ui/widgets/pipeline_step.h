#pragma once
#include <cstdint>
#include <string>

namespace quarnel::ui::widgets {

enum PipelineState : std::int32_t { pipeline_waiting = 0, pipeline_current = 1, pipeline_done = 2, pipeline_stopped = 3 };

// One of the five steps of the pipeline strip.
struct PipelineStep {
    std::int32_t state = pipeline_waiting;
    std::string label;
    std::string detail;  // empty is shown as "—"
};

}  // namespace quarnel::ui::widgets
