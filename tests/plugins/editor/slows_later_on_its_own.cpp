// A well-behaved editor on a process that, from 2.5 s after its first call
// on, takes 15 ms once every 250 ms of wall time, whatever the editor does:
// what a PC whose load rises after the first seconds does to the audio
// thread. The misses come as often with the editor open as without it.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
double now_ms() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}
class SlowsLaterOnItsOwn final : public FaultEditorComponent {
public:
    tresult process(ProcessData& data) override {
        const double now = now_ms();
        if (first_ < 0.0) first_ = now;
        if (now - first_ > 2500.0 && now - last_slow_ >= 250.0) {
            last_slow_ = now;
            Sleep(15);
        }
        return FaultEditorComponent::process(data);
    }

private:
    double first_ = -1.0;
    double last_slow_ = 0.0;
};
Registrar entry(editor_fault_entry<SlowsLaterOnItsOwn>(39, "SlowsLaterOnItsOwn"));
}  // namespace
