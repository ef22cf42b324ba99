#include "adapters/vst3/host_objects.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "core/platform/text.h"
#include "core/setup/product.h"
#include "core/vst3/vst3_interfaces.h"

namespace quarnel::adapters::vst3 {

namespace {

// queryInterface of an object that offers only FUnknown and its own interface.
template <class Self>
core::vst3::tresult answer_own(Self* self, const core::vst3::TUID iid, const core::vst3::Uid& own, void** obj) {
    if (obj == nullptr) return core::vst3::kInvalidArgument;
    if (core::vst3::same_uid(iid, core::vst3::IID_FUnknown) || core::vst3::same_uid(iid, own)) {
        *obj = self;
        return core::vst3::kResultOk;
    }
    *obj = nullptr;
    return core::vst3::kNoInterface;
}

std::uint32_t calling_thread() { return GetCurrentThreadId(); }

}  // namespace

namespace host {

RecordingHandler::RecordingHandler() : creator_thread(calling_thread()) {}

tresult RecordingHandler::queryInterface(const TUID iid, void** obj) {
    return answer_own(static_cast<IComponentHandler*>(this), iid, IID_IComponentHandler, obj);
}

void RecordingHandler::check_thread() {
    if (calling_thread() != creator_thread) off_creator_thread.fetch_add(1, std::memory_order_relaxed);
}

tresult RecordingHandler::beginEdit(ParamID) {
    check_thread();
    begin_edit.fetch_add(1, std::memory_order_relaxed);
    return kResultOk;
}

tresult RecordingHandler::performEdit(ParamID, ParamValue) {
    check_thread();
    perform_edit.fetch_add(1, std::memory_order_relaxed);
    return kResultOk;
}

tresult RecordingHandler::endEdit(ParamID) {
    check_thread();
    end_edit.fetch_add(1, std::memory_order_relaxed);
    return kResultOk;
}

tresult RecordingHandler::restartComponent(int32 flags) {
    check_thread();
    restart.fetch_add(1, std::memory_order_relaxed);
    restart_flags.fetch_or(flags, std::memory_order_relaxed);
    if ((flags & RestartFlags::kLatencyChanged) != 0)
        latency_restart.fetch_add(1, std::memory_order_relaxed);
    return kResultOk;
}

HandlerCounts RecordingHandler::counts() const {
    HandlerCounts c;
    c.begin_edit = begin_edit.load(std::memory_order_relaxed);
    c.perform_edit = perform_edit.load(std::memory_order_relaxed);
    c.end_edit = end_edit.load(std::memory_order_relaxed);
    c.restart = restart.load(std::memory_order_relaxed);
    c.restart_flags = restart_flags.load(std::memory_order_relaxed);
    c.latency_restart = latency_restart.load(std::memory_order_relaxed);
    c.off_creator_thread = off_creator_thread.load(std::memory_order_relaxed);
    return c;
}

tresult ComponentHandler::queryInterface(const TUID iid, void** obj) {
    return answer_own(static_cast<IComponentHandler*>(this), iid, IID_IComponentHandler, obj);
}

ComponentHandler& static_component_handler() {
    static ComponentHandler handler;
    return handler;
}

tresult ValueQueue::queryInterface(const TUID iid, void** obj) {
    return answer_own(static_cast<IParamValueQueue*>(this), iid, IID_IParamValueQueue, obj);
}

tresult ValueQueue::getPoint(int32 index, int32& offset, ParamValue& value) {
    if (index < 0 || index >= count) return kResultFalse;
    if (lent != nullptr) {
        offset = lent_first + index;
        value = lent[index];
        return kResultOk;
    }
    offset = points[static_cast<std::size_t>(index)].offset;
    value = points[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

void ValueQueue::take_lent() {
    if (lent == nullptr) return;
    for (int32 k = 0; k < count; ++k) points[static_cast<std::size_t>(k)] = {lent_first + k, lent[k]};
    lent = nullptr;
}

tresult ValueQueue::addPoint(int32 offset, ParamValue value, int32& index) {
    take_lent();
    if (count >= capacity) {
        ++dropped;
        return kResultFalse;
    }
    // Ascending by offset; a new point goes after points of the same offset.
    int32 at = count;
    while (at > 0 && points[static_cast<std::size_t>(at - 1)].offset > offset) {
        points[static_cast<std::size_t>(at)] = points[static_cast<std::size_t>(at - 1)];
        --at;
    }
    points[static_cast<std::size_t>(at)] = {offset, value};
    ++count;
    index = at;
    return kResultOk;
}

tresult ParameterChangeList::queryInterface(const TUID iid, void** obj) {
    return answer_own(static_cast<IParameterChanges*>(this), iid, IID_IParameterChanges, obj);
}

IParamValueQueue* ParameterChangeList::getParameterData(int32 index) {
    if (index < 0 || index >= in_use) return nullptr;
    return &queues[static_cast<std::size_t>(index)];
}

IParamValueQueue* ParameterChangeList::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < in_use; ++i) {
        if (queues[static_cast<std::size_t>(i)].id == id) {
            index = i;
            return &queues[static_cast<std::size_t>(i)];
        }
    }
    if (in_use >= static_cast<int32>(queues.size())) return nullptr;
    ValueQueue& q = queues[static_cast<std::size_t>(in_use)];
    q.id = id;
    q.count = 0;
    q.lent = nullptr;
    index = in_use;
    ++in_use;
    return &q;
}

ValueQueue* ParameterChangeList::queue_for(ParamID id) {
    std::int32_t& hint = hint_[id % kHintSize];
    if (hint > 0 && hint <= in_use && queues[static_cast<std::size_t>(hint - 1)].id == id)
        return &queues[static_cast<std::size_t>(hint - 1)];
    int32 index = 0;
    auto* q = static_cast<ValueQueue*>(addParameterData(id, index));
    if (q != nullptr) hint = index + 1;
    return q;
}

bool ParameterChangeList::add_point(ParamID id, int32 offset, ParamValue value, bool& queue_full) {
    queue_full = false;
    ValueQueue* q = queue_for(id);
    if (q == nullptr) return false;
    int32 at = 0;
    queue_full = q->addPoint(offset, value, at) != kResultOk;
    return true;
}

bool ParameterChangeList::add_run(ParamID id, int32 first_offset, const ParamValue* values, int32 count,
                                  std::uint64_t& refused) {
    refused = 0;
    if (count <= 0) return true;
    ValueQueue* q = queue_for(id);
    if (q == nullptr) return false;
    if (q->count == 0) {
        // Read in place: nothing to copy for the usual one run per block.
        const int32 taken = std::min(count, q->capacity);
        q->lent = values;
        q->lent_first = first_offset;
        q->count = taken;
        if (taken < count) {
            refused = static_cast<std::uint64_t>(count - taken);
            q->dropped += refused;
        }
        return true;
    }
    q->take_lent();
    if (q->count > 0 && q->points[static_cast<std::size_t>(q->count - 1)].offset > first_offset) {
        // Behind a point already queued: inserted one by one, in offset order.
        for (int32 k = 0; k < count; ++k) {
            int32 at = 0;
            if (q->addPoint(first_offset + k, values[k], at) != kResultOk) ++refused;
        }
        return true;
    }
    const int32 taken = std::min(count, q->capacity - q->count);
    ValueQueue::Point* to = q->points + q->count;
    for (int32 k = 0; k < taken; ++k) to[k] = {first_offset + k, values[k]};
    q->count += taken;
    if (taken < count) {
        refused = static_cast<std::uint64_t>(count - taken);
        q->dropped += refused;
    }
    return true;
}

void ParameterChangeList::resize(std::uint32_t slots, std::uint32_t points) {
    queues.assign(slots, ValueQueue{});
    // Default-initialized: the points are not written here.
    storage_.reset(slots != 0 && points != 0 ? new ValueQueue::Point[std::size_t{slots} * points] : nullptr);
    for (std::size_t i = 0; i < queues.size(); ++i) {
        queues[i].points = storage_ ? storage_.get() + i * points : nullptr;
        queues[i].capacity = storage_ ? static_cast<int32>(points) : 0;
    }
    in_use = 0;
}

tresult EmptyEventList::queryInterface(const TUID iid, void** obj) {
    return answer_own(static_cast<IEventList*>(this), iid, IID_IEventList, obj);
}

}  // namespace host

// ---------------------------------------------------------------- stream

MemoryStream::MemoryStream(std::string content, std::uint64_t limit, bool read_only)
    : content_(std::move(content)), limit_(limit), read_only_(read_only) {}

core::vst3::tresult MemoryStream::queryInterface(const core::vst3::TUID iid, void** obj) {
    return answer_own(static_cast<IBStream*>(this), iid, core::vst3::IID_IBStream, obj);
}

core::vst3::tresult MemoryStream::read(void* buffer, core::vst3::int32 count, core::vst3::int32* done) {
    if (done != nullptr) *done = 0;
    if (buffer == nullptr || count < 0) return core::vst3::kInvalidArgument;
    const std::int64_t left = static_cast<std::int64_t>(content_.size()) - position_;
    const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, left));
    if (n > 0) std::memcpy(buffer, content_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    if (done != nullptr) *done = static_cast<core::vst3::int32>(n);
    return core::vst3::kResultOk;
}

