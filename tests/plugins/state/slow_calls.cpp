// Every parameter change and every state save and load takes 400 ms: the
// plug-in waits on something of its own each time (a lock its worker holds,
// a file it writes), so a host's UI thread stops that long at each call.
// Nothing else is wrong: the values and states are the base's.
#include <windows.h>

#include "tests/plugins/state/state_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

constexpr DWORD kCallMs = 400;
// The base sets its values through setParamNormalized from process and
// setState: only the host's own calls wait.
thread_local bool inside_own_call = false;

class SlowCalls : public StateEffect {
public:
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        if (!inside_own_call) Sleep(kCallMs);
        return StateEffect::setParamNormalized(id, value);
    }
    tresult setState(IBStream* stream) override {
        Sleep(kCallMs);
        inside_own_call = true;
        const tresult r = StateEffect::setState(stream);
        inside_own_call = false;
        return r;
    }
    tresult process(ProcessData& data) override {
        inside_own_call = true;
        const tresult r = StateEffect::process(data);
        inside_own_call = false;
        return r;
    }
    tresult getState(IBStream* stream) override {
        Sleep(kCallMs);
        return StateEffect::getState(stream);
    }
};

Registrar slow(state_entry(760, "SlowCalls", [] { return make_object<SlowCalls>(); }));

}  // namespace
