// QuarnelUnwrittenOutput: a stereo effect that forgets its second output
// channel. It writes channel 0 and never touches channel 1, so a host sees
// whatever the buffer held before the call.
#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000101);

class UnwrittenOutput : public ComponentBase {
 public:
  UnwrittenOutput() {
    has_controller_id = false;
    buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Input", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
  }
  tresult process(ProcessData& data) override {
    if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0) return kResultOk;
    const AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    if (in.numChannels < 1 || out.numChannels < 1) return kResultOk;
    for (int32 s = 0; s < data.numSamples; ++s) {
      if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
        out.channelBuffers64[0][s] = in.channelBuffers64[0][s];
      else
        out.channelBuffers32[0][s] = in.channelBuffers32[0][s];
    }
    out.silenceFlags = 0;
    return kResultOk;
  }
};

Factory& factory() {
  static Factory f("Quarnel Test", {ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass,
                                               "QuarnelUnwrittenOutput", 0, "Fx", "Quarnel Test", "1.0.0",
                                               "VST 3.8.1", [] { return make_object<UnwrittenOutput>(); }}});
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
