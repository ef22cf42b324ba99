// Every opening touches one more MiB that is never freed.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const std::size_t size = 1 << 20;
        auto* block = static_cast<volatile char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (block != nullptr)
            for (std::size_t i = 0; i < size; i += 4096) block[i] = 1;
        return FaultView::attached(parent, type);
    }
};
class KeepsMemory final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
};
Registrar entry(editor_fault_entry<KeepsMemory>(8, "KeepsMemory"));
}  // namespace
