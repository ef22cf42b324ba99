// A block longer than the prepared maximum makes the plug-in write past a
// buffer of its own on the process heap: it keeps a scratch buffer of the
// prepared size, with a block of its own allocated right after it, and
// zeroes the block's length into it (at most 64 samples past its end), as
// real plug-ins' layers do when a host breaks the contract. Nothing faults
// in the plug-in: the heap is left damaged for whoever uses it next. Every
// block is processed as a gain.
#include <windows.h>

#include <cstring>

#include "tests/plugins/reference/gain_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::reference;

namespace {

constexpr int32 kMostPast = 64;

class OverrunsHeap : public GainEffect {
public:
    tresult setupProcessing(ProcessSetup& s) override {
        const tresult r = GainEffect::setupProcessing(s);
        if (scratch_ == nullptr && s.maxSamplesPerBlock > 0) {
            prepared_ = s.maxSamplesPerBlock;
            scratch_ = static_cast<float*>(HeapAlloc(GetProcessHeap(), 0, sizeof(float) * static_cast<SIZE_T>(prepared_)));
            // Kept, never freed: the block the overrun lands in.
            neighbour_ = HeapAlloc(GetProcessHeap(), 0, 64);
        }
        return r;
    }
    tresult process(ProcessData& data) override {
        if (scratch_ != nullptr) {
            int32 n = data.numSamples;
            if (n > prepared_ + kMostPast) n = prepared_ + kMostPast;
            std::memset(scratch_, 0, sizeof(float) * static_cast<std::size_t>(n < 0 ? 0 : n));
        }
        apply_gain(data);
        return kResultOk;
    }

private:
    float* scratch_ = nullptr;
    void* neighbour_ = nullptr;
    int32 prepared_ = 0;
};

Registrar entry(effect_entry(607, "OverrunsHeapOnOversizedBlocks", [] { return make_object<OverrunsHeap>(); }));

}  // namespace
