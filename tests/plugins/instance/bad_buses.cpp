// Buses that are reported badly: three audio outputs of which the second
// cannot be read, one of an unknown type 2 with -3 channels, and an event
// bus count of 5000.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {
class BadBuses : public StereoEffect {
public:
    BadBuses() {
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Second", 2, BusTypes::kAux, 0, false,
                         SpeakerArr::kStereo});
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Odd", -3, 2, 0, false,
                         SpeakerArr::kStereo});
    }
    int32 getBusCount(MediaType type, BusDirection dir) override {
        if (type == MediaTypes::kEvent) return dir == BusDirections::kInput ? 5000 : -1;
        return StereoEffect::getBusCount(type, dir);
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
        if (type == MediaTypes::kEvent) return kResultFalse;
        if (dir == BusDirections::kOutput && index == 1) return kInvalidArgument;
        return StereoEffect::getBusInfo(type, dir, index, bus);
    }
};
Registrar entry(effect_entry(106, "BadBuses", [] { return make_object<BadBuses>(); }));
}  // namespace
