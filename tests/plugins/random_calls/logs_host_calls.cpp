// Well behaved, and writes down every lifecycle, processing, parameter and
// state call it gets, one line each, into the file that the environment
// variable QUARNEL_RANDOM_CALL_LOG names (appended when the instance ends):
// the record of what a host really called, to hold against what it says
// it called.
#include <windows.h>

#include <cmath>
#include <string>

#include "tests/plugins/random_calls/random_call_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::random_calls;

namespace {
class LogsHostCalls final : public RandomCallEffect {
public:
    tresult initialize(FUnknown* context) override {
        log_ = "instance\n";
        return RandomCallEffect::initialize(context);
    }
    tresult terminate() override {
        char path[512] = {};
        const DWORD n = GetEnvironmentVariableA("QUARNEL_RANDOM_CALL_LOG", path, sizeof path);
        if (n > 0 && n < sizeof path) {
            HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                DWORD put = 0;
                WriteFile(file, log_.data(), static_cast<DWORD>(log_.size()), &put, nullptr);
                CloseHandle(file);
            }
        }
        return RandomCallEffect::terminate();
    }
    tresult setupProcessing(ProcessSetup& s) override {
        add("setup " + std::to_string(static_cast<long long>(s.sampleRate)) + " " + std::to_string(s.maxSamplesPerBlock) +
            (s.symbolicSampleSize == SymbolicSampleSizes::kSample64 ? " 64" : " 32"));
        return RandomCallEffect::setupProcessing(s);
    }
    tresult setActive(TBool state) override {
        add(state ? "active 1" : "active 0");
        return RandomCallEffect::setActive(state);
    }
    tresult setProcessing(TBool state) override {
        add(state ? "processing 1" : "processing 0");
        return RandomCallEffect::setProcessing(state);
    }
    tresult process(ProcessData& data) override {
        add("process " + std::to_string(data.numSamples));
        return RandomCallEffect::process(data);
    }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        add("param " + std::to_string(id) + " " + std::to_string(std::lround(value * 1000)));
        return RandomCallEffect::setParamNormalized(id, value);
    }
    tresult getState(IBStream* s) override {
        add("getState");
        return RandomCallEffect::getState(s);
    }
    tresult setState(IBStream* s) override {
        add("setState");
        return RandomCallEffect::setState(s);
    }

private:
    void add(const std::string& line) { log_ += line + "\n"; }
    std::string log_;
};
Registrar entry(random_call_entry(7, "LogsHostCalls", [] { return static_cast<IComponent*>(new LogsHostCalls()); }));
}  // namespace
