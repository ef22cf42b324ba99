#pragma once
// Shared pieces of the correctness fault plug-ins: sample access that hides
// the 32/64-bit choice, the last value a parameter took in a block, and an
// effect that is its own controller with the parameters a fault needs.
#include "tests/plugins/common/registry.h"

namespace quarnel::testplugins::correctness {

inline bool is64(const ProcessData& d) { return d.symbolicSampleSize == SymbolicSampleSizes::kSample64; }

// Channels that both main buses have; 0 when either is missing.
int32 main_channels(const ProcessData& d);
double in_sample(const ProcessData& d, int32 channel, int32 s);
void out_sample(ProcessData& d, int32 channel, int32 s, double v);
// Zeros in every output channel past the input's channels.
void silence_extra_outputs(ProcessData& d);
// The value of the parameter's last point in this block.
bool last_point(const ProcessData& d, ParamID id, double& value);
// Adds one point to the output parameter changes.
void emit_output_parameter(ProcessData& d, ParamID id, double value);

// Ids used by the faults.
inline constexpr ParamID kGainId = 0;
inline constexpr ParamID kBypassId = 1;

Parameter bypass_parameter();

// A stereo effect without parameters that is its own controller.
class Effect : public SingleComponentBase {
public:
    Effect() { params.clear(); }
};

}  // namespace quarnel::testplugins::correctness
