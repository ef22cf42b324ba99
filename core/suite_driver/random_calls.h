#pragma once
// Random call sequences of deep.random-calls. Supervisor and runner both
// build this code: the sequences never cross the pipe, each side regenerates
// them from the seed, the sequence number, the length and the caps, so a
// sequence number names the same calls on both sides. The supervisor also
// describes positions in words, writes the sequence files of stopped or
// faulty sequences and judges the stops.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/json/json.h"
#include "core/scan/scan_data.h"
#include "core/words/verdict.h"

namespace quarnel::core {

struct RandomCallParameters {
    std::vector<ParameterInfo> movable;
    std::optional<ParameterInfo> bypass;
    std::optional<ParameterInfo> program;
};

// The most program steps and movable parameters the sequences use; the
// supervisor sends no more, and the runner and the judge refuse more.
inline constexpr std::uint32_t kMaxRandomCallProgramSteps = 1024;
inline constexpr std::uint32_t kMaxRandomCallMovable = 4096;

struct RandomCallCaps {
    bool editor = false;
    bool bypass = false;
    std::uint32_t program_steps = 0;  // 0..kMaxRandomCallProgramSteps
    std::uint32_t movable = 0;        // 0..kMaxRandomCallMovable

    bool operator==(const RandomCallCaps&) const = default;
};

struct RandomCallPlan {
    std::uint64_t seed = 1;  // at most 2^53
    std::uint64_t sequences = 4;
    std::uint64_t length = 500;
    RandomCallCaps caps;
    std::string class_id;
};

enum class RandomCallStepKind : std::uint8_t {
    setup = 0,
    activate,
    deactivate,
    start_processing,
    stop_processing,
    process,
    flush,
    set_parameter,
    save_state,
    load_state,
    program,
    bypass,
    open_editor,
    close_editor,
};

struct RandomCallStepKindRow {
    RandomCallStepKind kind;
    std::string_view name;
    std::string_view label;
    std::uint32_t weight;
};

inline constexpr std::array<RandomCallStepKindRow, 14> random_call_step_kinds = {{
    {RandomCallStepKind::setup, "setup", "準備", 6},
    {RandomCallStepKind::activate, "activate", "有効化", 10},
    {RandomCallStepKind::deactivate, "deactivate", "無効化", 6},
    {RandomCallStepKind::start_processing, "start-processing", "処理の開始", 10},
    {RandomCallStepKind::stop_processing, "stop-processing", "処理の停止", 6},
    {RandomCallStepKind::process, "process", "処理", 30},
    {RandomCallStepKind::flush, "flush", "パラメーターの変化だけの処理", 6},
    {RandomCallStepKind::set_parameter, "set-parameter", "コントローラーの値の設定", 8},
    {RandomCallStepKind::save_state, "save-state", "状態の保存", 4},
    {RandomCallStepKind::load_state, "load-state", "状態の読み込み", 5},
    {RandomCallStepKind::program, "program", "プログラムの切り替え", 3},
    {RandomCallStepKind::bypass, "bypass", "バイパスの切・入", 3},
    {RandomCallStepKind::open_editor, "open-editor", "エディターを開く", 3},
    {RandomCallStepKind::close_editor, "close-editor", "エディターを閉じる", 4},
}};

// 0 pink noise, 1 silence, 2 sine.
enum class RandomCallSignal : std::uint8_t { pink_noise = 0, silence = 1, sine = 2 };

struct RandomParameterChange {
    std::uint32_t parameter = 0;  // index into the movable parameters
    std::uint32_t value = 0;      // thousandths, 0..1000
    std::uint32_t offset = 0;     // sample offset inside the step

    bool operator==(const RandomParameterChange&) const = default;
};

struct RandomCallStep {
    RandomCallStepKind kind = RandomCallStepKind::setup;
    std::uint32_t sample_rate = 0;
    std::uint32_t max_block = 0;
    bool double_precision = false;
    std::uint32_t blocks = 0;
    std::uint32_t block_samples = 0;
    RandomCallSignal signal = RandomCallSignal::pink_noise;
    std::vector<RandomParameterChange> changes;
    std::uint32_t parameter = 0;
    std::uint32_t value = 0;
    std::uint32_t program = 0;
    bool bypass_on = false;
};

RandomCallParameters select_random_call_parameters(const std::vector<ParameterInfo>& parameters,
                                                   const SkipParameters& skip);
RandomCallCaps make_random_call_caps(const RandomCallParameters& parameters, bool editor);
// The value of the run conditions' member "random_calls".
json::Json random_call_caps_value(const RandomCallCaps& caps);
// Exactly `steps` steps; a pure function of its arguments, so a shorter run
// gives the first steps of a longer one.
std::vector<RandomCallStep> generate_random_call_sequence(std::uint64_t seed, std::uint64_t sequence,
                                                          std::uint64_t steps, const RandomCallCaps& caps);
// "start" 0, "call-N" N (1..length), "cleanup" length + 1; anything else none.
std::optional<std::uint64_t> parse_random_call_position(std::string_view label, std::uint64_t length);
std::optional<RandomCallStepKind> find_random_call_step_kind(std::string_view name);
std::string_view random_call_step_label(RandomCallStepKind kind);
std::string_view random_call_step_name(RandomCallStepKind kind);
// "call-" followed by the step number.
std::string random_call_position_name(std::uint64_t step);

// Texts.
std::string describe_random_call_step(const RandomCallStep& step);
std::string describe_parameter_changes(const RandomCallStep& step);
std::string describe_random_call_caps(const RandomCallCaps& caps);
std::string describe_random_call_position(const RandomCallPlan& plan, std::uint64_t sequence, std::uint64_t position);

// Where a runner was last seen inside a sequence: its last progress step.
struct RandomCallStop {
    std::uint64_t sequence = 0;
    std::string label;
    std::string outcome;
    std::uint64_t session = 0;
};

std::string describe_random_call_stop(const RandomCallPlan& plan, const RandomCallStop& stop);
// Numbered texts of the step at `position` and up to `count` steps before it
// (for the cleanup position the last `count` steps), oldest first.
std::vector<std::string> recent_random_call_steps(const RandomCallPlan& plan, std::uint64_t sequence,
                                                  std::uint64_t position, std::uint64_t count);

// The judgement of the whole test when the runner stopped in some sequences.
TestJudgement judge_deep_random_calls_stop(const TestJudgement& stop, const TestJudgement& rest,
                                           const std::vector<RandomCallStop>& stops, std::uint64_t untried_from,
                                           const RandomCallPlan& plan);
std::string random_calls_sequence_file_name(std::string_view class_id, std::uint64_t sequence);
// CRLF lines; position 0 when the caller cannot read the label.
std::string write_random_call_sequence_file(const RandomCallPlan& plan, std::uint64_t sequence,
                                            std::uint64_t position, std::string_view what_happened);
std::string random_calls_repro_command(const RandomCallPlan& plan);

}  // namespace quarnel::core
