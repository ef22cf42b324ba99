#pragma once
// Classes registered by the source files of one module: each fault file adds
// its class here, and the module's factory offers them in registration order.
#include "tests/plugins/common/plugin_base.h"

namespace quarnel::testplugins {

std::vector<ClassEntry>& registered_classes();
Factory& registered_factory();

struct Registrar {
    explicit Registrar(ClassEntry entry) { registered_classes().push_back(std::move(entry)); }
};

// Class ids of the fault plug-ins: one family, numbered.
constexpr Uid fault_uid(uint32 n) { return make_uid(0x51A7F000, 0x00000000, 0x00000000, n); }

// A stereo effect component without a controller: the well-behaved base of
// the fault classes.
class StereoEffect : public ComponentBase {
public:
    StereoEffect();
};

// An effect class with a stereo in and out and no controller.
ClassEntry effect_entry(uint32 number, const char* name, std::function<FUnknown*()> create);

// A component that is its own edit controller.
class SingleComponentBase : public StereoEffect, public IEditController {
public:
    SingleComponentBase();
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return StereoEffect::addRef(); }
    uint32 release() override { return StereoEffect::release(); }
    tresult initialize(FUnknown* context) override { host = context; return kResultOk; }
    tresult terminate() override { host = nullptr; return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }

    tresult setComponentState(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return static_cast<int32>(params.size()); }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID, ParamValue, String128 string) override;
    tresult getParamValueByString(ParamID, TChar*, ParamValue& value) override;
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler* h) override { handler = h; return kResultOk; }
    IPlugView* createView(FIDString) override { return nullptr; }

    std::vector<Parameter> params;
    IComponentHandler* handler = nullptr;
};

// Stereo in, stereo out, copying input to output: the well-behaved base of
// every processing fault.
void copy_through(ProcessData& data);

}  // namespace quarnel::testplugins

#define QUARNEL_REGISTERED_PLUGIN_ENTRY() \
    QUARNEL_TEST_PLUGIN_ENTRY(quarnel::testplugins::registered_factory())
