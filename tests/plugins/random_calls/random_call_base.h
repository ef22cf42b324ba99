#pragma once
// Shared pieces of the plug-ins that the random call sequences catch: a
// stereo effect that is its own controller, with three automatable
// parameters and nothing else, copying its input. Each fault class changes
// the one call it gets wrong.
#include "tests/plugins/common/registry.h"

namespace quarnel::testplugins::random_calls {

class RandomCallEffect : public SingleComponentBase {
public:
    RandomCallEffect();
    tresult process(ProcessData& data) override;
};

// Writes `value` into every output sample of the block.
void fill_outputs(ProcessData& data, double value);

// fault_uid(900 + n) with the class name.
ClassEntry random_call_entry(uint32 n, const char* name, std::function<FUnknown*()> create);

[[noreturn]] void crash_here();

}  // namespace quarnel::testplugins::random_calls
