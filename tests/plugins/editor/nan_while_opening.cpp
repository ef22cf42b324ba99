// While a view is attached, the output is NaN.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
std::atomic<int> g_open{0};
class View final : public FaultView {
public:
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) ++g_open;
        return r;
    }
    tresult removed() override {
        if (window_ != nullptr) --g_open;
        return FaultView::removed();
    }
};
class NanWhileOpening final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (g_open.load() > 0 && data.numOutputs > 0 && data.symbolicSampleSize == SymbolicSampleSizes::kSample32)
            for (int32 c = 0; c < data.outputs[0].numChannels; ++c)
                if (data.numSamples > 0) data.outputs[0].channelBuffers32[c][0] = __builtin_nanf("");
        return kResultOk;
    }
};
Registrar entry(editor_fault_entry<NanWhileOpening>(23, "NanWhileOpening"));
}  // namespace
