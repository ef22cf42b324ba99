// Three effects of the same weight: every process call runs about 4 ms of
// its own (well within the 10.7-ms period of 512 samples at 48 kHz, fine on
// an idle PC).
//
// FillsProcessorsWhileActive: while active, it also keeps one thread of its
// own spinning on every processor the host may use, so its audio thread
// (and anything else of the host) must share the processors with them.
//
// StartsSpinningChildPerProcessorWhileActive: the same with one spinning
// child process per processor instead of threads.
//
// Works4msPerBlock: the same work, without the threads: only heavy.
#include "tests/plugins/common/filling_threads.h"
#include "tests/plugins/common/spinning_children.h"
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
constexpr std::uint64_t kWorkUs = 4000;

class Works4ms : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        spin_running_for_us(kWorkUs);
        return kResultOk;
    }
};

// The work, and a load of the plug-in's own kept while it is active.
template <class Load>
class LoadsWhileActive final : public Works4ms {
public:
    ~LoadsWhileActive() override { load_.stop(); }
    tresult setActive(TBool state) override {
        if (state != 0)
            load_.start();
        else
            load_.stop();
        return Works4ms::setActive(state);
    }
    tresult terminate() override {
        load_.stop();
        return Works4ms::terminate();
    }

private:
    Load load_;
};
Registrar fills(effect_entry(523, "FillsProcessorsWhileActive",
                             [] { return make_object<LoadsWhileActive<FillingThreads>>(); }));
Registrar heavy(effect_entry(524, "Works4msPerBlock", [] { return make_object<Works4ms>(); }));
Registrar children(effect_entry(526, "StartsSpinningChildPerProcessorWhileActive",
                                [] { return make_object<LoadsWhileActive<SpinningChildren>>(); }));
}  // namespace
