// A block that carries parameter changes gives NaN.
#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
class NanUnderChanges final : public FaultEditorComponent {
public:
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (data.inputParameterChanges != nullptr && data.inputParameterChanges->getParameterCount() > 0 &&
            data.numOutputs > 0 && data.numSamples > 0 && data.symbolicSampleSize == SymbolicSampleSizes::kSample32)
            for (int32 c = 0; c < data.outputs[0].numChannels; ++c)
                data.outputs[0].channelBuffers32[c][0] = __builtin_nanf("");
        return kResultOk;
    }
};
Registrar entry(editor_fault_entry<NanUnderChanges>(30, "NanUnderChanges"));
}  // namespace
