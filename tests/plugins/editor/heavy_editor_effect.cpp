// A heavy effect with a heavy editor, both doing their own work and waiting
// for nothing of their own: every block costs a fixed amount of arithmetic
// (about 3 ms on an unloaded PC), and attached builds its GUI of 1000 native
// child windows after some arithmetic of its own (about 0.6 s), as a large
// GUI does when it opens. On a busy PC both take as long as the processors
// and the window system they get allow.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        fixed_work(150000000);
        const tresult r = FaultView::attached(parent, type);
        // The widgets, children of the view's own window: removed destroys
        // them with it.
        for (int i = 0; r == kResultOk && i < 1000; ++i)
            CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, (i % 40) * 10, (i / 40) * 12, 9, 11, window_,
                            nullptr, fault_module(), nullptr);
        return r;
    }
};
class HeavyEditorEffect final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
    tresult process(ProcessData& data) override {
        fixed_work(750000);
        return FaultEditorComponent::process(data);
    }
};
Registrar entry(editor_fault_entry<HeavyEditorEffect>(40, "HeavyEditorEffect"));
}  // namespace