core::vst3::tresult MemoryStream::write(void* buffer, core::vst3::int32 count, core::vst3::int32* done) {
    if (done != nullptr) *done = 0;
    if (buffer == nullptr || count < 0) return core::vst3::kInvalidArgument;
    if (read_only_) return core::vst3::kResultFalse;
    const std::uint64_t pos = static_cast<std::uint64_t>(position_);
    if (pos > limit_ || static_cast<std::uint64_t>(count) > limit_ - pos) {
        overflowed_ = true;
        return core::vst3::kResultFalse;
    }
    const std::size_t end = static_cast<std::size_t>(pos) + static_cast<std::size_t>(count);
    if (content_.size() < end) content_.resize(end, '\0');
    if (count > 0) std::memcpy(content_.data() + pos, buffer, static_cast<std::size_t>(count));
    position_ = static_cast<std::int64_t>(end);
    if (done != nullptr) *done = count;
    return core::vst3::kResultOk;
}

core::vst3::tresult MemoryStream::seek(core::vst3::int64 offset, core::vst3::int32 mode, core::vst3::int64* result) {
    std::int64_t base;
    const std::int64_t end = static_cast<std::int64_t>(content_.size());
    switch (mode) {
        case IBStream::kIBSeekSet: base = 0; break;
        case IBStream::kIBSeekCur: base = position_; break;
        case IBStream::kIBSeekEnd: base = end; break;
        default: return core::vst3::kInvalidArgument;
    }
    std::int64_t target;
    if (offset < 0)
        target = offset < -base ? 0 : base + offset;
    else
        target = offset > end - base ? end : base + offset;
    position_ = target;
    if (result != nullptr) *result = target;
    return core::vst3::kResultOk;
}

