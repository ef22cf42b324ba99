// Faults of parameter automation: NaN while the controller is called during
// processing, 1/x at a value of 0, a crash on long point queues, and names,
// step texts and conversions that a host cannot use.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "tests/plugins/state/state_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

void poison_first_sample(ProcessData& data, double value) {
    if (data.numOutputs < 1 || data.numSamples < 1) return;
    AudioBusBuffers& out = data.outputs[0];
    for (int32 c = 0; c < out.numChannels; ++c) {
        if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
            out.channelBuffers64[c][0] = value;
        else
            out.channelBuffers32[c][0] = static_cast<float>(value);
    }
    out.silenceFlags = 0;
}

// Its controller side writes a shared coefficient that the audio side reads
// without a guard: a block that runs while the controller is being called
// gives NaN.
class NaNWhileControllerCalled : public StateEffect {
public:
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        calls_.fetch_add(1);
        return StateEffect::setParamNormalized(id, value);
    }
    void shape(ProcessData& data) override {
        StateEffect::shape(data);
        const uint64 now = calls_.load();
        if (now != seen_) poison_first_sample(data, std::numeric_limits<double>::quiet_NaN());
        seen_ = now;
    }

private:
    std::atomic<uint64> calls_{0};
    uint64 seen_ = 0;
};

// Follows "Drive" sample by sample and divides by it: a point at 0 gives
// infinity.
class InverseAtZero : public StateEffect {
public:
    tresult process(ProcessData& data) override {
        double smallest = 1.0;
        if (data.inputParameterChanges != nullptr)
            for (int32 i = 0; i < data.inputParameterChanges->getParameterCount(); ++i) {
                IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
                if (q == nullptr || q->getParameterId() != kDriveId) continue;
                for (int32 k = 0; k < q->getPointCount(); ++k) {
                    int32 offset = 0;
                    double v = 1;
                    if (q->getPoint(k, offset, v) == kResultOk) smallest = std::min(smallest, v);
                }
            }
        const tresult r = StateEffect::process(data);
        if (smallest == 0.0) poison_first_sample(data, 1.0 / smallest);
        return r;
    }
};

// Writes through a null pointer when one queue holds more than 256 points.
class CrashOnManyPoints : public StateEffect {
public:
    tresult process(ProcessData& data) override {
        if (data.inputParameterChanges != nullptr)
            for (int32 i = 0; i < data.inputParameterChanges->getParameterCount(); ++i) {
                IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
                if (q != nullptr && q->getPointCount() > 256) {
                    volatile int* nowhere = nullptr;
                    *nowhere = q->getPointCount();
                }
            }
        return StateEffect::process(data);
    }
};

// Two parameters show the same short name.
class ShortNameClash : public StateEffect {
public:
    ShortNameClash() {
        copy_field16(params[0].info.title, 128, "Level Left");
        copy_field16(params[0].info.shortTitle, 128, "Level");
        copy_field16(params[1].info.title, 128, "Level Right");
        copy_field16(params[1].info.shortTitle, 128, "Level");
    }
};

// A stepped "Mode" whose step texts are given by `text_of`.
class SteppedMode : public StateEffect {
public:
    SteppedMode() { params.push_back(make_parameter(5, "Mode", 0.0, ParameterFlags::kCanAutomate, 3)); }
    tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override {
        if (id != 5) return StateEffect::getParamStringByValue(id, value, string);
        copy_field16(string, 128, text_of(static_cast<int>(std::lround(value * 3))));
        return kResultOk;
    }
    virtual std::string text_of(int step) = 0;
};

class EmptyStepText : public SteppedMode {
    std::string text_of(int step) override { return step == 2 ? "" : "Mode " + std::to_string(step); }
};

class RepeatedStepText : public SteppedMode {
    std::string text_of(int step) override { return step % 2 == 0 ? "A" : "B"; }
};

// Reads a typed value back 2 % too high.
class TextOnePercentOff : public StateEffect {
public:
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override {
        const tresult r = StateEffect::getParamValueByString(id, string, value);
        if (r == kResultOk && id == kGainId) value = std::min(1.0, value * 1.02 + 0.01);
        return r;
    }
};

// Plain values that do not convert back.
class InconsistentPlain : public StateEffect {
public:
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v * 10.0; }
    ParamValue plainParamToNormalized(ParamID, ParamValue p) override { return p / 11.0; }
};

// Texts that cannot be typed back in.
class NoTextToValue : public StateEffect {
public:
    tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kResultFalse; }
};

// 256 automatable parameters, well behaved: the load of the sweep benchmark.
class ManyParameters : public StateEffect {
public:
    ManyParameters() {
        params.clear();
        for (ParamID id = 0; id < 256; ++id) params.push_back(make_parameter(id, "P" + std::to_string(id), 0.5));
    }
    // A parameter's id is its index, as a plug-in with many parameters would
    // keep them: no search through every parameter's record per point.
    ParamValue getParamNormalized(ParamID id) override { return id < params.size() ? params[id].value : 0; }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        if (id >= params.size()) return kInvalidArgument;
        params[id].value = value;
        return kResultOk;
    }
};

// Every parameter hidden: the controller lists them, no host shows them.
class HiddenParameters : public StateEffect {
public:
    HiddenParameters() {
        for (Parameter& p : params) p.info.flags |= ParameterFlags::kIsHidden;
    }
};

// A single parameter: no other name to collide with.
class OneParameter : public StateEffect {
public:
    OneParameter() { params.resize(1); }
};

Registrar r800(state_entry(800, "NaNWhileControllerCalled", [] { return make_object<NaNWhileControllerCalled>(); }));
Registrar r801(state_entry(801, "InverseAtZero", [] { return make_object<InverseAtZero>(); }));
Registrar r802(state_entry(802, "CrashOnManyPoints", [] { return make_object<CrashOnManyPoints>(); }));
Registrar r803(state_entry(803, "ShortNameClash", [] { return make_object<ShortNameClash>(); }));
Registrar r804(state_entry(804, "EmptyStepText", [] { return make_object<EmptyStepText>(); }));
Registrar r805(state_entry(805, "RepeatedStepText", [] { return make_object<RepeatedStepText>(); }));
Registrar r806(state_entry(806, "TextOnePercentOff", [] { return make_object<TextOnePercentOff>(); }));
Registrar r807(state_entry(807, "InconsistentPlain", [] { return make_object<InconsistentPlain>(); }));
Registrar r808(state_entry(808, "NoTextToValue", [] { return make_object<NoTextToValue>(); }));
Registrar r809(state_entry(809, "ManyParameters", [] { return make_object<ManyParameters>(); }));
Registrar r810(state_entry(810, "HiddenParameters", [] { return make_object<HiddenParameters>(); }));
Registrar r811(state_entry(811, "OneParameter", [] { return make_object<OneParameter>(); }));

}  // namespace
