// Reads from the first page of the address space inside process: an access
// violation, as a second crashing class beside the one that writes. The
// address is not null itself, so the compiler keeps the read as written.
#include <cstdint>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class NullPageRead : public StereoEffect {
public:
    tresult process(ProcessData& data) override {
        const volatile float* first_page = reinterpret_cast<const volatile float*>(std::uintptr_t{0x10});
        return *first_page == static_cast<float>(data.numSamples) ? kResultOk : kResultFalse;
    }
};
Registrar entry(effect_entry(209, "NullPageRead", [] { return make_object<NullPageRead>(); }));
}  // namespace
