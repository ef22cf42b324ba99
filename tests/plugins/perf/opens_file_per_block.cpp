// Opens (and closes) a log file in every process call.
#include "tests/plugins/perf/perf_base.h"

using namespace quarnel::testplugins;

namespace {
class OpensFile : public correctness::Effect {
public:
    tresult setupProcessing(ProcessSetup& s) override {
        const DWORD n = GetTempPathW(MAX_PATH, path_);
        if (n > 0 && n < MAX_PATH) lstrcatW(path_, L"quarnel-perf-fault.log");
        return correctness::Effect::setupProcessing(s);
    }
    tresult process(ProcessData& data) override {
        copy_through(data);
        if (path_[0] != 0) {
            HANDLE f = CreateFileW(path_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_TEMPORARY, nullptr);
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        }
        return kResultOk;
    }

private:
    wchar_t path_[MAX_PATH + 32] = {};
};
Registrar entry(effect_entry(508, "CreatesFilePerBlock", [] { return make_object<OpensFile>(); }));
}  // namespace
