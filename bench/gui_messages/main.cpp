// The messages of a 3,500-test run ("run_plan" and 7,000 "run_test") from
// App's emit on a job thread to the screen model on the UI thread, through
// App's own delivery to a host that applies them as the window's does,
// beside core/json parsing the same message texts in the same run (target:
// at most 3 times as long).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/message_loop.h"
#include "core/catalogue/catalogue.h"
#include "core/json/json.h"
#include "core/run/run_records.h"
#include "core/gui_messages/message_envelope.h"
#include "core/gui_messages/run_event_payloads.h"
#include "ui/model.h"

using namespace quarnel;

namespace {

constexpr std::size_t kTests = 3500;

struct Message {
    std::string type, payload;
};

// The payloads the run's events give: the plan, then each test started and
// finished, as run_plugin_tests reports them.
std::vector<Message> run_messages() {
    core::PluginRunReport report;
    const auto& catalogue = core::test_catalogue();
    report.tests.resize(kTests);
    for (std::size_t i = 0; i < kTests; ++i) {
        core::TestResult& t = report.tests[i];
        t.definition = &catalogue[i % catalogue.size()];
        t.class_id = "0123456789ABCDEF0123456789ABCDEF";
        t.class_name = "QuarnelGain " + std::to_string(i / catalogue.size());
    }
    core::RunEstimate estimate;
    estimate.tests = estimate.runnable = kTests;
    std::vector<Message> out;
    core::RunEvent plan;
    plan.type = core::RunEventType::plan_ready;
    plan.report = &report;
    plan.estimate = &estimate;
    Message m;
    m.payload = core::gui_messages::run_event_json(plan, m.type);
    out.push_back(m);
    for (std::size_t i = 0; i < kTests; ++i) {
        core::RunEvent e;
        e.type = core::RunEventType::test_started;
        e.report = &report;
        e.test = i;
        e.session = 1 + static_cast<std::uint32_t>(i / 100);
        m.payload = core::gui_messages::run_event_json(e, m.type);
        out.push_back(m);
        report.tests[i].verdict = i % 7 ? core::Verdict::pass : core::Verdict::fail;
        report.tests[i].message = "測定値はしきい値の内側にある";
        report.tests[i].duration_ms = 40 + i % 300;
        e.type = core::RunEventType::test_finished;
        m.payload = core::gui_messages::run_event_json(e, m.type);
        out.push_back(m);
    }
    return out;
}

// The window host's part of delivery: each message text applied to the
// model; the loop ends once the last one is in.
class ModelHost : public app::UiHost {
public:
    explicit ModelHost(std::size_t expected) : expected_(expected) {}
    bool start(app::UiCallbacks, std::string&) override { return true; }
    void deliver(const std::string& message) override {
        ui::apply_message(model, message);
        texts.push_back(message);
        if (++delivered_ == expected_) PostQuitMessage(0);
    }
    HWND__* native_window() override { return nullptr; }

    ui::Model model;
    std::vector<std::string> texts;

private:
    std::size_t expected_;
    std::size_t delivered_ = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One pass from emit to the applied model; the texts the host received.
double emit_to_model(const std::vector<Message>& messages, std::vector<std::string>& texts) {
    auto owned = std::make_unique<ModelHost>(messages.size() + 1);
    ModelHost& host = *owned;
    app::App app({"C:\\quarnel-bench-unused", {}}, std::move(owned));
    // The model already shows the running run, as after "run_started".
    app.emit("run_started", R"({"message":"C:\\p\\QuarnelGain.vst3"})");
    MSG msg;
    while (host.texts.empty() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    host.texts.clear();

    const auto start = std::chrono::steady_clock::now();
    std::thread job([&] {
        for (const Message& m : messages) app.emit(m.type, m.payload);
    });
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    const double seconds = seconds_since(start);
    job.join();
    if (host.texts.size() != messages.size() || !host.model.run || host.model.run->tests.size() != kTests) return -1;
    texts = std::move(host.texts);
    return seconds;
}

}  // namespace

// Each figure is the best of three passes: the machine is shared.
int main() {
    if (!app::start_message_loop()) return 2;
    const std::vector<Message> messages = run_messages();
    std::vector<std::string> texts;
    double to_model = 1e9, parsing = 1e9;
    for (int pass = 0; pass < 3; ++pass) {
        const double s = emit_to_model(messages, texts);
        if (s < 0) return 1;
        to_model = std::min(to_model, s);
        const auto parse_start = std::chrono::steady_clock::now();
        std::size_t parsed = 0;
        for (const std::string& text : texts) parsed += json::parse(text).has_value();
        parsing = std::min(parsing, seconds_since(parse_start));
        if (parsed != texts.size()) return 1;
    }

    // Where the time goes: the envelope on the job thread and applying on the
    // UI thread, each alone on this thread.
    double wrapping = 1e9, applying = 1e9;
    for (int pass = 0; pass < 3; ++pass) {
        auto start = std::chrono::steady_clock::now();
        std::size_t length = 0;
        for (const Message& m : messages) length += core::gui_messages::message_json(m.type, m.payload).size();
        wrapping = std::min(wrapping, seconds_since(start));
        ui::Model model;
        ui::apply_message(model, R"({"type":"run_started","payload":{"message":"C:\\p\\QuarnelGain.vst3"}})");
        start = std::chrono::steady_clock::now();
        for (const std::string& text : texts) ui::apply_message(model, text);
        applying = std::min(applying, seconds_since(start));
        if (length == 0) return 1;
    }

    std::size_t bytes = 0;
    for (const std::string& text : texts) bytes += text.size();
    std::printf("%zu messages, %.1f MB of message text\n", texts.size(), bytes / 1e6);
    std::printf("emit to applied model: %.1f ms\n", to_model * 1000);
    std::printf("  of which, alone: envelope %.1f ms, applying to the model %.1f ms\n", wrapping * 1000,
                applying * 1000);
    std::printf("parsing the same texts: %.1f ms (reference)\n", parsing * 1000);
    const double ratio = parsing > 0 ? to_model / parsing : 0;
    std::printf("model / parsing: %.2f (target at most 3): %s\n", ratio, ratio <= 3 ? "met" : "NOT met");
    return 0;
}
