// QuarnelKeepsStereo: an effect that answers every setBusArrangements with
// kResultOk but keeps its stereo buses, so a host that trusts the answer
// renders in an arrangement it never got.
#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000105);

class KeepsStereo : public ComponentBase {
 public:
  KeepsStereo() {
    has_controller_id = false;
    buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Input", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
  }
  tresult setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override {
    return kResultOk;  // the fault: accepted, nothing changed
  }
  tresult process(ProcessData& data) override {
    if (data.numOutputs < 1 || data.numSamples <= 0) return kResultOk;
    AudioBusBuffers& out = data.outputs[0];
    const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
    for (int32 c = 0; c < out.numChannels; ++c) {
      const bool has_in = data.numInputs > 0 && c < data.inputs[0].numChannels;
      for (int32 s = 0; s < data.numSamples; ++s) {
        if (is64)
          out.channelBuffers64[c][s] = has_in ? data.inputs[0].channelBuffers64[c][s] : 0.0;
        else
          out.channelBuffers32[c][s] = has_in ? data.inputs[0].channelBuffers32[c][s] : 0.0f;
      }
    }
    out.silenceFlags = 0;
    return kResultOk;
  }
};

Factory& factory() {
  static Factory f("Quarnel Test", {ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass,
                                               "QuarnelKeepsStereo", 0, "Fx", "Quarnel Test", "1.0.0",
                                               "VST 3.8.1", [] { return make_object<KeepsStereo>(); }}});
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
