// A plug-in whose bundle carries presets for the sweep: its state is a magic
// and a mode (0 clean, 1 NaN, 2 a DC offset of -20 dBFS, 3 a crash while
// loading). Two classes share the bundle, so each sees the other's presets
// as another class's.
#include <limits>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {

constexpr uint32 kMagic = 0x57534551;  // "QESW"

class PresetEffect : public StereoEffect {
public:
    tresult getState(IBStream* s) override {
        const uint32 v[2] = {kMagic, mode_};
        return write_bytes(s, v, sizeof v) ? kResultOk : kResultFalse;
    }
    tresult setState(IBStream* s) override {
        uint32 v[2] = {0, 0};
        if (!read_bytes(s, v, sizeof v) || v[0] != kMagic || v[1] > 3) return kResultFalse;
        if (v[1] == 3) {
            volatile int* nowhere = nullptr;
            *nowhere = 3;
        }
        mode_ = v[1];
        return kResultOk;
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (mode_ == 0 || data.numOutputs < 1) return kResultOk;
        AudioBusBuffers& out = data.outputs[0];
        const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
        for (int32 c = 0; c < out.numChannels; ++c)
            for (int32 i = 0; i < data.numSamples; ++i) {
                const double x = is64 ? out.channelBuffers64[c][i] : out.channelBuffers32[c][i];
                const double y = mode_ == 1 ? std::numeric_limits<double>::quiet_NaN() : x + 0.1;
                if (is64)
                    out.channelBuffers64[c][i] = y;
                else
                    out.channelBuffers32[c][i] = static_cast<float>(y);
            }
        out.silenceFlags = 0;
        return kResultOk;
    }

private:
    uint32 mode_ = 0;
};

Registrar sweep(effect_entry(750, "PresetSweep", [] { return make_object<PresetEffect>(); }));
Registrar crash(effect_entry(751, "PresetCrash", [] { return make_object<PresetEffect>(); }));

}  // namespace
