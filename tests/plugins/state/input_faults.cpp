// Faults of broken states, of state calls while processing and of program
// switching: a crash on a huge entry count, NaN or a refused activation after
// a refused state, a state swap the audio thread can see half done, process
// declined while a state loads, and NaN on one program.
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/plugins/state/state_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

// Trusts the entry count of its state: a count past its table writes
// through a null pointer.
class CrashOnHugeCount : public StateEffect {
public:
    tresult setState(IBStream* stream) override {
        uint32 head[2] = {0, 0};
        if (!read_bytes(stream, head, sizeof head)) return kResultFalse;
        if (head[1] > 64) {
            volatile int* nowhere = nullptr;
            *nowhere = static_cast<int>(head[1]);
        }
        return kResultFalse;
    }
};

// A state it refuses leaves its filter in a state that only gives NaN.
class NaNAfterRefusedState : public StateEffect {
public:
    tresult setState(IBStream* stream) override {
        const tresult r = StateEffect::setState(stream);
        if (r != kResultOk) broken_ = true;
        return r;
    }
    void shape(ProcessData& data) override {
        StateEffect::shape(data);
        if (!broken_ || data.numOutputs < 1) return;
        AudioBusBuffers& out = data.outputs[0];
        const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
        for (int32 c = 0; c < out.numChannels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s) {
                if (is64)
                    out.channelBuffers64[c][s] = std::numeric_limits<double>::quiet_NaN();
                else
                    out.channelBuffers32[c][s] = std::numeric_limits<float>::quiet_NaN();
            }
        out.silenceFlags = 0;
    }

private:
    bool broken_ = false;
};

// After a state it refused, it cannot be activated any more.
class RefusesActivationAfterGarbage : public StateEffect {
public:
    tresult setState(IBStream* stream) override {
        const tresult r = StateEffect::setState(stream);
        if (r != kResultOk) broken_ = true;
        return r;
    }
    tresult setActive(TBool state) override {
        if (state && broken_) return kResultFalse;
        return StateEffect::setActive(state);
    }

private:
    bool broken_ = false;
};

// Holds a half-done state call open until the audio thread has met it in one
// block (for at most a second): a fixed pause can pass without any block on
// a busy machine, and the fault would go unseen.
void wait_for_block(const std::atomic<unsigned>& blocks, unsigned seen) {
    for (int waited = 0; waited < 1000 && blocks.load() == seen; ++waited) Sleep(1);
}

// Loading a state clears the gain to NaN first and writes the new value a
// moment later, with nothing keeping the audio thread out meanwhile.
class UnguardedStateSwap : public StateEffect {
public:
    tresult setState(IBStream* stream) override {
        const unsigned seen = met_.load();
        swapping_.store(true);
        wait_for_block(met_, seen);
        const tresult r = StateEffect::setState(stream);
        swapping_.store(false);
        return r;
    }
    void shape(ProcessData& data) override {
        StateEffect::shape(data);
        if (!swapping_.load() || data.numOutputs < 1 || data.numSamples < 1) return;
        AudioBusBuffers& out = data.outputs[0];
        const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
        for (int32 c = 0; c < out.numChannels; ++c) {
            if (is64)
                out.channelBuffers64[c][0] = std::numeric_limits<double>::quiet_NaN();
            else
                out.channelBuffers32[c][0] = std::numeric_limits<float>::quiet_NaN();
        }
        out.silenceFlags = 0;
        met_.fetch_add(1);
    }

private:
    std::atomic<bool> swapping_{false};
    std::atomic<unsigned> met_{0};
};

// Declines every process call while a state is being loaded.
class DeclinesProcessWhileLoading : public StateEffect {
public:
    tresult setState(IBStream* stream) override {
        const unsigned seen = declined_.load();
        loading_.store(true);
        wait_for_block(declined_, seen);
        const tresult r = StateEffect::setState(stream);
        loading_.store(false);
        return r;
    }
    tresult process(ProcessData& data) override {
        if (loading_.load()) {
            declined_.fetch_add(1);
            return kResultFalse;
        }
        return StateEffect::process(data);
    }

private:
    std::atomic<bool> loading_{false};
    std::atomic<unsigned> declined_{0};
};

// Five programs through a program-change parameter; the third gives NaN.
class ProgramNaN : public StateEffect {
public:
    static constexpr ParamID kProgramId = 9;
    ProgramNaN() {
        params.push_back(make_parameter(kProgramId, "Program", 0.0,
                                        ParameterFlags::kCanAutomate | ParameterFlags::kIsProgramChange, 4));
    }
    void shape(ProcessData& data) override {
        StateEffect::shape(data);
        double program = 0;
        for (const auto& p : params)
            if (p.info.id == kProgramId) program = p.value;
        if (std::lround(program * 4) != 2 || data.numOutputs < 1 || data.numSamples < 1) return;
        AudioBusBuffers& out = data.outputs[0];
        if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
            out.channelBuffers64[0][0] = std::numeric_limits<double>::quiet_NaN();
        else
            out.channelBuffers32[0][0] = std::numeric_limits<float>::quiet_NaN();
        out.silenceFlags = 0;
    }
};

Registrar crash(state_entry(710, "CrashOnHugeCount", [] { return make_object<CrashOnHugeCount>(); }));
Registrar nan_after(state_entry(711, "NaNAfterRefusedState", [] { return make_object<NaNAfterRefusedState>(); }));
Registrar refuses(state_entry(712, "RefusesActivationAfterGarbage",
                              [] { return make_object<RefusesActivationAfterGarbage>(); }));
Registrar swap(state_entry(713, "UnguardedStateSwap", [] { return make_object<UnguardedStateSwap>(); }));
Registrar declines(state_entry(714, "DeclinesProcessWhileLoading",
                               [] { return make_object<DeclinesProcessWhileLoading>(); }));
Registrar program(state_entry(715, "ProgramNaN", [] { return make_object<ProgramNaN>(); }));

}  // namespace
