// A state reader that waits for ever when it is handed a state of less than
// two bytes (it waits for the header that never comes): the empty input and
// the one cut to a byte of the broken-state walk, in every run. Every other
// state reads as the base reads it.
#include <windows.h>

#include "tests/plugins/state/state_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

class HangsOnShortState : public StateEffect {
public:
    tresult setState(IBStream* stream) override {
        uint8 head[2] = {0, 0};
        int32 read = 0;
        if (stream != nullptr && stream->read(head, 2, &read) == kResultOk && read < 2) {
            for (;;) Sleep(1000);
        }
        int64 at = 0;
        if (stream != nullptr) stream->seek(0, IBStream::kIBSeekSet, &at);
        return StateEffect::setState(stream);
    }
};

Registrar hangs(state_entry(740, "HangsOnShortState", [] { return make_object<HangsOnShortState>(); }));

}  // namespace
