// Switches the C runtime's locale and the thread's locale to German while it
// initialises, as some plug-ins do to format their numbers; the host's own
// number formatting changes with it.
#include <windows.h>

#include <clocale>

#include "tests/plugins/reference/gain_effect.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::reference;

namespace {
class ChangesLocale : public GainEffect {
public:
    tresult initialize(FUnknown* context) override {
        SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));
        for (const char* name : {"German_Germany.1252", "de-DE", "German", "deu"})
            if (std::setlocale(LC_ALL, name) != nullptr) break;
        return GainEffect::initialize(context);
    }
    tresult process(ProcessData& data) override {
        apply_gain(data);
        return kResultOk;
    }
};
Registrar entry(effect_entry(601, "ChangesLocaleInInitialize", [] { return make_object<ChangesLocale>(); }));
}  // namespace