core::vst3::tresult MemoryStream::tell(core::vst3::int64* position) {
    if (position == nullptr) return core::vst3::kInvalidArgument;
    *position = position_;
    return core::vst3::kResultOk;
}

// ---------------------------------------------------------------- host application

namespace {

class HostAttributeList final : public core::vst3::IAttributeList {
public:
    core::vst3::tresult queryInterface(const core::vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return core::vst3::kInvalidArgument;
        if (core::vst3::same_uid(iid, core::vst3::IID_FUnknown) || same_uid(iid, core::vst3::IID_IAttributeList)) {
            *obj = static_cast<IAttributeList*>(this);
            addRef();
            return core::vst3::kResultOk;
        }
        *obj = nullptr;
        return core::vst3::kNoInterface;
    }
    core::vst3::uint32 addRef() override { return ++refs_; }
    core::vst3::uint32 release() override {
        const core::vst3::uint32 left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    core::vst3::tresult setInt(core::vst3::AttrID id, core::vst3::int64 value) override {
        if (id == nullptr) return core::vst3::kInvalidArgument;
        ints_[id] = value;
        return core::vst3::kResultOk;
    }
    core::vst3::tresult getInt(core::vst3::AttrID id, core::vst3::int64& value) override {
        if (id == nullptr) return core::vst3::kInvalidArgument;
        auto it = ints_.find(id);
        if (it == ints_.end()) return core::vst3::kResultFalse;
        value = it->second;
        return core::vst3::kResultOk;
    }
    core::vst3::tresult setFloat(core::vst3::AttrID id, double value) override {
        if (id == nullptr) return core::vst3::kInvalidArgument;
        floats_[id] = value;
        return core::vst3::kResultOk;
    }
    core::vst3::tresult getFloat(core::vst3::AttrID id, double& value) override {
        if (id == nullptr) return core::vst3::kInvalidArgument;
        auto it = floats_.find(id);
        if (it == floats_.end()) return core::vst3::kResultFalse;
        value = it->second;
        return core::vst3::kResultOk;
    }
    core::vst3::tresult setString(core::vst3::AttrID id, const core::vst3::TChar* text) override {
        if (id == nullptr || text == nullptr) return core::vst3::kInvalidArgument;
        std::u16string s;
        for (std::size_t i = 0; text[i] != 0 && i < (1u << 20); ++i) s.push_back(text[i]);
        strings_[id] = std::move(s);
        return core::vst3::kResultOk;
    }
    core::vst3::tresult getString(core::vst3::AttrID id, core::vst3::TChar* text, core::vst3::uint32 size_in_bytes) override {
        if (id == nullptr || text == nullptr) return core::vst3::kInvalidArgument;
        auto it = strings_.find(id);
        if (it == strings_.end()) return core::vst3::kResultFalse;
        const std::size_t units = size_in_bytes / sizeof(core::vst3::TChar);
        if (units == 0) return core::vst3::kResultFalse;
        const std::size_t n = std::min(units - 1, it->second.size());
        std::memcpy(text, it->second.data(), n * sizeof(core::vst3::TChar));
        text[n] = 0;
        return core::vst3::kResultOk;
    }
    core::vst3::tresult setBinary(core::vst3::AttrID id, const void* data, core::vst3::uint32 size) override {
        if (id == nullptr || (data == nullptr && size > 0)) return core::vst3::kInvalidArgument;
        binaries_[id] = std::string(static_cast<const char*>(data), size);
        return core::vst3::kResultOk;
    }
    core::vst3::tresult getBinary(core::vst3::AttrID id, const void*& data, core::vst3::uint32& size) override {
        if (id == nullptr) return core::vst3::kInvalidArgument;
        auto it = binaries_.find(id);
        if (it == binaries_.end()) return core::vst3::kResultFalse;
        data = it->second.data();
        size = static_cast<core::vst3::uint32>(it->second.size());
        return core::vst3::kResultOk;
    }

private:
    std::atomic<core::vst3::uint32> refs_{1};
    std::map<std::string, core::vst3::int64> ints_;
    std::map<std::string, double> floats_;
    std::map<std::string, std::u16string> strings_;
    std::map<std::string, std::string> binaries_;
};

class HostMessage final : public core::vst3::IMessage {
public:
    core::vst3::tresult queryInterface(const core::vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return core::vst3::kInvalidArgument;
        if (core::vst3::same_uid(iid, core::vst3::IID_FUnknown) || same_uid(iid, core::vst3::IID_IMessage)) {
            *obj = static_cast<IMessage*>(this);
            addRef();
            return core::vst3::kResultOk;
        }
        *obj = nullptr;
        return core::vst3::kNoInterface;
    }
    core::vst3::uint32 addRef() override { return ++refs_; }
    core::vst3::uint32 release() override {
        const core::vst3::uint32 left = --refs_;
        if (left == 0) {
            attributes_->release();
            delete this;
        }
        return left;
    }
    core::vst3::FIDString getMessageID() override { return has_id_ ? id_.c_str() : nullptr; }
    void setMessageID(core::vst3::FIDString id) override {
        has_id_ = id != nullptr;
        id_ = id != nullptr ? id : "";
    }
    core::vst3::IAttributeList* getAttributes() override { return attributes_; }

private:
    std::atomic<core::vst3::uint32> refs_{1};
    std::string id_;
    bool has_id_ = false;
    HostAttributeList* attributes_ = new HostAttributeList();
};

// The product's name as the host application reports it.

class QuarnelHostApplication final : public core::vst3::IHostApplication, public core::vst3::IPlugInterfaceSupport {
public:
    core::vst3::tresult queryInterface(const core::vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return core::vst3::kInvalidArgument;
        if (core::vst3::same_uid(iid, core::vst3::IID_FUnknown) || same_uid(iid, core::vst3::IID_IHostApplication)) {
            *obj = static_cast<IHostApplication*>(this);
            return core::vst3::kResultOk;
        }
        if (core::vst3::same_uid(iid, core::vst3::IID_IPlugInterfaceSupport)) {
            *obj = static_cast<IPlugInterfaceSupport*>(this);
            return core::vst3::kResultOk;
        }
        *obj = nullptr;
        return core::vst3::kNoInterface;
    }
    core::vst3::uint32 addRef() override { return 1; }
    core::vst3::uint32 release() override { return 1; }

