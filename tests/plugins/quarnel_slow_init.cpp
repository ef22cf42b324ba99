// QuarnelSlowInit: a pass-through effect that takes 300 ms to initialise, as
// plug-ins do that load large resources or check a licence at creation.
#include <windows.h>

#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000106);

class SlowInit : public ComponentBase {
 public:
  SlowInit() {
    has_controller_id = false;
    buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
  }
  tresult initialize(FUnknown* context) override {
    Sleep(300);
    return ComponentBase::initialize(context);
  }
  tresult process(ProcessData& data) override {
    if (data.numOutputs < 1 || data.numSamples <= 0) return kResultOk;
    AudioBusBuffers& out = data.outputs[0];
    for (int32 c = 0; c < out.numChannels; ++c) {
      for (int32 s = 0; s < data.numSamples; ++s) {
        if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
          out.channelBuffers64[c][s] = 0.0;
        else
          out.channelBuffers32[c][s] = 0.0f;
      }
    }
    out.silenceFlags = 3;
    return kResultOk;
  }
};

Factory& factory() {
  static Factory f("Quarnel Test", {ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass,
                                               "QuarnelSlowInit", 0, "Instrument", "Quarnel Test", "1.0.0",
                                               "VST 3.8.1", [] { return make_object<SlowInit>(); }}});
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
