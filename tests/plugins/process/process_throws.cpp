// Throws a C++ exception out of process.
#include <stdexcept>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class ProcessThrows : public StereoEffect {
public:
    tresult process(ProcessData&) override { throw std::runtime_error("process"); }
};
Registrar entry(effect_entry(208, "ProcessThrows", [] { return make_object<ProcessThrows>(); }));
}  // namespace
