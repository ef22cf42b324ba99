// A state save that fails when the user's profile folder has a name outside
// ASCII, as a plug-in does that builds its paths with the 8-bit API.
#include <windows.h>
#include <shlobj.h>

#include "tests/plugins/safety/safety_common.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::safety;

namespace {

bool profile_is_ascii() {
    PWSTR path = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path) != S_OK || path == nullptr) {
        if (path) CoTaskMemFree(path);
        return true;
    }
    bool ascii = true;
    for (const wchar_t* p = path; *p; ++p)
        if (*p > 0x7F) ascii = false;
    CoTaskMemFree(path);
    return ascii;
}

class StateNeedsAsciiProfile : public StereoEffect {
public:
    tresult getState(IBStream*) override { return profile_is_ascii() ? kResultOk : kResultFalse; }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }
};

Registrar state(effect_entry(717, "StateNeedsAsciiProfile", [] { return make_object<StateNeedsAsciiProfile>(); }));

}  // namespace
