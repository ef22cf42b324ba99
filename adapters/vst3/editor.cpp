#include "adapters/vst3/editor.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "adapters/vst3/instance.h"

namespace quarnel::adapters::vst3 {

namespace {

api::ViewRect rect_of(EditorSize size) { return api::ViewRect{0, 0, size.width, size.height}; }
EditorSize size_of(const api::ViewRect& r) { return EditorSize{r.right - r.left, r.bottom - r.top}; }
constexpr std::size_t kSizeLogLength = 10;

}  // namespace

// A record destroyed without close must not leave its frame pointing at
// freed memory: the frame then refuses like the frame of a closed editor.
EditorRecord::~EditorRecord() {
    if (frame != nullptr) frame->editor = nullptr;
}

api::tresult EditorFrame::queryInterface(const api::TUID iid, void** obj) {
    if (obj == nullptr) return api::kInvalidArgument;
    if (api::same_uid(iid, api::IID_FUnknown) || same_uid(iid, api::IID_IPlugFrame)) {
        *obj = static_cast<IPlugFrame*>(this);
        return api::kResultOk;
    }
    *obj = nullptr;
    return api::kNoInterface;
}

api::tresult EditorFrame::resizeView(api::IPlugView* view, api::ViewRect* size) {
    EditorRecord* r = editor;
    if (r == nullptr || r->closed) return api::kResultFalse;
    ResizeRequestLog& log = r->log;
    ++log.requests;
    if (view == nullptr || view != r->view || size == nullptr) {
        ++log.refused;
        return api::kInvalidArgument;
    }
    const EditorSize wanted = size_of(*size);
    if (log.first_sizes.size() < kSizeLogLength) log.first_sizes.push_back(wanted);
    log.last_sizes.push_back(wanted);
    if (log.last_sizes.size() > kSizeLogLength) log.last_sizes.erase(log.last_sizes.begin());
    if (wanted.width < 1 || wanted.height < 1 || wanted.width > 8192 || wanted.height > 8192) {
        ++log.out_of_range;
        ++log.refused;
        return api::kResultFalse;
    }
    // The outer request counts as depth 1; deeper than the limit is refused.
    if (r->depth >= kMaxResizeDepth || r->host == nullptr || !r->host->request_resize(wanted)) {
        ++log.refused;
        return api::kResultFalse;
    }
    ++log.applied;
    const std::string saved = r->current_label;
    ++r->depth;
    CallObserver& o = *r->observer;
    const std::string label = "IPlugView::onSize（resizeView の中）" + r->suffix;
    o.call_begin(label);
    api::ViewRect copy = *size;
    api::IPlugView* v = r->view;
    auto nested = [&] { v->onSize(&copy); };
    if (run_guarded(nested)) o.note("IPlugView::onSize（resizeView の中）が C++ の例外を投げた");
    // The nested call may have closed the editor (its record lives on).
    --r->depth;
    o.call_begin(!saved.empty() ? saved : "IPlugFrame::resizeView（プラグインから）" + r->suffix);
    return api::kResultOk;
}

PluginEditor PluginInstance::create_editor(EditorFrameHost* host, StepFailure& failure) {
    failure = StepFailure{};
    count_thread();
    InstanceState& s = *state_;
    const char* step = "IEditController::createView (editor)";
    api::IEditController* controller = s.interfaces.controller;
    if (s.torn_down || controller == nullptr) {
        failure.step = step;
        failure.message = "コントローラーがない";
        return PluginEditor();
    }
    api::IPlugView* view = nullptr;
    observed_action(*s.observer, std::string(step) + s.label_suffix,
                    [&] { view = controller->createView(api::kEditorViewType); });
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
    const api::tresult r = editor.observed_call("IPlugView::setFrame", [&] { return view->setFrame(f); });
    if (r != api::kResultOk && r != api::kNotImplemented)
        s.observer->note("IPlugView::setFrame が失敗を返した（" + result_text(r) + "）");
    failure.ok = true;
    return editor;
}

bool PluginEditor::is_platform_type_supported() {
    if (closed()) return false;
    api::IPlugView* v = record_->view;
    return observed_call("IPlugView::isPlatformTypeSupported (HWND)",
                         [&] { return v->isPlatformTypeSupported(api::kPlatformTypeHWND); }) == api::kResultTrue;
}

api::tresult PluginEditor::attached(void* parent) {
    if (closed()) return api::kResultFalse;
    api::IPlugView* v = record_->view;
    return observed_call("IPlugView::attached", [&] { return v->attached(parent, api::kPlatformTypeHWND); });
}

api::tresult PluginEditor::removed() {
    if (closed()) return api::kResultFalse;
    api::IPlugView* v = record_->view;
    return observed_call("IPlugView::removed", [&] { return v->removed(); });
}

api::tresult PluginEditor::get_size(EditorSize& size) {
    size = EditorSize{};
    if (closed()) return api::kResultFalse;
    api::IPlugView* v = record_->view;
    api::ViewRect r{};
    const api::tresult result = observed_call("IPlugView::getSize", [&] { return v->getSize(&r); });
    if (result == api::kResultOk) size = size_of(r);
    return result;
}

api::tresult PluginEditor::on_size(EditorSize size) {
    if (closed()) return api::kResultFalse;
    api::IPlugView* v = record_->view;
    api::ViewRect r = rect_of(size);
    return observed_call("IPlugView::onSize", [&] { return v->onSize(&r); });
}

bool PluginEditor::can_resize() {
    if (closed()) return false;
    api::IPlugView* v = record_->view;
    return observed_call("IPlugView::canResize", [&] { return v->canResize(); }) == api::kResultTrue;
}

api::tresult PluginEditor::check_size_constraint(EditorSize& size) {
    if (closed()) return api::kResultFalse;
    api::IPlugView* v = record_->view;
    api::ViewRect r = rect_of(size);
    const api::tresult result =
        observed_call("IPlugView::checkSizeConstraint", [&] { return v->checkSizeConstraint(&r); });
    size = size_of(r);
    return result;
}

bool PluginEditor::supports_content_scale() {
    if (closed()) return false;
    EditorRecord& r = *record_;
    if (!r.scale_asked) {
        r.scale_asked = true;
        api::IPlugView* v = r.view;
        api::IPlugViewContentScaleSupport* support = nullptr;
        observed_call("IPlugView::queryInterface (IPlugViewContentScaleSupport)", [&] {
            api::IPlugViewContentScaleSupport* got = nullptr;
            const api::tresult q = v->queryInterface(api::IID_IPlugViewContentScaleSupport.data(),
                                                reinterpret_cast<void**>(&got));
            if (q == api::kResultOk) support = got;
            return q;
        });
        r.scale = support;
    }
    return r.scale != nullptr;
}

api::tresult PluginEditor::set_content_scale_factor(float factor) {
    if (closed()) return api::kResultFalse;
    if (!supports_content_scale()) return api::kResultFalse;
    if (closed()) return api::kResultFalse;
    api::IPlugViewContentScaleSupport* support = record_->scale;
    char label[96];
    std::snprintf(label, sizeof label, "IPlugViewContentScaleSupport::setContentScaleFactor (%.2f)",
                  static_cast<double>(factor));
    return observed_call(label, [&] { return support->setContentScaleFactor(factor); });
}

api::tresult PluginEditor::on_key_down(char16_t character, std::int16_t key_code, std::int16_t modifiers) {
    if (closed()) return api::kResultFalse;
    api::IPlugView* v = record_->view;
    char label[96];
    std::snprintf(label, sizeof label, "IPlugView::onKeyDown (文字 U+%04X、キー %d)",
                  static_cast<unsigned>(character), static_cast<int>(key_code));
    return observed_call(label, [&] { return v->onKeyDown(character, key_code, modifiers); });
}

api::tresult PluginEditor::on_key_up(char16_t character, std::int16_t key_code, std::int16_t modifiers) {
    if (closed()) return api::kResultFalse;
    api::IPlugView* v = record_->view;
    char label[96];
    std::snprintf(label, sizeof label, "IPlugView::onKeyUp (文字 U+%04X、キー %d)",
                  static_cast<unsigned>(character), static_cast<int>(key_code));
    return observed_call(label, [&] { return v->onKeyUp(character, key_code, modifiers); });
}

api::tresult PluginEditor::on_wheel(float distance) {
    if (closed()) return api::kResultFalse;
    api::IPlugView* v = record_->view;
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
    api::IPlugView* v = r.view;
    observed_call("IPlugView::setFrame (nullptr)", [&] { return v->setFrame(nullptr); });
    if (r.frame != nullptr) r.frame->editor = nullptr;
    r.frame.reset();
    if (api::IPlugViewContentScaleSupport* s = r.scale) {
        observed_call("IPlugViewContentScaleSupport::release", [&] {
            s->release();
            return api::kResultOk;
        });
        r.scale = nullptr;
    }
    observed_call("IPlugView::release", [&] {
        v->release();
        return api::kResultOk;
    });
    r.view = nullptr;
    r.host = nullptr;
}

}  // namespace quarnel::adapters::vst3
