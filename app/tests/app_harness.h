#pragma once
// App with a recording host in place of the window: requests go in as texts
// through the host's callbacks, messages come out through deliver.
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/message_loop.h"
#include "app/tests/gui_test_support.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/gui_messages/request.h"

namespace quarnel::app::test {

class RecordingHost : public UiHost {
public:
    bool start(UiCallbacks callbacks, std::string&) override {
        callbacks_ = std::move(callbacks);
        return true;
    }
    void deliver(const std::string& message) override { messages.push_back(message); }
    HWND__* native_window() override { return window; }

    UiCallbacks callbacks_;
    std::vector<std::string> messages;
    HWND__* window = nullptr;
};

// Test file dialogs: answer with the queued paths, or cancel when none.
class ScriptedDialogs : public FileDialogs {
public:
    std::optional<std::string> open(PickKind kind, HWND__*, std::string&) override {
        opened.push_back(kind);
        return next();
    }
    std::optional<std::string> save(std::string_view title, std::string_view, std::string_view, std::string_view,
                                    std::string_view proposed, HWND__*, std::string&) override {
        saved.push_back(std::string(title) + "|" + std::string(proposed));
        return next();
    }
    std::optional<std::string> next() {
        if (answers.empty()) return std::nullopt;
        std::string a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<std::string> answers;
    std::vector<PickKind> opened;
    std::vector<std::string> saved;
};

struct Message {
    std::string type;
    json::Json payload;
};

class AppHarness {
public:
    explicit AppHarness(const std::string& name, std::string startup_path = {}) {
        data = test_tmp(name);
        platform::RemovalCounts counts;
        std::string error;
        platform::remove_directory_tree(data, counts, error);
        platform::create_directories(data, error);
        start_message_loop();
        auto h = std::make_unique<RecordingHost>();
        host = h.get();
        app = std::make_unique<App>(AppPaths{data, std::move(startup_path)}, std::move(h));
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        app->set_file_dialogs(std::move(d));
        app->set_shell_open([this](std::string_view verb, std::string_view target) {
            opened.push_back(std::string(verb) + " " + std::string(target));
            return std::intptr_t{42};
        });
    }

    bool start() {
        std::string error;
        return app->start(error);
    }

    // Sends one request text; the refusal text, or empty when accepted.
    std::string send(const std::string& text) {
        std::string error;
        return host->callbacks_.request(text, error) ? std::string() : error;
    }
    std::string request(std::string_view type, std::string_view payload = {}) {
        return send(core::gui_messages::request_json(type, ++id, payload));
    }

    std::vector<Message> messages() const {
        std::vector<Message> out;
        for (const auto& text : host->messages) {
            auto v = json::parse(text);
            out.push_back({v && v->is_object() ? (*v)["type"].get<std::string>() : "", v ? (*v)["payload"] : json::Json()});
        }
        return out;
    }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& m : messages()) out.push_back(m.type);
        return out;
    }
    std::size_t count(const std::string& type) const {
        std::size_t n = 0;
        for (const auto& t : types()) n += t == type;
        return n;
    }
    // Pumps until `n` messages of the type have arrived.
    bool wait_for(const std::string& type, std::size_t n = 1, int timeout_ms = 120000) {
        return pump_until([&] { return count(type) >= n; }, timeout_ms);
    }
    // The last message of the type.
    json::Json last(const std::string& type) const {
        json::Json found;
        for (const auto& m : messages())
            if (m.type == type) found = m.payload;
        return found;
    }
    void clear() { host->messages.clear(); }
    bool idle(int timeout_ms = 120000) {
        return pump_until([&] { return !app->busy(); }, timeout_ms);
    }

    std::string data;
    RecordingHost* host = nullptr;
    ScriptedDialogs* dialogs = nullptr;
    std::vector<std::string> opened;
    std::unique_ptr<App> app;
    std::uint64_t id = 0;
};

}  // namespace quarnel::app::test
