// A program-change parameter of five steps over a program list of eight
// programs: a host's program menu and the parameter disagree.
#include <cmath>
#include <string>

#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {
constexpr ParamID kProgramId = 7;
constexpr int32 kListId = 3;
constexpr int32 kProgramSteps = 4;
constexpr int32 kPrograms = 8;

std::string program_name(int32 i) { return "Program " + std::to_string(i + 1); }

class ProgramListMismatch : public Effect, public IUnitInfo {
public:
    ProgramListMismatch() {
        params.push_back(make_parameter(kProgramId, "Program", 0.0,
                                        ParameterFlags::kCanAutomate | ParameterFlags::kIsProgramChange |
                                            ParameterFlags::kIsList,
                                        kProgramSteps));
    }
    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj != nullptr && same_uid(iid, IID_IUnitInfo)) {
            *obj = static_cast<IUnitInfo*>(this);
            addRef();
            return kResultOk;
        }
        return Effect::queryInterface(iid, obj);
    }
    uint32 addRef() override { return Effect::addRef(); }
    uint32 release() override { return Effect::release(); }
    tresult process(ProcessData& data) override {
        copy_through(data);
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override {
        if (id != kProgramId) return Effect::getParamStringByValue(id, value, string);
        copy_field16(string, 128, program_name(static_cast<int32>(std::lround(value * kProgramSteps))));
        return kResultOk;
    }

    int32 getUnitCount() override { return 1; }
    tresult getUnitInfo(int32 index, UnitInfo& info) override {
        if (index != 0) return kInvalidArgument;
        info.id = 0;
        info.parentUnitId = -1;
        copy_field16(info.name, 128, "Root");
        info.programListId = kListId;
        return kResultOk;
    }
    int32 getProgramListCount() override { return 1; }
    tresult getProgramListInfo(int32 index, ProgramListInfo& info) override {
        if (index != 0) return kInvalidArgument;
        info.id = kListId;
        copy_field16(info.name, 128, "Factory");
        info.programCount = kPrograms;
        return kResultOk;
    }
    tresult getProgramName(ProgramListID list, int32 index, String128 name) override {
        if (list != kListId || index < 0 || index >= kPrograms) return kInvalidArgument;
        copy_field16(name, 128, program_name(index));
        return kResultOk;
    }
    tresult getProgramInfo(ProgramListID, int32, CString, String128) override { return kNotImplemented; }
    tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return kNotImplemented; }
    UnitID getSelectedUnit() override { return 0; }
    tresult selectUnit(UnitID) override { return kResultOk; }
    tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unit) override {
        unit = 0;
        return kResultOk;
    }
    tresult setUnitProgramData(int32, int32, IBStream*) override { return kNotImplemented; }
};
Registrar entry(effect_entry(412, "ProgramListMismatch", [] { return make_object<ProgramListMismatch>(); }));
}  // namespace
