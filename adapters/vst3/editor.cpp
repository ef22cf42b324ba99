#include "adapters/vst3/editor.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "adapters/vst3/instance.h"

namespace quarnel::adapters::vst3 {

namespace {

core::vst3::ViewRect rect_of(EditorSize size) { return core::vst3::ViewRect{0, 0, size.width, size.height}; }
EditorSize size_of(const core::vst3::ViewRect& r) { return EditorSize{r.right - r.left, r.bottom - r.top}; }
constexpr std::size_t kSizeLogLength = 10;

}  // namespace

// A record destroyed without close must not leave its frame pointing at
// freed memory: the frame then refuses like the frame of a closed editor.
EditorRecord::~EditorRecord() {
    if (frame != nullptr) frame->editor = nullptr;
}

core::vst3::tresult EditorFrame::queryInterface(const core::vst3::TUID iid, void** obj) {
    if (obj == nullptr) return core::vst3::kInvalidArgument;
    if (core::vst3::same_uid(iid, core::vst3::IID_FUnknown) || same_uid(iid, core::vst3::IID_IPlugFrame)) {
        *obj = static_cast<IPlugFrame*>(this);
        return core::vst3::kResultOk;
    }
    *obj = nullptr;
    return core::vst3::kNoInterface;
}

core::vst3::tresult EditorFrame::resizeView(core::vst3::IPlugView* view, core::vst3::ViewRect* size) {
    EditorRecord* r = editor;
    if (r == nullptr || r->closed) return core::vst3::kResultFalse;
    ResizeRequestLog& log = r->log;
    ++log.requests;
    if (view == nullptr || view != r->view || size == nullptr) {
        ++log.refused;
        return core::vst3::kInvalidArgument;
    }
    const EditorSize wanted = size_of(*size);
    if (log.first_sizes.size() < kSizeLogLength) log.first_sizes.push_back(wanted);
    log.last_sizes.push_back(wanted);
    if (log.last_sizes.size() > kSizeLogLength) log.last_sizes.erase(log.last_sizes.begin());
    if (wanted.width < 1 || wanted.height < 1 || wanted.width > 8192 || wanted.height > 8192) {
        ++log.out_of_range;
        ++log.refused;
        return core::vst3::kResultFalse;
    }
    // The outer request counts as depth 1; deeper than the limit is refused.
    if (r->depth >= kMaxResizeDepth || r->host == nullptr || !r->host->request_resize(wanted)) {
        ++log.refused;
        return core::vst3::kResultFalse;
    }
    ++log.applied;
    const std::string saved = r->current_label;
    ++r->depth;
    CallObserver& o = *r->observer;
    const std::string label = "IPlugView::onSize（resizeView の中）" + r->suffix;
    o.call_begin(label);
    core::vst3::ViewRect copy = *size;
    core::vst3::IPlugView* v = r->view;
    auto nested = [&] { v->onSize(&copy); };
    if (run_guarded(nested)) o.note("IPlugView::onSize（resizeView の中）が C++ の例外を投げた");
    // The nested call may have closed the editor (its record lives on).
    --r->depth;
    o.call_begin(!saved.empty() ? saved : "IPlugFrame::resizeView（プラグインから）" + r->suffix);
    return core::vst3::kResultOk;
}

PluginEditor PluginInstance::create_editor(EditorFrameHost* host, StepFailure& failure) {
    failure = StepFailure{};
    count_thread();
    InstanceState& s = *state_;
    const char* step = "IEditController::createView (editor)";
    core::vst3::IEditController* controller = s.interfaces.controller;
    if (s.torn_down || controller == nullptr) {
        failure.step = step;
        failure.message = "コントローラーがない";
        return PluginEditor();
    }
    core::vst3::IPlugView* view = nullptr;
    observed_action(*s.observer, std::string(step) + s.label_suffix,
                    [&] { view = controller->createView(core::vst3::kEditorViewType); });
    if (view == nullptr) {
        failure.step = step;
        failure.message = "createView が null を返した";
        return PluginEditor();
    }
    auto record = std::make_unique<EditorRecord>();
    record->observer = s.observer;
    record->suffix = s.label_suffix;
    record->view = view;
    record->host = host;
    auto frame = std::make_shared<EditorFrame>();
    frame->editor = record.get();
    record->frame = frame;
    s.editor_frames.push_back(frame);
    PluginEditor editor(std::move(record));
    EditorFrame* f = s.editor_frames.back().get();
    const core::vst3::tresult r = editor.observed_call("IPlugView::setFrame", [&] { return view->setFrame(f); });
    if (r != core::vst3::kResultOk && r != core::vst3::kNotImplemented)
        s.observer->note("IPlugView::setFrame が失敗を返した（" + result_text(r) + "）");
    failure.ok = true;
    return editor;
}

bool PluginEditor::is_platform_type_supported() {
    if (closed()) return false;
    core::vst3::IPlugView* v = record_->view;
    return observed_call("IPlugView::isPlatformTypeSupported (HWND)",
                         [&] { return v->isPlatformTypeSupported(core::vst3::kPlatformTypeHWND); }) == core::vst3::kResultTrue;
}

core::vst3::tresult PluginEditor::attached(void* parent) {
    if (closed()) return core::vst3::kResultFalse;
    core::vst3::IPlugView* v = record_->view;
    return observed_call("IPlugView::attached", [&] { return v->attached(parent, core::vst3::kPlatformTypeHWND); });
}

core::vst3::tresult PluginEditor::removed() {
    if (closed()) return core::vst3::kResultFalse;
    core::vst3::IPlugView* v = record_->view;
    return observed_call("IPlugView::removed", [&] { return v->removed(); });
}

core::vst3::tresult PluginEditor::get_size(EditorSize& size) {
    size = EditorSize{};
    if (closed()) return core::vst3::kResultFalse;
    core::vst3::IPlugView* v = record_->view;
    core::vst3::ViewRect r{};
    const core::vst3::tresult result = observed_call("IPlugView::getSize", [&] { return v->getSize(&r); });
    if (result == core::vst3::kResultOk) size = size_of(r);
    return result;
}

core::vst3::tresult PluginEditor::on_size(EditorSize size) {
    if (closed()) return core::vst3::kResultFalse;
    core::vst3::IPlugView* v = record_->view;
    core::vst3::ViewRect r = rect_of(size);
    return observed_call("IPlugView::onSize", [&] { return v->onSize(&r); });
}

bool PluginEditor::can_resize() {
    if (closed()) return false;
    core::vst3::IPlugView* v = record_->view;
    return observed_call("IPlugView::canResize", [&] { return v->canResize(); }) == core::vst3::kResultTrue;
}

core::vst3::tresult PluginEditor::check_size_constraint(EditorSize& size) {
    if (closed()) return core::vst3::kResultFalse;
    core::vst3::IPlugView* v = record_->view;
    core::vst3::ViewRect r = rect_of(size);
    const core::vst3::tresult result =
        observed_call("IPlugView::checkSizeConstraint", [&] { return v->checkSizeConstraint(&r); });
    size = size_of(r);
    return result;
}

bool PluginEditor::supports_content_scale() {
    if (closed()) return false;
    EditorRecord& r = *record_;
    if (!r.scale_asked) {
        r.scale_asked = true;
        core::vst3::IPlugView* v = r.view;
        core::vst3::IPlugViewContentScaleSupport* support = nullptr;
        observed_call("IPlugView::queryInterface (IPlugViewContentScaleSupport)", [&] {
            core::vst3::IPlugViewContentScaleSupport* got = nullptr;
            const core::vst3::tresult q = v->queryInterface(core::vst3::IID_IPlugViewContentScaleSupport.data(),
                                                reinterpret_cast<void**>(&got));
            if (q == core::vst3::kResultOk) support = got;
            return q;
        });
        r.scale = support;
    }
    return r.scale != nullptr;
}

core::vst3::tresult PluginEditor::set_content_scale_factor(float factor) {
    if (closed()) return core::vst3::kResultFalse;
    if (!supports_content_scale()) return core::vst3::kResultFalse;
    if (closed()) return core::vst3::kResultFalse;
    core::vst3::IPlugViewContentScaleSupport* support = record_->scale;
    char label[96];
    std::snprintf(label, sizeof label, "IPlugViewContentScaleSupport::setContentScaleFactor (%.2f)",
                  static_cast<double>(factor));
    return observed_call(label, [&] { return support->setContentScaleFactor(factor); });
}

core::vst3::tresult PluginEditor::on_key_down(char16_t character, std::int16_t key_code, std::int16_t modifiers) {
    if (closed()) return core::vst3::kResultFalse;
    core::vst3::IPlugView* v = record_->view;
    char label[96];
    std::snprintf(label, sizeof label, "IPlugView::onKeyDown (文字 U+%04X、キー %d)",
                  static_cast<unsigned>(character), static_cast<int>(key_code));
    return observed_call(label, [&] { return v->onKeyDown(character, key_code, modifiers); });
}

core::vst3::tresult PluginEditor::on_key_up(char16_t character, std::int16_t key_code, std::int16_t modifiers) {
    if (closed()) return core::vst3::kResultFalse;
    core::vst3::IPlugView* v = record_->view;
    char label[96];
    std::snprintf(label, sizeof label, "IPlugView::onKeyUp (文字 U+%04X、キー %d)",
                  static_cast<unsigned>(character), static_cast<int>(key_code));
    return observed_call(label, [&] { return v->onKeyUp(character, key_code, modifiers); });
}

core::vst3::tresult PluginEditor::on_wheel(float distance) {
    if (closed()) return core::vst3::kResultFalse;
    core::vst3::IPlugView* v = record_->view;
    char label[64];
    std::snprintf(label, sizeof label, "IPlugView::onWheel (%.1f)", static_cast<double>(distance));
    return observed_call(label, [&] { return v->onWheel(distance); });
}

void PluginEditor::set_host(EditorFrameHost* host) {
    if (closed()) return;
    record_->host = host;
}

ResizeRequestLog PluginEditor::resize_requests() const {
    return record_ != nullptr ? record_->log : ResizeRequestLog{};
}

void PluginEditor::close() {
    if (record_ == nullptr || record_->closed) return;
    EditorRecord& r = *record_;
    r.closed = true;
    core::vst3::IPlugView* v = r.view;
    observed_call("IPlugView::setFrame (nullptr)", [&] { return v->setFrame(nullptr); });
    if (r.frame != nullptr) r.frame->editor = nullptr;
    r.frame.reset();
    if (core::vst3::IPlugViewContentScaleSupport* s = r.scale) {
        observed_call("IPlugViewContentScaleSupport::release", [&] {
            s->release();
            return core::vst3::kResultOk;
        });
        r.scale = nullptr;
    }
    observed_call("IPlugView::release", [&] {
        v->release();
        return core::vst3::kResultOk;
    });
    r.view = nullptr;
    r.host = nullptr;
}

}  // namespace quarnel::adapters::vst3
