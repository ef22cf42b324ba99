// A state writer that hands the host a bad pointer: its getState asks the
// host's stream where it stands with the answer's address 0x10, so the fault
// comes inside the host's stream, while the plug-in's call is in progress.
// Every other call is the base's.
#include "tests/plugins/state/state_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

class BadStreamPointer : public StateEffect {
public:
    tresult getState(IBStream* stream) override {
        if (stream != nullptr) stream->tell(reinterpret_cast<int64*>(0x10));
        return StateEffect::getState(stream);
    }
};

Registrar bad(state_entry(745, "BadStreamPointer", [] { return make_object<BadStreamPointer>(); }));

}  // namespace
