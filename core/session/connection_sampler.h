#pragma once
// The connection tables are read by a thread of their own, in the order the
// samples were asked for: one reading of the four tables takes some 40 ms
// under Wine, and each step of a session asks for one as it is sent (the
// runner's answer to a short step then waited for the reading). A sample
// keeps the moment and the phase it was asked in; the session takes the
// samples that are done on every pass. The last readings a session asked for
// (its unload, its shutdown) may still be read after its runner ended: a run
// lets them finish beside its next session and settles them before the
// observation is judged, instead of waiting for them at each session's end.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/network.h"
#include "core/session/observation.h"

namespace quarnel::core {

class ConnectionSampler {
public:
    struct Sample {
        std::uint64_t at_ms = 0;
        std::string phase;
        platform::NetworkSnapshot snapshot;
    };

    ConnectionSampler() = default;
    ConnectionSampler(const ConnectionSampler&) = delete;
    ConnectionSampler& operator=(const ConnectionSampler&) = delete;
    // Reads what was asked for before it ends.
    ~ConnectionSampler();

    void ask(std::vector<std::uint32_t> ids, std::uint64_t at_ms, std::string phase);
    // The samples done so far, in the order asked; with `all`, after waiting
    // for every one asked.
    std::vector<Sample> take(bool all);

private:
    struct Asked {
        std::vector<std::uint32_t> ids;
        Sample sample;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<Asked> asked_;
    std::vector<Sample> done_;
    std::size_t outstanding_ = 0;
    bool stopping_ = false;
    bool started_ = false;
    std::thread worker_;
};

// The samples into the session's observation, in the order asked.
void add_connection_samples(Observation& o, const std::vector<ConnectionSampler::Sample>& samples,
                            std::uint32_t runner_process_id, const std::string& runner_image);

// The readings a session left to be read after it ended, with what they are
// added to the observation with.
struct LateConnectionSamples {
    std::shared_ptr<ConnectionSampler> sampler;
    std::uint32_t runner_process_id = 0;
    std::string runner_image;
};

}  // namespace quarnel::core
