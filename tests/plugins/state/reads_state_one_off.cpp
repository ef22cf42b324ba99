// Reads a saved state one parameter off: the first saved value goes to the
// second parameter, and so on, and the first keeps what it had. Processor
// and controller share the reader, so the controller agrees with the
// processor after every load, and each load moves the values once more.
#include "tests/plugins/state/split_state.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

struct ReadsOneOff : KeepsValues {
    static const std::vector<Parameter>& parameters() {
        static const std::vector<Parameter> list = {make_parameter(1, "Gain", 0.5), make_parameter(2, "Tone", 0.3),
                                                    make_parameter(3, "Mix", 0.7)};
        return list;
    }
    static void place(const std::vector<double>& saved, std::vector<double>& values) {
        for (std::size_t k = 0; k + 1 < values.size() && k < saved.size(); ++k) values[k + 1] = saved[k];
    }
};

const bool registered = (register_split_classes<ReadsOneOff>(722, "ReadsStateOneOff"), true);

}  // namespace
