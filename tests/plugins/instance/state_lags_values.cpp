// Saves a copy of its value that the audio thread refreshes one block late:
// a state saved right after a change still holds the value before it, and a
// later one catches up. Each instance keeps its own value; nothing is shared.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class StateLagsValues : public SingleComponentBase {
public:
    tresult setParamNormalized(ParamID id, ParamValue v) override {
        if (id != 0) return kInvalidArgument;
        params[0].value = v;
        return kResultOk;
    }
    tresult process(ProcessData& data) override {
        saved_ = pending_;
        pending_ = params[0].value;
        copy_through(data);
        return kResultOk;
    }
    tresult getState(IBStream* stream) override {
        double v = saved_;
        int32 written = 0;
        return stream != nullptr && stream->write(&v, 8, &written) == kResultOk && written == 8 ? kResultOk : kResultFalse;
    }
    tresult setState(IBStream* stream) override {
        double v = 0;
        int32 read = 0;
        if (stream == nullptr || stream->read(&v, 8, &read) != kResultOk || read != 8) return kResultFalse;
        params[0].value = pending_ = saved_ = v;
        return kResultOk;
    }

private:
    double pending_ = 1.0;
    double saved_ = 1.0;
};
Registrar entry(effect_entry(112, "StateLagsValues", [] { return make_object<StateLagsValues>(); }));
}  // namespace
