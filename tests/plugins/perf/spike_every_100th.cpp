// Fast, but every 100th process call takes 30 ms of the thread's own time (a
// buffer rebuilt now and then on the audio thread).
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
class SpikeEvery100th : public correctness::Effect {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (++calls_ % 100 == 0) spin_cpu_for_us(30000);
        return kResultOk;
    }

private:
    std::uint64_t calls_ = 0;
};
Registrar entry(effect_entry(503, "SpikeEvery100th", [] { return make_object<SpikeEvery100th>(); }));
}  // namespace
