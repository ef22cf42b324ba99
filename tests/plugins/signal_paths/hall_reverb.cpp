// A well-behaved hall reverb, as a product's (class 41012, "Fx|Reverb"):
// eight damped feedback combs and four all-passes a channel, whose decay
// follows its Size (about 2 s at the default, 12 s at the largest), a
// reported tail long enough for the output to fall below -90 dBFS, and the
// cost of a product's reverb on every block (some 250 microseconds of work a
// 512-sample block at 48 kHz, 2.3 % of real time). Size, Damping and Mix are
// automatable; none of them can make it ring on.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/plugins/common/busy_work.h"
#include "tests/plugins/signal_paths/signal_paths_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::signal_paths;

namespace {

constexpr ParamID kSize = 0, kDamping = 1, kMix = 2;
constexpr LONGLONG kWorkPerBlockUs = 250;
// The delays of the combs and all-passes at 44.1 kHz, scaled to the rate;
// the right channel's are longer by a small spread.
constexpr int32 kCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32 kAllPasses[4] = {556, 441, 341, 225};
constexpr int32 kSpread = 23;
constexpr double kInputGain = 0.015;

double feedback_of(double size) { return 0.70 + 0.27 * std::clamp(size, 0.0, 1.0); }

struct Line {
    std::vector<double> buffer;
    std::size_t at = 0;
    double filtered = 0.0;
    void resize(std::size_t n) {
        buffer.assign(std::max<std::size_t>(1, n), 0.0);
        at = 0;
        filtered = 0.0;
    }
};

class HallReverb : public SingleComponentBase {
public:
    HallReverb() {
        params.clear();
        params.push_back(make_parameter(kSize, "Size", 0.5));
        params.push_back(make_parameter(kDamping, "Damping", 0.3));
        params.push_back(make_parameter(kMix, "Mix", 0.35));
    }
    tresult setupProcessing(ProcessSetup& s) override {
        const tresult r = SingleComponentBase::setupProcessing(s);
        const double scale = (s.sampleRate > 0 ? s.sampleRate : 48000.0) / 44100.0;
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < 8; ++k) combs_[c][k].resize(static_cast<std::size_t>((kCombs[k] + c * kSpread) * scale));
            for (int k = 0; k < 4; ++k) passes_[c][k].resize(static_cast<std::size_t>((kAllPasses[k] + c * kSpread) * scale));
        }
        return r;
    }
    tresult setActive(TBool state) override {
        for (auto& channel : combs_)
            for (Line& l : channel) l.resize(l.buffer.size());
        for (auto& channel : passes_)
            for (Line& l : channel) l.resize(l.buffer.size());
        return SingleComponentBase::setActive(state);
    }
    // Long enough for 120 dB of decay of the longest comb at this Size.
    uint32 getTailSamples() override {
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        const double longest = (kCombs[7] + kSpread) * rate / 44100.0;
        const double per_pass_db = -20.0 * std::log10(feedback_of(value(kSize)));
        return static_cast<uint32>(longest * 120.0 / per_pass_db + 0.25 * rate);
    }
    tresult process(ProcessData& data) override {
        apply_changes(data);
        if (data.numOutputs < 1) return kResultOk;
        work_for_microseconds(kWorkPerBlockUs * data.numSamples / 512);
        const double g = feedback_of(value(kSize));
        const double damp = 0.4 * std::clamp(value(kDamping), 0.0, 1.0);
        const double mix = std::clamp(value(kMix), 0.0, 1.0);
        AudioBusBuffers& out = data.outputs[0];
        for (int32 c = 0; c < out.numChannels && c < 2; ++c) {
            for (int32 s = 0; s < data.numSamples; ++s) {
                const double x = data.numInputs >= 1 ? bus_sample(data, data.inputs[0], c, s) : 0.0;
                double wet = 0.0;
                for (Line& l : combs_[c]) {
                    const double y = l.buffer[l.at];
                    l.filtered = y * (1.0 - damp) + l.filtered * damp;
                    l.buffer[l.at] = x * kInputGain + l.filtered * g;
                    l.at = (l.at + 1) % l.buffer.size();
                    wet += y;
                }
                for (Line& l : passes_[c]) {
                    const double y = l.buffer[l.at];
                    l.buffer[l.at] = wet + y * 0.5;
                    l.at = (l.at + 1) % l.buffer.size();
                    wet = y - wet;
                }
                set_bus_sample(data, out, c, s, (1.0 - mix) * x + mix * 3.0 * wet);
            }
        }
        out.silenceFlags = 0;
        return kResultOk;
    }

private:
    double value(ParamID id) { return getParamNormalized(id); }
    void apply_changes(ProcessData& data) {
        if (data.inputParameterChanges == nullptr) return;
        for (int32 i = 0; i < data.inputParameterChanges->getParameterCount(); ++i) {
            IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
            int32 offset = 0;
            double v = 0.0;
            if (q != nullptr && q->getPointCount() > 0 && q->getPoint(q->getPointCount() - 1, offset, v) == kResultOk &&
                std::isfinite(v))
                setParamNormalized(q->getParameterId(), std::clamp(v, 0.0, 1.0));
        }
    }
    Line combs_[2][8];
    Line passes_[2][4];
};

ClassEntry reverb_entry() {
    ClassEntry e = effect_entry(kHallReverb, "HallReverb", [] { return make_object<HallReverb>(); });
    e.sub_categories = "Fx|Reverb";
    return e;
}

Registrar hall(reverb_entry());

}  // namespace
