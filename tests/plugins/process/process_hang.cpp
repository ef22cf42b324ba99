// Never returns from process.
#include <windows.h>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class ProcessHang : public StereoEffect {
public:
    tresult process(ProcessData&) override {
        for (;;) Sleep(1000);
    }
};
Registrar entry(effect_entry(206, "ProcessHang", [] { return make_object<ProcessHang>(); }));
}  // namespace
