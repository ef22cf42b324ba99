// One plug-in in several builds (same class id, name and vendor; other
// bytes): its state carries the build's state version. The defines make the
// fault builds: one answers every state with success but keeps its defaults,
// one refuses states of older versions, one gives NaN after a state of a
// newer version than its own.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

#ifndef QUARNEL_COMPAT_STATE_VERSION
#define QUARNEL_COMPAT_STATE_VERSION 1
#endif
#ifndef QUARNEL_COMPAT_BUILD
#define QUARNEL_COMPAT_BUILD "1.0.0"
#endif

namespace {

constexpr uint32 kMagic = 0x504D4351;  // "QCMP"
constexpr uint32 kVersion = QUARNEL_COMPAT_STATE_VERSION;

struct Saved {
    uint32 magic = kMagic;
    uint32 version = kVersion;
    double gain = 0.5;
    double tone = 0.25;
};

class CompatEffect : public SingleComponentBase {
public:
    CompatEffect() {
        params.clear();
        params.push_back(make_parameter(0, "Gain", 0.5));
        params.push_back(make_parameter(2, "Tone", 0.25));
    }
    tresult getState(IBStream* s) override {
        Saved v;
        v.gain = params[0].value;
        v.tone = params[1].value;
        return write_bytes(s, &v, sizeof v) ? kResultOk : kResultFalse;
    }
    tresult setState(IBStream* s) override {
        Saved v;
        if (!read_bytes(s, &v, sizeof v) || v.magic != kMagic) return kResultFalse;
#ifdef QUARNEL_COMPAT_IGNORES_STATE
        return kResultOk;  // the fault: success, and the values thrown away
#endif
#ifdef QUARNEL_COMPAT_REFUSES_OLDER
        if (v.version < kVersion) return kResultFalse;
#endif
#ifdef QUARNEL_COMPAT_NAN_ON_NEWER
        if (v.version > kVersion) newer_ = true;
#endif
        if (std::isfinite(v.gain)) params[0].value = std::clamp(v.gain, 0.0, 1.0);
        if (std::isfinite(v.tone)) params[1].value = std::clamp(v.tone, 0.0, 1.0);
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID, ParamValue value, String128 string) override {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", value);
        copy_field16(string, 128, text);
        return kResultOk;
    }
    tresult process(ProcessData& data) override {
        if (data.inputParameterChanges != nullptr) {
            for (int32 i = 0; i < data.inputParameterChanges->getParameterCount(); ++i) {
                IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
                int32 offset = 0;
                double v = 0;
                if (q == nullptr || q->getPointCount() < 1 ||
                    q->getPoint(q->getPointCount() - 1, offset, v) != kResultOk || !std::isfinite(v))
                    continue;
                setParamNormalized(q->getParameterId(), std::clamp(v, 0.0, 1.0));
            }
        }
        copy_through(data);
        if (newer_ && data.numOutputs > 0 && data.numSamples > 0) {
            AudioBusBuffers& out = data.outputs[0];
            if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
                out.channelBuffers64[0][0] = std::numeric_limits<double>::quiet_NaN();
            else
                out.channelBuffers32[0][0] = std::numeric_limits<float>::quiet_NaN();
            out.silenceFlags = 0;
        }
        return kResultOk;
    }

private:
    bool newer_ = false;
};

Registrar entry([] {
    ClassEntry e = effect_entry(720, "QuarnelCompat", [] { return make_object<CompatEffect>(); });
    e.version = QUARNEL_COMPAT_BUILD;
    return e;
}());

}  // namespace
