// Every parameter change from the host costs the open editor 600 ms: a
// worker thread of the view posts one message per change to its window, and
// the window spends 600 ms on each. Each change alone is over the line the
// host's response check draws, so the stall is found whenever one change is
// still queued when the host asks, however few a busy machine's worker has
// posted by then.
#include <thread>

#include "tests/plugins/editor/editor_fault_base.h"

using namespace quarnel::testplugins;

namespace {
constexpr UINT kChange = WM_APP + 9;
std::atomic<int> g_pending{0};

class View final : public FaultView {
public:
    ~View() override {
        running_ = false;
        if (worker_.joinable()) worker_.join();
    }
    tresult attached(void* parent, FIDString type) override {
        const tresult r = FaultView::attached(parent, type);
        if (r == kResultOk) {
            running_ = true;
            HWND target = window_;
            worker_ = std::thread([this, target] {
                while (running_) {
                    // Every change waiting is posted at once: a worker a busy
                    // machine wakes late still leaves one message per change.
                    for (int n = g_pending.exchange(0); n > 0; --n) PostMessageW(target, kChange, 0, 0);
                    Sleep(5);
                }
            });
        }
        return r;
    }
    tresult removed() override {
        running_ = false;
        if (worker_.joinable()) worker_.join();
        return FaultView::removed();
    }
    void on_message(UINT message, WPARAM, LPARAM) override {
        if (message == kChange) Sleep(600);
    }

private:
    std::atomic<bool> running_{false};
    std::thread worker_;
};

class SlowParameterMessages final : public FaultEditorComponent {
public:
    IPlugView* make_view() override { return new View(); }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        ++g_pending;
        return FaultEditorComponent::setParamNormalized(id, value);
    }
};
Registrar entry(editor_fault_entry<SlowParameterMessages>(29, "SlowParameterMessages"));
}  // namespace
