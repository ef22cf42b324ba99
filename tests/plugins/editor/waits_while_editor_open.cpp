// While its view is attached, every process call waits 12 ms for something
// outside its own work (as an audio thread waits for a lock its GUI holds),
// longer than a block of 512 samples at 48 kHz: each block of the editor's
// stretch comes late, the audio thread all but idle through it.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
std::atomic<int> g_views_attached{0};
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) ++g_views_attached;
        return r;
    }
    tresult removed() override {
        if (window_ != nullptr) --g_views_attached;
        return FaultView::removed();
    }
};
class WaitsWhileEditorOpen final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
    tresult process(ProcessData& data) override {
        if (g_views_attached.load() > 0) Sleep(12);
        return FaultEditorComponent::process(data);
    }
};
Registrar entry(editor_fault_entry<WaitsWhileEditorOpen>(41, "WaitsWhileEditorOpen"));
}  // namespace
