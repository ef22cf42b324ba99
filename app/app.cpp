// App's frame: construction and destruction, start, the worker and the
// long-job gate, message delivery to the UI thread, the settings copy jobs
// take, and what the close button does.
#include "app/app.h"

#include <windows.h>

#include <system_error>

#include "app/message_loop.h"
#include "core/json/json.h"
#include "core/gui_messages/message_envelope.h"
#include "core/gui_messages/request.h"

namespace quarnel::app {
namespace {

constexpr std::string_view kInternalError = "中で誤りが起きました: ";
constexpr std::string_view kUnknownError = "中で誤りが起きました";
constexpr const char* kNoHost = "画面の部品がない";

}  // namespace

std::string message_payload(std::string_view text) {
    json::Json payload = json::Json::object();
    payload["message"] = std::string(text);
    return json::write_compact(payload);
}

App::App(AppPaths paths, std::unique_ptr<UiHost> host)
    : data_folder_(std::move(paths.data_folder)),
      startup_path_(std::move(paths.startup_path)),
      host_(std::move(host)),
      alive_(std::make_shared<std::atomic<bool>>(true)),
      dialogs_(system_file_dialogs()),
      shell_open_(system_shell_open()) {}

App::~App() {
    alive_->store(false);
    cancel_requested_.store(true);
    scan_cancel_.store(true);
    // Whatever still runs may take a while to stop: the window goes first so
    // the program looks closed at once.
    if (host_ && host_->native_window()) ShowWindow(host_->native_window(), SW_HIDE);
    if (long_job_thread_.joinable()) long_job_thread_.join();
    {
        std::lock_guard lock(queue_mutex_);
        stopping_ = true;
        queue_.clear();
    }
    queue_cv_.notify_all();
    if (worker_thread_.joinable()) worker_thread_.join();
    host_.reset();
}

bool App::start(std::string& error) {
    load_settings();
    worker_thread_ = std::thread([this] { worker_loop(); });
    if (!host_) {
        error = kNoHost;
        return false;
    }
    UiCallbacks callbacks;
    callbacks.request = [this](const std::string& text, std::string& refusal) {
        core::gui_messages::Request request;
        if (!core::gui_messages::parse_request(text, request, refusal)) return false;
        // A request's failure is a notice; it never leaves into the frame loop.
        try {
            handle(request);
        } catch (const std::exception& e) {
            notice(std::string(kInternalError) + e.what());
        } catch (...) {
            notice(kUnknownError);
        }
        return true;
    };
    auto alive = alive_;
    callbacks.drop = [this, alive](const std::string& path) {
        if (alive->load()) open_input(path);
    };
    callbacks.close = [this] { close(); };
    return host_->start(std::move(callbacks), error);
}

void App::worker_loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(queue_mutex_);
            queue_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job();
            job = nullptr;
        } catch (const std::exception& e) {
            notice(std::string(kInternalError) + e.what());
        } catch (...) {
            notice(kUnknownError);
        }
    }
}

void App::post_job(std::function<void()> job) {
    {
        std::lock_guard lock(queue_mutex_);
        if (stopping_) return;  // destroyed unrun, outside the lock
        queue_.push_back(std::move(job));
    }
    queue_cv_.notify_one();
}

bool App::run_long_job(std::function<void()> job, const std::function<void()>& on_claimed) {
    bool expected = false;
    if (!busy_.compare_exchange_strong(expected, true)) return false;
    try {
        if (on_claimed) on_claimed();
        if (long_job_thread_.joinable()) {
            if (long_job_thread_.get_id() == std::this_thread::get_id())
                throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
            long_job_thread_.join();
        }
        long_job_thread_ = std::thread([this, job = std::move(job)]() mutable { long_job_main(std::move(job)); });
    } catch (...) {
        // A gate left claimed would refuse every later long job.
        busy_.store(false);
        throw;
    }
    return true;
}

void App::long_job_main(std::function<void()> job) {
    try {
        job();
    } catch (const std::exception& e) {
        notice(std::string(kInternalError) + e.what());
    } catch (...) {
        notice(kUnknownError);
    }
    busy_.store(false);
}

void App::emit(std::string_view type, std::string_view payload) {
    std::string text = core::gui_messages::message_json(type, payload);
    // Messages wait in the outbox in their order, and one posted step at a
    // time delivers them: a post costs a round trip through the system's
    // queue, and one per message made a run's thousands of messages several
    // times slower than applying them.
    bool wake = false;
    {
        std::lock_guard lock(outbox_mutex_);
        outbox_.push_back(std::move(text));
        wake = !outbox_posted_;
        outbox_posted_ = true;
    }
    if (wake) post_outbox();
}

// Delivers what waits, and what arrives meanwhile, until the outbox is empty.
// Steps posted after a message (post_alive) therefore always run after it.
void App::post_outbox() {
    auto alive = alive_;
    post_to_ui_thread([this, alive] {
        if (!alive->load()) return;
        std::vector<std::string> texts;
        for (;;) {
            {
                std::lock_guard lock(outbox_mutex_);
                if (outbox_.empty()) {
                    outbox_posted_ = false;
                    return;
                }
                texts.clear();
                texts.swap(outbox_);
            }
            if (host_)
                for (const std::string& t : texts) host_->deliver(t);
        }
    });
}

void App::post_alive(std::function<void()> step) {
    auto alive = alive_;
    post_to_ui_thread([alive, step = std::move(step)] {
        if (alive->load()) step();
    });
}

core::UiSettings App::settings_snapshot() {
    std::lock_guard lock(settings_mutex_);
    return settings_;
}

void App::close() {
    if (running_.load()) {
        emit("close_requested", "{}");
        return;
    }
    stop_message_loop();
}

}  // namespace quarnel::app
