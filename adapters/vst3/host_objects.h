#pragma once
// Host-side objects handed to the plug-in: the component handlers, the
// parameter change lists with their queues, the always-empty event list, the
// memory stream of every state transfer, and the host application with its
// messages. Objects that live inside their owner are not reference counted:
// addRef and release answer 1.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/vst3/vst3_audio_processor.h"
#include "core/vst3/vst3_edit_controller.h"
#include "core/vst3/vst3_stream.h"

namespace quarnel::adapters::vst3 {

struct HandlerCounts {
    std::int32_t begin_edit = 0;
    std::int32_t perform_edit = 0;
    std::int32_t end_edit = 0;
    std::int32_t restart = 0;
    std::int32_t restart_flags = 0;
    std::int32_t latency_restart = 0;
    std::int32_t off_creator_thread = 0;
};

namespace host {

using namespace quarnel::core::vst3;

class RecordingHandler final : public IComponentHandler {
public:
    RecordingHandler();
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue value) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;

    HandlerCounts counts() const;

    std::uint32_t creator_thread = 0;
    std::atomic<std::int32_t> begin_edit{0};
    std::atomic<std::int32_t> perform_edit{0};
    std::atomic<std::int32_t> end_edit{0};
    std::atomic<std::int32_t> restart{0};
    std::atomic<std::int32_t> restart_flags{0};
    std::atomic<std::int32_t> latency_restart{0};
    std::atomic<std::int32_t> off_creator_thread{0};

private:
    void check_thread();
};

// The handler of the class scan: accepts everything and keeps nothing.
class ComponentHandler final : public IComponentHandler {
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32) override { return kResultOk; }
};
ComponentHandler& static_component_handler();

class ValueQueue final : public IParamValueQueue {
public:
    // No member initializers: a list's points are allocated uninitialized,
    // only those in use are written (see ParameterChangeList::resize).
    struct Point {
        int32 offset;
        double value;
    };
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return count; }
    tresult getPoint(int32 index, int32& offset, ParamValue& value) override;
    tresult addPoint(int32 offset, ParamValue value, int32& index) override;

    // Lent points become the queue's own, ahead of a change to them.
    void take_lent();

    ParamID id = 0;
    int32 count = 0;
    // `capacity` points owned by the list; only the first `count` are set.
    Point* points = nullptr;
    int32 capacity = 0;
    // Points refused because the queue was full.
    std::uint64_t dropped = 0;
    // Instead of `points`, for one block: the host's run of values lent[k]
    // at offsets lent_first + k, read in place.
    const double* lent = nullptr;
    int32 lent_first = 0;
};

class ParameterChangeList final : public IParameterChanges {
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return in_use; }
    IParamValueQueue* getParameterData(int32 index) override;
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;

    // Resizes to `slots` queues of `points` points each, none in use.
    void resize(std::uint32_t slots, std::uint32_t points);
    // addParameterData and addPoint for the host's own filling of a block,
    // without a search through every queue in use for each point.
    bool add_point(ParamID id, int32 offset, ParamValue value, bool& queue_full);
    // values[k] at first_offset + k, as that many add_point calls would put
    // them; `refused` counts the points a full queue did not take. A run
    // that finds its queue empty is lent to it, so `values` must stay valid
    // until the block has been processed.
    bool add_run(ParamID id, int32 first_offset, const ParamValue* values, int32 count, std::uint64_t& refused);

    std::vector<ValueQueue> queues;  // its length is the capacity
    int32 in_use = 0;

private:
    ValueQueue* queue_for(ParamID id);

    // Queue index + 1 by the low bits of a parameter id; a hint that is
    // checked against the queue's id, so stale entries only cost a search.
    static constexpr std::size_t kHintSize = 256;
    std::int32_t hint_[kHintSize] = {};

    // One block for every queue's points, left untouched until used: a
    // fresh instance's setup would otherwise write megabytes of points that
    // a render never reaches.
    std::unique_ptr<ValueQueue::Point[]> storage_;
};

class EmptyEventList final : public IEventList {
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getEventCount() override { return 0; }
    tresult getEvent(int32, Event&) override { return kResultFalse; }
    tresult addEvent(Event&) override { return kResultOk; }
};

}  // namespace host

// The in-memory IBStream of every state and preset transfer.
class MemoryStream final : public core::vst3::IBStream {
public:
    MemoryStream(std::string content, std::uint64_t limit, bool read_only);
    core::vst3::tresult queryInterface(const core::vst3::TUID iid, void** obj) override;
    core::vst3::uint32 addRef() override { return 1; }
    core::vst3::uint32 release() override { return 1; }
    core::vst3::tresult read(void* buffer, core::vst3::int32 count, core::vst3::int32* done) override;
    core::vst3::tresult write(void* buffer, core::vst3::int32 count, core::vst3::int32* done) override;
    core::vst3::tresult seek(core::vst3::int64 offset, core::vst3::int32 mode, core::vst3::int64* result) override;
    core::vst3::tresult tell(core::vst3::int64* position) override;

    const std::string& content() const { return content_; }
    std::string take_content() { return std::move(content_); }
    bool overflowed() const { return overflowed_; }
    std::int64_t position() const { return position_; }

private:
    std::string content_;
    std::uint64_t limit_;
    std::int64_t position_ = 0;
    bool read_only_;
    bool overflowed_ = false;
};

inline constexpr std::uint64_t kStateStreamLimit = 0x10000000ull;
inline constexpr std::uint64_t kPresetStreamLimit = 0x20001000ull;

// The host application object given to the plug-in; one per process.
core::vst3::FUnknown* host_application();

}  // namespace quarnel::adapters::vst3
