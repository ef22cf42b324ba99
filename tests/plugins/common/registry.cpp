#include "tests/plugins/common/registry.h"

namespace quarnel::testplugins {

std::vector<ClassEntry>& registered_classes() {
    static std::vector<ClassEntry> list;
    return list;
}

Factory& registered_factory() {
    static Factory f("Quarnel Test", registered_classes());
    return f;
}

ClassEntry effect_entry(uint32 number, const char* name, std::function<FUnknown*()> create) {
    ClassEntry e;
    e.cid = fault_uid(number);
    e.name = name;
    e.create = std::move(create);
    return e;
}

StereoEffect::StereoEffect() {
    has_controller_id = false;
    buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Input", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
}

SingleComponentBase::SingleComponentBase() {
    params.push_back(make_parameter(0, "Level", 1.0));
}

tresult SingleComponentBase::queryInterface(const TUID iid, void** obj) {
    if (obj != nullptr && same_uid(iid, IID_IEditController)) {
        *obj = static_cast<IEditController*>(this);
        addRef();
        return kResultOk;
    }
    return StereoEffect::queryInterface(iid, obj);
}

tresult SingleComponentBase::getParameterInfo(int32 index, ParameterInfo& info) {
    if (index < 0 || index >= static_cast<int32>(params.size())) return kInvalidArgument;
    info = params[index].info;
    return kResultOk;
}

tresult SingleComponentBase::getParamStringByValue(ParamID, ParamValue, String128 string) {
    copy_field16(string, 128, "-");
    return kResultOk;
}

tresult SingleComponentBase::getParamValueByString(ParamID, TChar*, ParamValue& value) {
    value = 0;
    return kResultOk;
}

ParamValue SingleComponentBase::getParamNormalized(ParamID id) {
    for (auto& p : params)
        if (p.info.id == id) return p.value;
    return 0;
}

tresult SingleComponentBase::setParamNormalized(ParamID id, ParamValue value) {
    for (auto& p : params)
        if (p.info.id == id) {
            p.value = value;
            return kResultOk;
        }
    return kInvalidArgument;
}

void copy_through(ProcessData& data) {
    if (data.numInputs < 1 || data.numOutputs < 1) return;
    const AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const int32 channels = std::min(in.numChannels, out.numChannels);
    for (int32 c = 0; c < channels; ++c)
        for (int32 s = 0; s < data.numSamples; ++s) {
            if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
                out.channelBuffers64[c][s] = in.channelBuffers64[c][s];
            else
                out.channelBuffers32[c][s] = in.channelBuffers32[c][s];
        }
    out.silenceFlags = in.silenceFlags;
}

}  // namespace quarnel::testplugins
