#include "tests/plugins/safety/safety_common.h"

namespace quarnel::testplugins::safety {

double last_point(ProcessData& data, ParamID id, double current) {
    if (data.inputParameterChanges == nullptr) return current;
    const int32 n = data.inputParameterChanges->getParameterCount();
    for (int32 i = 0; i < n; ++i) {
        IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
        if (q == nullptr || q->getParameterId() != id || q->getPointCount() < 1) continue;
        int32 offset = 0;
        double v = current;
        if (q->getPoint(q->getPointCount() - 1, offset, v) == kResultOk) current = v;
    }
    return current;
}

bool has_changes(ProcessData& data) {
    return data.inputParameterChanges != nullptr && data.inputParameterChanges->getParameterCount() > 0;
}

DriveEffect::DriveEffect() {
    params.clear();
    params.push_back(make_parameter(1, "Drive", 0.5));
}

double DriveEffect::drive(ProcessData& data) {
    const double v = last_point(data, 1, params[0].value);
    params[0].value = v;
    return v;
}

}  // namespace quarnel::testplugins::safety
