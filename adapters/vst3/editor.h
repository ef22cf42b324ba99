#pragma once
// The plug-in's editor view and the host frame given to it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapters/vst3/observed_call.h"
#include "core/vst3/vst3_view.h"

namespace quarnel::adapters::vst3 {

struct EditorSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The window that shows a view; answers the plug-in's resize requests.
class EditorFrameHost {
public:
    virtual ~EditorFrameHost() = default;
    virtual bool request_resize(EditorSize size) = 0;
};

struct ResizeRequestLog {
    std::uint32_t requests = 0;
    std::uint32_t applied = 0;
    std::uint32_t refused = 0;
    std::uint32_t out_of_range = 0;
    std::vector<EditorSize> first_sizes;
    std::vector<EditorSize> last_sizes;
};

struct EditorRecord;

// The host's IPlugFrame; owned by the instance so that a plug-in keeping it
// after the editor closed still reaches a live object, which then refuses.
class EditorFrame final : public core::vst3::IPlugFrame {
public:
    core::vst3::tresult queryInterface(const core::vst3::TUID iid, void** obj) override;
    core::vst3::uint32 addRef() override { return 1; }
    core::vst3::uint32 release() override { return 1; }
    core::vst3::tresult resizeView(core::vst3::IPlugView* view, core::vst3::ViewRect* size) override;

    EditorRecord* editor = nullptr;
};

// Resize requests nested deeper than this (the outer one counting as 1) are refused.
inline constexpr std::uint32_t kMaxResizeDepth = 4;

struct EditorRecord {
    CallObserver* observer = nullptr;
    std::string suffix;
    core::vst3::IPlugView* view = nullptr;
    EditorFrameHost* host = nullptr;
    std::shared_ptr<EditorFrame> frame;
    bool closed = false;
    bool scale_asked = false;
    core::vst3::IPlugViewContentScaleSupport* scale = nullptr;
    std::string current_label;
    std::uint32_t depth = 0;
    ResizeRequestLog log;
    ~EditorRecord();
};

class PluginEditor {
public:
    PluginEditor() = default;
    explicit PluginEditor(std::unique_ptr<EditorRecord> record) : record_(std::move(record)) {}
    PluginEditor(PluginEditor&&) noexcept = default;
    PluginEditor& operator=(PluginEditor&&) noexcept = default;
    explicit operator bool() const { return record_ != nullptr; }

    bool is_platform_type_supported();
    core::vst3::tresult attached(void* parent);
    core::vst3::tresult removed();
    core::vst3::tresult get_size(EditorSize& size);
    core::vst3::tresult on_size(EditorSize size);
    bool can_resize();
    core::vst3::tresult check_size_constraint(EditorSize& size);
    bool supports_content_scale();
    core::vst3::tresult set_content_scale_factor(float factor);
    core::vst3::tresult on_key_down(char16_t character, std::int16_t key_code, std::int16_t modifiers);
    core::vst3::tresult on_key_up(char16_t character, std::int16_t key_code, std::int16_t modifiers);
    core::vst3::tresult on_wheel(float distance);
    void set_host(EditorFrameHost* host);
    ResizeRequestLog resize_requests() const;
    void close();
    bool closed() const { return record_ == nullptr || record_->closed; }

    // The editor's own form of an observed call: the label gets the class
    // suffix and becomes the current label while the call runs.
    template <class Call>
    core::vst3::tresult observed_call(const std::string& label, Call&& call) {
        EditorRecord& r = *record_;
        std::string saved = std::move(r.current_label);
        r.current_label = label + r.suffix;
        const core::vst3::tresult result = vst3::observed_call(*r.observer, r.current_label, call);
        r.current_label = std::move(saved);
        return result;
    }
    const std::string& current_label() const { return record_->current_label; }

private:
    std::unique_ptr<EditorRecord> record_;
};

}  // namespace quarnel::adapters::vst3
