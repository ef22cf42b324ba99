// Only one instance of the class can exist at a time.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
std::atomic<int> g_alive{0};
class SingleInstance final : public FaultEditorComponent {
public:
    SingleInstance() { ++g_alive; }
    ~SingleInstance() override { --g_alive; }
};
FUnknown* make_single() {
    if (g_alive.load() > 0) return nullptr;
    return static_cast<IComponent*>(new SingleInstance());
}
Registrar entry(effect_entry(819, "SingleInstance", &make_single));
}  // namespace
