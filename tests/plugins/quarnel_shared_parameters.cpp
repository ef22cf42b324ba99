// QuarnelSharedParameters: an effect whose controllers keep their parameter
// values in one process-wide table, so moving a parameter of one instance
// moves it in every other instance too. Its state is that same table.
#include <cstring>

#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000103);
constexpr Uid kControllerId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000104);
constexpr int kParameters = 4;

// The fault: one table for all instances.
double g_values[kParameters] = {0.5, 0.5, 0.5, 0.5};

class SharedProcessor : public ComponentBase {
 public:
  SharedProcessor() {
    controller_cid = kControllerId;
    buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Input", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
  }
  tresult getState(IBStream* stream) override {
    return write_bytes(stream, g_values, sizeof g_values) ? kResultOk : kResultFalse;
  }
  tresult setState(IBStream* stream) override {
    double v[kParameters];
    if (!read_bytes(stream, v, sizeof v)) return kResultFalse;
    std::memcpy(g_values, v, sizeof v);
    return kResultOk;
  }
  tresult process(ProcessData& data) override {
    if (data.inputParameterChanges != nullptr) {
      const int32 n = data.inputParameterChanges->getParameterCount();
      for (int32 i = 0; i < n; ++i) {
        IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
        int32 offset;
        double v;
        if (q != nullptr && q->getParameterId() < kParameters && q->getPointCount() > 0 &&
            q->getPoint(q->getPointCount() - 1, offset, v) == kResultOk)
          g_values[q->getParameterId()] = v;
      }
    }
    if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0) return kResultOk;
    const AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
    for (int32 c = 0; c < out.numChannels; ++c) {
      for (int32 s = 0; s < data.numSamples; ++s) {
        const double x = c < in.numChannels ? (is64 ? in.channelBuffers64[c][s] : in.channelBuffers32[c][s]) : 0.0;
        if (is64)
          out.channelBuffers64[c][s] = x;
        else
          out.channelBuffers32[c][s] = static_cast<float>(x);
      }
    }
    out.silenceFlags = 0;
    return kResultOk;
  }
};

class SharedController : public ControllerBase {
 public:
  SharedController() {
    for (int i = 0; i < kParameters; ++i)
      params.push_back(make_parameter(static_cast<ParamID>(i), "Shared " + std::to_string(i), 0.5));
  }
  ParamValue getParamNormalized(ParamID id) override { return id < kParameters ? g_values[id] : 0.0; }
  tresult setParamNormalized(ParamID id, ParamValue value) override {
    if (id >= kParameters) return kInvalidArgument;
    g_values[id] = value;
    return kResultOk;
  }
  tresult setComponentState(IBStream* stream) override {
    double v[kParameters];
    if (!read_bytes(stream, v, sizeof v)) return kResultFalse;
    std::memcpy(g_values, v, sizeof v);
    return kResultOk;
  }
};

Factory& factory() {
  static Factory f("Quarnel Test", {
      ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass, "QuarnelSharedParameters", 1, "Fx",
                 "Quarnel Test", "1.0.0", "VST 3.8.1", [] { return make_object<SharedProcessor>(); }},
      ClassEntry{kControllerId, kManyInstances, kVstComponentControllerClass, "QuarnelSharedParametersController",
                 0, "", "Quarnel Test", "1.0.0", "VST 3.8.1",
                 [] { return make_object<SharedController, IEditController>(); }},
  });
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
