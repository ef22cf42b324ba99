#pragma once
// An observer that keeps every event as a line of text, for the adapter tests.
#include <string>
#include <vector>

#include "adapters/vst3/observed_call.h"

namespace quarnel::adapters::vst3::testing {

class RecordingObserver : public CallObserver {
public:
    void call_begin(std::string_view label) override { events.push_back("begin " + std::string(label)); }
    void call_end() override { events.push_back("end"); }
    void note(std::string_view text) override {
        events.push_back("note " + std::string(text));
        notes.emplace_back(text);
    }
    void process_begin(std::uint64_t block) override { events.push_back("process_begin " + std::to_string(block)); }
    void process_end() override { events.push_back("process_end"); }

    bool has(const std::string& event) const {
        for (const auto& e : events)
            if (e == event) return true;
        return false;
    }
    std::size_t count_prefix(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // Labels of the begin events, in order.
    std::vector<std::string> begins() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("begin ", 0) == 0) out.push_back(e.substr(6));
        return out;
    }
    void clear() {
        events.clear();
        notes.clear();
    }

    std::vector<std::string> events;
    std::vector<std::string> notes;
};

inline std::string bundle_dll(const std::string& name) {
    return std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + name + ".vst3\\Contents\\x86_64-win\\" + name + ".vst3";
}
inline std::string bundle_dir(const std::string& name) {
    return std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + name + ".vst3";
}

}  // namespace quarnel::adapters::vst3::testing
