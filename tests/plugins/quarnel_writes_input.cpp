// QuarnelWritesInput: a stereo effect that uses its input buffers as scratch
// space. It copies input to output and then overwrites every input sample of
// channel 0, which a host that reuses its input must never see.
#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000102);

class WritesInput : public ComponentBase {
 public:
  WritesInput() {
    has_controller_id = false;
    buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Input", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
  }
  tresult process(ProcessData& data) override {
    if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0) return kResultOk;
    AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const int32 channels = std::min(in.numChannels, out.numChannels);
    const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
    for (int32 c = 0; c < channels; ++c) {
      for (int32 s = 0; s < data.numSamples; ++s) {
        if (is64)
          out.channelBuffers64[c][s] = in.channelBuffers64[c][s];
        else
          out.channelBuffers32[c][s] = in.channelBuffers32[c][s];
      }
    }
    if (channels > 0) {
      for (int32 s = 0; s < data.numSamples; ++s) {
        if (is64)
          in.channelBuffers64[0][s] = 0.125;
        else
          in.channelBuffers32[0][s] = 0.125f;
      }
    }
    out.silenceFlags = 0;
    return kResultOk;
  }
};

Factory& factory() {
  static Factory f("Quarnel Test", {ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass,
                                               "QuarnelWritesInput", 0, "Fx", "Quarnel Test", "1.0.0",
                                               "VST 3.8.1", [] { return make_object<WritesInput>(); }}});
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
