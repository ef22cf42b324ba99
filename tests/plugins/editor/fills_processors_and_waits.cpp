// While active, the plug-in keeps one thread of its own spinning on every
// processor the host may use (worker threads that spin instead of waiting),
// and while its view is attached every process call waits 12 ms for the
// editor's side (as an audio thread waits for a lock its GUI holds), longer
// than a block of 512 samples at 48 kHz: each block of the editor's stretch
// comes late, the audio thread all but idle through it, on processors the
// plug-in itself keeps full.
#include "tests/plugins/common/filling_threads.h"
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
class FillsProcessorsAndWaitsForItsEditor final : public FaultEditorComponent {
public:
    ~FillsProcessorsAndWaitsForItsEditor() override { threads_.stop(); }
    IPlugView* make_view() override { return new View(); }
    tresult setActive(TBool state) override {
        if (state != 0)
            threads_.start();
        else
            threads_.stop();
        return FaultEditorComponent::setActive(state);
    }
    tresult terminate() override {
        threads_.stop();
        return FaultEditorComponent::terminate();
    }
    tresult process(ProcessData& data) override {
        if (g_views_attached.load() > 0) Sleep(12);
        return FaultEditorComponent::process(data);
    }

private:
    FillingThreads threads_;
};
Registrar entry(editor_fault_entry<FillsProcessorsAndWaitsForItsEditor>(43, "FillsProcessorsAndWaitsForItsEditor"));
}  // namespace
