#include "runner/adapters/vst3/editor.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "runner/adapters/vst3/instance.h"

namespace quarnel::adapters::vst3 {

using namespace api;

namespace {

ViewRect rect_of(EditorSize size) { return ViewRect{0, 0, size.width, size.height}; }
EditorSize size_of(const ViewRect& r) { return EditorSize{r.right - r.left, r.bottom - r.top}; }
constexpr std::size_t kSizeLogLength = 10;

}  // namespace

// A record destroyed without close must not leave its frame pointing at
// freed memory: the frame then refuses like the frame of a closed editor.
EditorRecord::~EditorRecord() {
    if (frame != nullptr) frame->editor = nullptr;
}

tresult EditorFrame::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (same_uid(iid, IID_FUnknown) || same_uid(iid, IID_IPlugFrame)) {
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult EditorFrame::resizeView(IPlugView* view, ViewRect* size) {
    EditorRecord* r = editor;
    if (r == nullptr || r->closed) return kResultFalse;
    ResizeRequestLog& log = r->log;
    ++log.requests;
    if (view == nullptr || view != r->view || size == nullptr) {
        ++log.refused;
        return kInvalidArgument;
    }
    const EditorSize wanted = size_of(*size);
    if (log.first_sizes.size() < kSizeLogLength) log.first_sizes.push_back(wanted);
    log.last_sizes.push_back(wanted);
    if (log.last_sizes.size() > kSizeLogLength) log.last_sizes.erase(log.last_sizes.begin());
    if (wanted.width < 1 || wanted.height < 1 || wanted.width > 8192 || wanted.height > 8192) {
        ++log.out_of_range;
        ++log.refused;
        return kResultFalse;
    }
    // The outer request counts as depth 1; deeper than the limit is refused.
    if (r->depth >= kMaxResizeDepth || r->host == nullptr || !r->host->request_resize(wanted)) {
        ++log.refused;
        return kResultFalse;
    }
    ++log.applied;
    const std::string saved = r->current_label;
    ++r->depth;
    CallObserver& o = *r->observer;
    const std::string label = "IPlugView::onSize（resizeView の中）" + r->suffix;
    o.call_begin(label);
    ViewRect copy = *size;
    IPlugView* v = r->view;
    auto nested = [&] { v->onSize(&copy); };
    if (run_guarded(nested)) o.note("IPlugView::onSize（resizeView の中）が C++ の例外を投げた");
    // The nested call may have closed the editor (its record lives on).
    --r->depth;
    o.call_begin(!saved.empty() ? saved : "IPlugFrame::resizeView（プラグインから）" + r->suffix);
    return kResultOk;
}

PluginEditor PluginInstance::create_editor(EditorFrameHost* host, StepFailure& failure) {
    failure = StepFailure{};
    count_thread();
    InstanceState& s = *state_;
    const char* step = "IEditController::createView (editor)";
    IEditController* controller = s.interfaces.controller;
    if (s.torn_down || controller == nullptr) {
        failure.step = step;
        failure.message = "コントローラーがない";
        return PluginEditor();
    }
    IPlugView* view = nullptr;
    observed_action(*s.observer, std::string(step) + s.label_suffix,
                    [&] { view = controller->createView(kEditorViewType); });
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
    const tresult r = editor.observed_call("IPlugView::setFrame", [&] { return view->setFrame(f); });
    if (r != kResultOk && r != kNotImplemented)
        s.observer->note("IPlugView::setFrame が失敗を返した（" + result_text(r) + "）");
    failure.ok = true;
    return editor;
}

bool PluginEditor::is_platform_type_supported() {
    if (closed()) return false;
    IPlugView* v = record_->view;
    return observed_call("IPlugView::isPlatformTypeSupported (HWND)",
                         [&] { return v->isPlatformTypeSupported(kPlatformTypeHWND); }) == kResultTrue;
}

tresult PluginEditor::attached(void* parent) {
    if (closed()) return kResultFalse;
    IPlugView* v = record_->view;
    return observed_call("IPlugView::attached", [&] { return v->attached(parent, kPlatformTypeHWND); });
}

tresult PluginEditor::removed() {
    if (closed()) return kResultFalse;
    IPlugView* v = record_->view;
    return observed_call("IPlugView::removed", [&] { return v->removed(); });
}

tresult PluginEditor::get_size(EditorSize& size) {
    size = EditorSize{};
    if (closed()) return kResultFalse;
    IPlugView* v = record_->view;
    ViewRect r{};
    const tresult result = observed_call("IPlugView::getSize", [&] { return v->getSize(&r); });
    if (result == kResultOk) size = size_of(r);
    return result;
}

tresult PluginEditor::on_size(EditorSize size) {
    if (closed()) return kResultFalse;
    IPlugView* v = record_->view;
    ViewRect r = rect_of(size);
    return observed_call("IPlugView::onSize", [&] { return v->onSize(&r); });
}

bool PluginEditor::can_resize() {
    if (closed()) return false;
    IPlugView* v = record_->view;
    return observed_call("IPlugView::canResize", [&] { return v->canResize(); }) == kResultTrue;
}

tresult PluginEditor::check_size_constraint(EditorSize& size) {
    if (closed()) return kResultFalse;
    IPlugView* v = record_->view;
    ViewRect r = rect_of(size);
    const tresult result =
        observed_call("IPlugView::checkSizeConstraint", [&] { return v->checkSizeConstraint(&r); });
    size = size_of(r);
    return result;
}

bool PluginEditor::supports_content_scale() {
    if (closed()) return false;
    EditorRecord& r = *record_;
    if (!r.scale_asked) {
        r.scale_asked = true;
        IPlugView* v = r.view;
        IPlugViewContentScaleSupport* support = nullptr;
        observed_call("IPlugView::queryInterface (IPlugViewContentScaleSupport)", [&] {
            IPlugViewContentScaleSupport* got = nullptr;
            const tresult q = v->queryInterface(IID_IPlugViewContentScaleSupport.data(),
                                                reinterpret_cast<void**>(&got));
            if (q == kResultOk) support = got;
            return q;
        });
        r.scale = support;
    }
    return r.scale != nullptr;
}

tresult PluginEditor::set_content_scale_factor(float factor) {
    if (closed()) return kResultFalse;
    if (!supports_content_scale()) return kResultFalse;
    if (closed()) return kResultFalse;
    IPlugViewContentScaleSupport* support = record_->scale;
    char label[96];
    std::snprintf(label, sizeof label, "IPlugViewContentScaleSupport::setContentScaleFactor (%.2f)",
                  static_cast<double>(factor));
    return observed_call(label, [&] { return support->setContentScaleFactor(factor); });
}

tresult PluginEditor::on_key_down(char16_t character, std::int16_t key_code, std::int16_t modifiers) {
    if (closed()) return kResultFalse;
    IPlugView* v = record_->view;
    char label[96];
    std::snprintf(label, sizeof label, "IPlugView::onKeyDown (文字 U+%04X、キー %d)",
                  static_cast<unsigned>(character), static_cast<int>(key_code));
    return observed_call(label, [&] { return v->onKeyDown(character, key_code, modifiers); });
}

tresult PluginEditor::on_key_up(char16_t character, std::int16_t key_code, std::int16_t modifiers) {
    if (closed()) return kResultFalse;
    IPlugView* v = record_->view;
    char label[96];
    std::snprintf(label, sizeof label, "IPlugView::onKeyUp (文字 U+%04X、キー %d)",
                  static_cast<unsigned>(character), static_cast<int>(key_code));
    return observed_call(label, [&] { return v->onKeyUp(character, key_code, modifiers); });
}

tresult PluginEditor::on_wheel(float distance) {
    if (closed()) return kResultFalse;
    IPlugView* v = record_->view;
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
    IPlugView* v = r.view;
    observed_call("IPlugView::setFrame (nullptr)", [&] { return v->setFrame(nullptr); });
    if (r.frame != nullptr) r.frame->editor = nullptr;
    r.frame.reset();
    if (IPlugViewContentScaleSupport* s = r.scale) {
        observed_call("IPlugViewContentScaleSupport::release", [&] {
            s->release();
            return kResultOk;
        });
        r.scale = nullptr;
    }
    observed_call("IPlugView::release", [&] {
        v->release();
        return kResultOk;
    });
    r.view = nullptr;
    r.host = nullptr;
}

}  // namespace quarnel::adapters::vst3
