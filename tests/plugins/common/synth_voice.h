#pragma once
// How the test synthesizers play and take parameter points: a sine while
// the latest note is held, a faint noise of a given peak, and the last
// finite point of a parameter queue.
#include <cmath>

#include "tests/plugins/common/plugin_base.h"

namespace quarnel::testplugins {

// The last point of the queue when it is finite, clamped to 0..1.
inline bool last_point(IParamValueQueue* queue, double& value) {
    int32 offset = 0;
    if (queue == nullptr || queue->getPointCount() < 1 ||
        queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk || !std::isfinite(value))
        return false;
    value = std::fmin(std::fmax(value, 0.0), 1.0);
    return true;
}

// A sine at the pitch of the note held last; nothing while none is.
class NoteTone {
public:
    // Takes the events of the block that fall at or before sample `s`,
    // from `next` on (events come sorted by offset).
    void take_events(IEventList* events, int32& next, int32 s) {
        const int32 count = events != nullptr ? events->getEventCount() : 0;
        Event e{};
        while (next < count && events->getEvent(next, e) == kResultOk && e.sampleOffset <= s) {
            if (e.type == EventTypes::kNoteOnEvent && e.noteOn.velocity > 0)
                pitch_ = e.noteOn.pitch;
            else if (e.type == EventTypes::kNoteOffEvent && e.noteOff.pitch == pitch_)
                pitch_ = -1;
            ++next;
        }
    }
    double next_sample(double rate, double level) {
        if (pitch_ < 0) return 0.0;
        phase_ += 6.283185307179586 * 440.0 * std::pow(2.0, (pitch_ - 69) / 12.0) / rate;
        return level * std::sin(phase_);
    }
    bool sounding() const { return pitch_ >= 0; }
    void reset() {
        pitch_ = -1;
        phase_ = 0.0;
    }

private:
    int16 pitch_ = -1;
    double phase_ = 0.0;
};

// Uniform noise within +-peak from a fixed seed.
class FaintNoise {
public:
    double next(double peak) {
        state_ = state_ * 1664525u + 1013904223u;
        return (static_cast<double>(state_ >> 8) / 8388608.0 - 1.0) * peak;
    }

private:
    uint32 state_ = 22222u;
};

}  // namespace quarnel::testplugins
