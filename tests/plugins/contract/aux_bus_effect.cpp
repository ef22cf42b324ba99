#include "tests/plugins/contract/aux_bus_effect.h"

#include <string>

namespace quarnel::testplugins::contract {

AuxBusEffect::AuxBusEffect(int32 aux_inputs, int32 aux_outputs) {
    for (int32 k = 0; k < aux_inputs; ++k)
        buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Aux in " + std::to_string(k + 1), 2,
                         BusTypes::kAux, 0, false, SpeakerArr::kStereo});
    for (int32 k = 0; k < aux_outputs; ++k)
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Aux out " + std::to_string(k + 1), 2,
                         BusTypes::kAux, 0, false, SpeakerArr::kStereo});
}

bool AuxBusEffect::aux_input_active(int32 k) {
    auto inputs = buses_of(MediaTypes::kAudio, BusDirections::kInput);
    return k + 1 < static_cast<int32>(inputs.size()) && inputs[k + 1]->active;
}

void AuxBusEffect::copy_main_and_clear_aux(ProcessData& data) {
    copy_through(data);
    for (int32 b = 1; b < data.numOutputs; ++b) {
        AudioBusBuffers& out = data.outputs[b];
        if (out.channelBuffers32 == nullptr) continue;
        for (int32 c = 0; c < out.numChannels; ++c) {
            if (out.channelBuffers32[c] == nullptr) continue;
            for (int32 s = 0; s < data.numSamples; ++s) {
                if (correctness::is64(data))
                    out.channelBuffers64[c][s] = 0;
                else
                    out.channelBuffers32[c][s] = 0;
            }
        }
        out.silenceFlags = 0;
    }
}

}  // namespace quarnel::testplugins::contract
