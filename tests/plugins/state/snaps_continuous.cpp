// Keeps values it declares continuous (step count 0) on a grid of its own:
// the cutoff on sixteenths, the resonance on tenths, and a glide below half
// taken as off. It runs with those values, saves them and reads them back
// exactly, but never tells the host: its controller shows the value the host
// sent until a state is loaded.
#include <cmath>

#include "tests/plugins/state/split_state.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

struct SnapsOnItsGrid : KeepsValues {
    static const std::vector<Parameter>& parameters() {
        static const std::vector<Parameter> list = {make_parameter(1, "Cutoff", 0.5), make_parameter(2, "Resonance", 0.2),
                                                    make_parameter(3, "Glide", 0.0)};
        return list;
    }
    static double take(std::size_t index, double v) {
        if (index == 0) return std::round(v * 16.0) / 16.0;
        if (index == 1) return std::round(v * 10.0) / 10.0;
        return v < 0.5 ? 0.0 : v;
    }
};

const bool registered = (register_split_classes<SnapsOnItsGrid>(721, "SnapsContinuousValues"), true);

}  // namespace
