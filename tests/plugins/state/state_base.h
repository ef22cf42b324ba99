#pragma once
// Shared pieces of the state fault plug-ins: a stereo effect that is its own
// controller, with three parameters that all change the sound, readable
// value texts and a state made of a magic, the parameter values and optional
// padding. A fault overrides the one step it gets wrong.
#include <string>

#include "tests/plugins/common/registry.h"

namespace quarnel::testplugins::state {

inline constexpr ParamID kGainId = 0;
inline constexpr ParamID kDriveId = 2;
inline constexpr ParamID kMixId = 3;

class StateEffect : public SingleComponentBase {
public:
    StateEffect();

    tresult getState(IBStream* stream) override;
    tresult setState(IBStream* stream) override;
    tresult process(ProcessData& data) override;
    tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override;

    // The value written for a parameter; false leaves it out of the state.
    virtual bool stored_value(const Parameter& p, double& value) {
        value = p.value;
        return true;
    }
    // Called for each block after the parameter points were taken over.
    virtual void shape(ProcessData& data);
    // The output factor of the current parameter values.
    double factor() const;

    // Bytes written after the values.
    std::size_t padding = 0;
    bool touched = false;  // a parameter point arrived through process
};

// Writes `count` bytes of a repeating pattern in chunks.
bool write_padding(IBStream* stream, std::size_t count);

ClassEntry state_entry(uint32 number, const char* name, std::function<FUnknown*()> create);

}  // namespace quarnel::testplugins::state
