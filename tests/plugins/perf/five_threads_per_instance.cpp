// Starts five worker threads of its own for every instance, kept until the
// instance is terminated.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::perf;

namespace {
class FiveThreads : public correctness::Effect {
public:
    tresult initialize(FUnknown* context) override {
        for (int i = 0; i < 5; ++i) workers_.start_one();
        return correctness::Effect::initialize(context);
    }
    tresult terminate() override {
        workers_.stop();
        return correctness::Effect::terminate();
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }

private:
    IdleThreads workers_;
};
Registrar entry(effect_entry(516, "FiveThreadsPerInstance", [] { return make_object<FiveThreads>(); }));
}  // namespace
