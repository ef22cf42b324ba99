// Calls restartComponent (latency changed and reload) from inside process.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class RestartFromAudio : public SingleComponentBase {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (handler != nullptr) handler->restartComponent(RestartFlags::kLatencyChanged | RestartFlags::kReloadComponent);
        return kResultOk;
    }
};
Registrar entry(effect_entry(204, "RestartFromAudioThread", [] { return make_object<RestartFromAudio>(); }));
}  // namespace
