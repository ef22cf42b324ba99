// A pass-through effect of many parameters (QUARNEL_PARAMETER_COUNT): each
// value's text costs QUARNEL_TEXT_CALL_US microseconds of work, as a text
// formatter of a large framework does (with none, every call is so short that
// a heartbeat hardly ever finds the plug-in in one), and every call returns. Its state
// holds every value. With QUARNEL_LONG_TITLES each parameter's title and unit
// are 127 characters of three UTF-8 bytes, so that its scan record is long.
// It is slow for its size and never stalls.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/plugins/common/busy_work.h"
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {

#ifndef QUARNEL_PARAMETER_COUNT
#define QUARNEL_PARAMETER_COUNT 3000
#endif
#ifndef QUARNEL_TEXT_CALL_US
#define QUARNEL_TEXT_CALL_US 0
#endif
#ifndef QUARNEL_LONG_TITLES
#define QUARNEL_LONG_TITLES 0
#endif
#ifndef QUARNEL_CLASS_NUMBER
#define QUARNEL_CLASS_NUMBER 41301
#endif

constexpr int32 kCount = QUARNEL_PARAMETER_COUNT;

class ManyParameters : public SingleComponentBase {
public:
    ManyParameters() {
        params.clear();
        params.reserve(kCount);
        for (int32 i = 0; i < kCount; ++i) {
            Parameter p = make_parameter(static_cast<ParamID>(i), "P" + std::to_string(i), 0.5);
            if (QUARNEL_LONG_TITLES) {
                for (int k = 0; k < 127; ++k) p.info.title[k] = p.info.units[k] = static_cast<char16>(0x3042 + k % 64);
                p.info.title[127] = p.info.units[127] = 0;
            }
            params.push_back(p);
        }
    }
    // Ids are the indexes: every value is found at once.
    ParamValue getParamNormalized(ParamID id) override { return id < params.size() ? params[id].value : 0.0; }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        if (id >= params.size()) return kInvalidArgument;
        params[id].value = value;
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override {
        if (id >= params.size()) return kInvalidArgument;
        work_for_microseconds(QUARNEL_TEXT_CALL_US);
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", value);
        copy_field16(string, 128, text);
        return kResultOk;
    }
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override {
        if (id >= params.size() || string == nullptr) return kInvalidArgument;
        std::string ascii;
        for (int i = 0; i < 31 && string[i] != 0; ++i) ascii.push_back(static_cast<char>(string[i]));
        value = std::atof(ascii.c_str());
        return kResultOk;
    }
    tresult getState(IBStream* stream) override {
        std::vector<double> values(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) values[i] = params[i].value;
        return write_bytes(stream, values.data(), static_cast<int32>(values.size() * sizeof(double))) ? kResultOk
                                                                                                      : kResultFalse;
    }
    tresult setState(IBStream* stream) override {
        std::vector<double> values(params.size());
        if (!read_bytes(stream, values.data(), static_cast<int32>(values.size() * sizeof(double)))) return kResultFalse;
        for (std::size_t i = 0; i < params.size(); ++i) params[i].value = values[i];
        return kResultOk;
    }
    tresult setComponentState(IBStream* stream) override { return setState(stream); }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }
};

Registrar many(effect_entry(QUARNEL_CLASS_NUMBER, "ManyParameters", [] { return make_object<ManyParameters>(); }));

}  // namespace
