// A program parameter (four programs); once a program is chosen the output
// is a constant +30 dBFS.
#include "tests/plugins/random_calls/random_call_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::random_calls;

namespace {
constexpr ParamID kProgramId = 10;

class OverloadAfterProgramChange final : public RandomCallEffect {
public:
    OverloadAfterProgramChange() {
        params.push_back(make_parameter(kProgramId, "Program", 0.0,
                                        ParameterFlags::kCanAutomate | ParameterFlags::kIsProgramChange, 3));
    }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        if (id == kProgramId) loud_ = true;
        return RandomCallEffect::setParamNormalized(id, value);
    }
    tresult process(ProcessData& data) override {
        if (!loud_) return RandomCallEffect::process(data);
        fill_outputs(data, 31.62);
        return kResultOk;
    }

private:
    bool loud_ = false;
};
Registrar entry(random_call_entry(3, "OverloadAfterProgramChange",
                                  [] { return static_cast<IComponent*>(new OverloadAfterProgramChange()); }));
}  // namespace
