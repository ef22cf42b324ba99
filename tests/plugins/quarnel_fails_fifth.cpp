// QuarnelFailsFifth: a pass-through effect whose fifth instance of a module
// load refuses to initialise, as plug-ins do that run out of a resource they
// share between instances.
#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000107);

std::atomic<int> g_initialized{0};

class FailsFifth : public ComponentBase {
 public:
  FailsFifth() {
    has_controller_id = false;
    buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Input", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
  }
  tresult initialize(FUnknown* context) override {
    if (++g_initialized == 5) return kResultFalse;
    return ComponentBase::initialize(context);
  }
  tresult process(ProcessData& data) override {
    if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0) return kResultOk;
    const AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
    for (int32 c = 0; c < out.numChannels; ++c) {
      for (int32 s = 0; s < data.numSamples; ++s) {
        const bool has = c < in.numChannels;
        if (is64)
          out.channelBuffers64[c][s] = has ? in.channelBuffers64[c][s] : 0.0;
        else
          out.channelBuffers32[c][s] = has ? in.channelBuffers32[c][s] : 0.0f;
      }
    }
    out.silenceFlags = 0;
    return kResultOk;
  }
};

Factory& factory() {
  static Factory f("Quarnel Test", {ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass,
                                               "QuarnelFailsFifth", 0, "Fx", "Quarnel Test", "1.0.0",
                                               "VST 3.8.1", [] { return make_object<FailsFifth>(); }}});
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
