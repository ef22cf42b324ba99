#pragma once
// A whole `quarnel-cli run` in process, for end-to-end tests anywhere in the
// tree: the real command line starts the real quarnel-runner-x64 on a real
// bundle. Link quarnel_cli_lib; the test needs RUNNER (Wine) and DEPENDS on
// quarnel-runner-x64 and the bundles it runs.
//
//   RunResult r = e2e::cli_run(data, {bundle, "--only", "safe.silence-in"});
//   EXPECT_EQ(r.code, 0) << r.err;
//   const json::Json* t = e2e::test_entry(r.doc, "safe.silence-in");
//
// Wine has no AppContainer, so runs go outside it with consent given by flag
// unless `contained` is true (that run ends with the sandbox error).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/run_command.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::e2e {

class RecordingConsole final : public cli::Console {
public:
    void write_stdout(std::string_view t) override { out += t; }
    void write_stderr(std::string_view t) override { err += t; }
    std::optional<std::string> read_line(std::size_t) override { return std::nullopt; }
    bool stdin_is_console() override { return false; }
    bool owned_alone() override { return false; }
    std::string out, err;
};

struct RunResult {
    int code = -1;          // the exit code the program would end with
    std::string out, err;   // what it wrote to standard output and error
    json::Json doc;         // run.json of the run folder this run made, when it made one
    std::string run_json;   // the same, byte for byte
};

inline std::string read_file(const std::string& path) {
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file) return {};
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    if (!bytes.empty() &&
        !file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())))
        return {};
    return bytes;
}

// An empty folder QUARNEL_TEST_TMP_DIR\e2e-run\NAME (emptied when it exists).
inline std::string fresh_folder(const std::string& name) {
    const std::string path = std::string(QUARNEL_TEST_TMP_DIR) + "\\e2e-run\\" + name;
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(path, counts, error);
    platform::create_directories(path, error);
    return path;
}

inline std::vector<std::string> run_folder_names(const std::string& data) {
    std::vector<std::string> names;
    if (auto listing = platform::list_directory(data + "\\runs"))
        for (const auto& entry : *listing) names.push_back(entry.name);
    return names;
}

inline std::size_t run_folders(const std::string& data) { return run_folder_names(data).size(); }

// `quarnel-cli run ARGS --data-dir DATA [--no-container --yes]`. Use a data
// folder of its own per test (fresh_folder) so that history and run folders
// are the test's alone. `doc` is the run.json of the folder this run made.
inline RunResult cli_run(const std::string& data, const std::vector<std::string>& args, bool contained = false) {
    std::vector<std::string> line = {"quarnel-cli", "run"};
    line.insert(line.end(), args.begin(), args.end());
    line.insert(line.end(), {"--data-dir", data});
    if (!contained) line.insert(line.end(), {"--no-container", "--yes"});
    const std::vector<std::string> before = run_folder_names(data);
    RecordingConsole console;
    RunResult r;
    r.code = cli::run_tests(line, console);
    r.out = console.out;
    r.err = console.err;
    for (const std::string& name : run_folder_names(data)) {
        if (std::find(before.begin(), before.end(), name) != before.end()) continue;
        r.run_json = read_file(data + "\\runs\\" + name + "\\run.json");
        if (auto d = json::parse(r.run_json)) r.doc = *d;
    }
    return r;
}

// Sets an environment variable of this process (and so of what it starts)
// for the life of the object.
struct EnvironmentVariable {
    std::wstring name;
    EnvironmentVariable(const char* n, const std::string& value) : name(platform::to_wide(n)) {
        SetEnvironmentVariableW(name.c_str(), platform::to_wide(value).c_str());
    }
    ~EnvironmentVariable() { SetEnvironmentVariableW(name.c_str(), nullptr); }
};

// A path of the Wine drive Z: as the outside tools see it.
inline std::string unix_path(std::string path) {
    if (path.size() > 2 && path[1] == ':') path = path.substr(2);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// A string member of a document's object, or "".
inline std::string string_member(const json::Json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>()
                                                                                  : std::string();
}

// The class id of a test plug-in of the fault family: 51A7F000… with the
// class number in the last eight hexadecimal digits.
inline std::string fault_class_id(unsigned number) {
    char text[33];
    std::snprintf(text, sizeof text, "51A7F0000000000000000000%08X", number);
    return text;
}

// The document's entry of one test (by its id), or null.
inline const json::Json* test_entry(const json::Json& doc, std::string_view id) {
    if (!doc.is_object() || !doc.contains("tests")) return nullptr;
    for (const json::Json& t : doc["tests"])
        if (t["test"] == id) return &t;
    return nullptr;
}

// `args` followed by "--only" and each test id.
inline std::vector<std::string> with_only(std::vector<std::string> args, const std::vector<const char*>& tests) {
    for (const char* t : tests) args.insert(args.end(), {"--only", t});
    return args;
}

// One test entry's verdict and code, and a piece of its message.
inline void expect_entry(const json::Json* t, std::string_view verdict, std::string_view code, std::string_view part) {
    ASSERT_TRUE(t);
    const auto text = [&](const char* key) {
        return t->contains(key) && (*t)[key].is_string() ? (*t)[key].get<std::string>() : std::string();
    };
    EXPECT_EQ(text("verdict"), verdict) << text("code") << " " << text("message");
    EXPECT_EQ(text("code"), code) << text("message");
    EXPECT_NE(text("message").find(part), std::string::npos) << text("message");
}

}  // namespace quarnel::e2e
