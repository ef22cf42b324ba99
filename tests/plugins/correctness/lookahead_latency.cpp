// A lookahead switch that raises the latency from 0 to 256 samples. The
// variants differ in how, if at all, they tell the host
// (IComponentHandler::restartComponent with kLatencyChanged):
//   LookaheadSilent        never;
//   LookaheadThread        from a thread of their own, 50 ms after the change;
//   LookaheadTimer         from a timer of the main thread, set when the
//                          controller's value changes;
//   LookaheadPosted        from a message posted to a window of the main thread;
//   LookaheadOutputParam   from the controller, when the host hands it the
//                          processor's read-only latency output parameter.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/plugins/correctness/fault_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::correctness;

namespace {

constexpr ParamID kLookaheadId = 7;
constexpr ParamID kLatencyOutId = 9;
constexpr uint32 kLookahead = 256;
constexpr UINT kNoticeMessage = WM_APP + 17;
constexpr UINT_PTR kNoticeTimer = 17;

enum class Notice { none, thread, timer, posted, output_param };

const wchar_t kWindowClass[] = L"QuarnelLookaheadNotice";

LRESULT CALLBACK notice_proc(HWND window, UINT message, WPARAM w, LPARAM l);

// The class belongs to this module, so a module loaded again never meets a
// class whose window procedure lies in an unloaded copy.
HINSTANCE this_module() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&notice_proc), &module);
    return module;
}

class Lookahead : public Effect {
public:
    explicit Lookahead(Notice notice) : notice_(notice) {
        params.push_back(make_parameter(kLookaheadId, "Lookahead", 0.0, ParameterFlags::kCanAutomate, 1));
        if (notice_ == Notice::output_param)
            params.push_back(make_parameter(kLatencyOutId, "Latency", 0.0, ParameterFlags::kIsReadOnly));
    }
    ~Lookahead() override {
        if (notifier_.joinable()) notifier_.join();
    }

    tresult initialize(FUnknown* context) override {
        if (notice_ == Notice::timer || notice_ == Notice::posted) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = notice_proc;
            wc.hInstance = this_module();
            wc.lpszClassName = kWindowClass;
            RegisterClassExW(&wc);  // a second registration fails harmlessly
            window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
            if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
        return Effect::initialize(context);
    }
    tresult terminate() override {
        if (window_ != nullptr) {
            DestroyWindow(window_);
            UnregisterClassW(kWindowClass, this_module());  // fails while another instance has a window
        }
        window_ = nullptr;
        return Effect::terminate();
    }

    uint32 getLatencySamples() override { return on_.load() ? kLookahead : 0; }

    tresult setParamNormalized(ParamID id, ParamValue value) override {
        const tresult r = Effect::setParamNormalized(id, value);
        if (id == kLookaheadId && r == kResultOk) {
            const bool on = value >= 0.5;
            if (on != controller_on_ && window_ != nullptr) {
                if (notice_ == Notice::timer) SetTimer(window_, kNoticeTimer, 30, nullptr);
                if (notice_ == Notice::posted) PostMessageW(window_, kNoticeMessage, 0, 0);
            }
            controller_on_ = on;
        }
        if (id == kLatencyOutId && notice_ == Notice::output_param && r == kResultOk) {
            if (value != seen_latency_) notify();
            seen_latency_ = value;
        }
        return r;
    }

    tresult process(ProcessData& data) override {
        double v = 0;
        if (last_point(data, kLookaheadId, v) && (v >= 0.5) != on_.load()) {
            on_ = v >= 0.5;
            if (notice_ == Notice::thread) {
                if (notifier_.joinable()) notifier_.join();
                notifier_ = std::thread([this] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    notify();
                });
            }
        }
        if (notice_ == Notice::output_param)
            emit_output_parameter(data, kLatencyOutId, on_.load() ? kLookahead / 1024.0 : 0.0);
        copy_through(data);
        return kResultOk;
    }

    void notify() {
        if (handler != nullptr) handler->restartComponent(RestartFlags::kLatencyChanged);
    }

private:
    Notice notice_;
    std::atomic<bool> on_{false};
    bool controller_on_ = false;
    double seen_latency_ = 0.0;
    std::thread notifier_;
    HWND window_ = nullptr;
};

LRESULT CALLBACK notice_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<Lookahead*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_TIMER && w == kNoticeTimer) {
        KillTimer(window, kNoticeTimer);
        self->notify();
        return 0;
    }
    if (self != nullptr && message == kNoticeMessage) {
        self->notify();
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

template <Notice N>
class Variant : public Lookahead {
public:
    Variant() : Lookahead(N) {}
};

Registrar silent(effect_entry(307, "LookaheadSilent", [] { return make_object<Variant<Notice::none>>(); }));
Registrar thread(effect_entry(308, "LookaheadThread", [] { return make_object<Variant<Notice::thread>>(); }));
Registrar timer(effect_entry(309, "LookaheadTimer", [] { return make_object<Variant<Notice::timer>>(); }));
Registrar posted(effect_entry(310, "LookaheadPosted", [] { return make_object<Variant<Notice::posted>>(); }));
Registrar output(effect_entry(311, "LookaheadOutputParam", [] { return make_object<Variant<Notice::output_param>>(); }));
}  // namespace