    core::vst3::tresult getName(core::vst3::String128 name) override {
        if (name == nullptr) return core::vst3::kInvalidArgument;
        std::string text = std::string(core::product_name()) + " " + std::string(core::product_version());
        std::wstring wide;
        try {
            wide = platform::to_wide(text);
        } catch (...) {
            wide.clear();
        }
        const std::size_t n = std::min<std::size_t>(wide.size(), 127);
        for (std::size_t i = 0; i < n; ++i) name[i] = static_cast<char16_t>(wide[i]);
        name[n] = 0;
        return core::vst3::kResultOk;
    }

    core::vst3::tresult createInstance(core::vst3::TUID cid, core::vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return core::vst3::kInvalidArgument;
        *obj = nullptr;
        if (core::vst3::same_uid(cid, core::vst3::IID_IMessage) && core::vst3::same_uid(iid, core::vst3::IID_IMessage)) {
            *obj = static_cast<core::vst3::IMessage*>(new HostMessage());
            return core::vst3::kResultTrue;
        }
        if (core::vst3::same_uid(cid, core::vst3::IID_IAttributeList) && core::vst3::same_uid(iid, core::vst3::IID_IAttributeList)) {
            *obj = static_cast<core::vst3::IAttributeList*>(new HostAttributeList());
            return core::vst3::kResultTrue;
        }
        return core::vst3::kResultFalse;
    }

    core::vst3::tresult isPlugInterfaceSupported(const core::vst3::TUID iid) override {
        static const core::vst3::Uid* const supported[] = {
            &core::vst3::IID_IComponent,       &core::vst3::IID_IAudioProcessor, &core::vst3::IID_IEditController,
            &core::vst3::IID_IConnectionPoint, &core::vst3::IID_IUnitInfo,       &core::vst3::IID_IPlugViewContentScaleSupport,
        };
        for (const core::vst3::Uid* u : supported)
            if (same_uid(iid, *u)) return core::vst3::kResultTrue;
        return core::vst3::kResultFalse;
    }
};

}  // namespace

core::vst3::FUnknown* host_application() {
    static QuarnelHostApplication application;
    return static_cast<core::vst3::IHostApplication*>(&application);
}

}  // namespace quarnel::adapters::vst3
