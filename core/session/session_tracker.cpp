#include "core/session/session_tracker.h"

#include <algorithm>
#include <cstdio>

#include "core/attribution/attribution.h"

namespace quarnel::core {
namespace {

// The runner's clock moves in ticks of about 16 ms: a call that lasted
// between two heartbeats may read up to that much less growth than their gap.
constexpr std::uint64_t kHeartbeatSlackMs = 50;

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace

std::string format_megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

SessionTracker::SessionTracker(const WatchLimits& l, std::uint64_t now)
    : limits(l), started_at(now), last_heartbeat_at(now), window_started_at(now) {}

void SessionTracker::stop(SessionOutcome o, std::string_view c, std::string_view m) {
    if (stopped) return;
    close_seen_call();
    stopped = true;
    outcome = o;
    code.assign(c);
    message.assign(m);
    if (o == SessionOutcome::completed) call.clear();
    else if (call.empty() && !call_from_record) call = current_call;
}

void SessionTracker::stop_with(SessionOutcome o, std::string_view c, std::string_view m, std::uint64_t lim,
                               std::uint64_t obs) {
    if (stopped) return;
    stop(o, c, m);
    limit = lim;
    observed = obs;
}

void SessionTracker::on_line(std::string_view line, std::uint64_t now) {
    if (stopped) return;
    if (now - window_started_at >= 1000) {
        window_started_at = now;
        window_lines = 0;
    }
    if (++window_lines > limits.max_lines_per_second) {
        stop(SessionOutcome::runner_error, "message_flood",
             "実行役が 1 秒に " + std::to_string(limits.max_lines_per_second) + " 行を超えて送ってきた");
        return;
    }
    protocol::RunnerMessage m;
    protocol::ProtocolError e;
    if (!protocol::read_runner_message(line, m, e)) {
        stop(SessionOutcome::runner_error, e.code, "実行役から、決まりに合わない行が届いた: " + e.message);
        return;
    }
    on_message(m, now);
}

void SessionTracker::on_bytes(std::uint64_t now) {
    if (stopped || state == TrackerState::before_hello) return;
    last_heartbeat_at = std::max(last_heartbeat_at, now);
}

void SessionTracker::on_message(const protocol::RunnerMessage& m, std::uint64_t now) {
    using T = protocol::RunnerMessage::Type;
    if (stopped) return;
    if (m.type != T::hello && state == TrackerState::before_hello) {
        stop(SessionOutcome::runner_error, "message_before_hello", "hello より前に、ほかのメッセージが届いた");
        return;
    }
    // Every message of a runner that has said hello shows it alive.
    if (m.type != T::hello) last_heartbeat_at = std::max(last_heartbeat_at, now);
    switch (m.type) {
    case T::hello: on_hello(m, now); return;
    case T::heartbeat: on_heartbeat(m, now); return;
    case T::result: on_result(m, now); return;
    case T::log: keep_text_entry(logs, TextEntry{m.level, m.message}); return;
    case T::error: keep_text_entry(runner_errors, TextEntry{m.code, m.message}); return;
    case T::data:
        if (m.kind == "test_step") last_progress_at = now;
        if (data.size() < kMaxDataEntries && data_bytes + m.payload.size() <= kMaxDataBytes) {
            data_bytes += m.payload.size();
            data.push_back(DataEntry{m.kind, m.payload});
        } else {
            stop(SessionOutcome::runner_error, "too_much_data", "実行役が送ってきたデータが多すぎる");
        }
        return;
    case T::progress:
        // The runner's own count of its work (a scan's classes) is a sign of
        // work, as a test's step is.
        last_progress_at = now;
        return;
    default: return;
    }
}

void SessionTracker::on_hello(const protocol::RunnerMessage& m, std::uint64_t now) {
    if (state != TrackerState::before_hello) {
        stop(SessionOutcome::runner_error, "unexpected_hello", "hello が 2 回届いた");
        return;
    }
    runner_version = m.runner_version;
    if (m.protocol != protocol::kProtocolVersion) {
        stop(SessionOutcome::runner_error, "protocol_mismatch",
             "やりとりの版が合わない（実行役 " + std::to_string(m.protocol) + "、監視役 " +
                 std::to_string(protocol::kProtocolVersion) + "）");
        return;
    }
    if (m.arch != "x64") {
        stop(SessionOutcome::runner_error, "arch_mismatch", "実行役のアーキテクチャが x64 ではない（" + m.arch + "）");
        return;
    }
    state = TrackerState::working;
    last_heartbeat_at = now;
}

void SessionTracker::on_heartbeat(const protocol::RunnerMessage& m, std::uint64_t now) {
    if (heartbeat_seen && m.seq <= last_seq) {
        stop(SessionOutcome::runner_error, "bad_sequence", "合図の通し番号が増えていない");
        return;
    }
    if (m.unit != 0 && m.unit != unit && m.unit <= last_unit) {
        stop(SessionOutcome::runner_error, "bad_sequence", "作業の単位の番号が戻った");
        return;
    }
    if (m.unit != unit) {
        if (unit != 0 && m.unit == 0) unit_ended_at = now;
        unit = m.unit;
        if (unit != 0) {
            last_unit = unit;
            unit_started_at = now;
        }
    }
    const std::string call_now = m.call.value_or(std::string());
    const bool has_call = m.call.has_value();
    // A call that ended, began, or was replaced by another: the plug-in
    // returned from something since the last heartbeat. A call of the same
    // name that grew by less than the time between two heartbeats in a row
    // is another call of that name (a loop of short calls, each sampled as it
    // runs).
    const bool next_in_row = heartbeat_seen && m.seq == last_seq + 1;
    const bool grew_too_little =
        next_in_row && m.call_ms + kHeartbeatSlackMs < current_call_ms + protocol::kHeartbeatIntervalMs;
    const bool other_call = has_call != call_seen || call_now != current_call ||
                            (has_call && (m.call_ms < current_call_ms || grew_too_little));
    if (other_call) {
        last_progress_at = now;
        close_seen_call();
    }
    call_continues = has_call;
    call_seen = has_call;
    current_call_ms = m.call_ms;
    current_call = call_now;
    heartbeat_seen = true;
    last_seq = m.seq;
    ++heartbeats;
    last_heartbeat_at = now;
}

void SessionTracker::close_seen_call() {
    if (call_continues && call_seen) count_slow_call(slow_calls, current_call, current_call_ms);
    call_continues = false;
}

void SessionTracker::on_result(const protocol::RunnerMessage& m, std::uint64_t now) {
    if (!awaited_command.empty() && m.command != awaited_command) {
        stop(SessionOutcome::runner_error, "unexpected_result",
             "待っていた指示（" + awaited_command + "）とは違う結果（" + m.command + "）が届いた");
        return;
    }
    if (state != TrackerState::working) {
        stop(SessionOutcome::runner_error, "unexpected_result", "指示を出していないのに、結果が届いた");
        return;
    }
    keep_result_entry(ResultEntry{m.command, m.ok, m.message, m.data, now > command_sent_at ? now - command_sent_at : 0});
    awaiting_result = false;
    awaited_command.clear();
    state = TrackerState::idle;
}

void SessionTracker::command_sent(std::string_view command, std::uint32_t limit_ms, std::uint64_t now) {
    if (stopped || state == TrackerState::before_hello || state == TrackerState::shutdown_sent) return;
    state = TrackerState::working;
    command_ever_sent = true;
    awaited_command.assign(command);
    limits.step_limit_ms = limit_ms;
    command_sent_at = now;
    last_progress_at = now;
    awaiting_result = true;
    // The slow calls are the step's: each command starts them afresh.
    close_seen_call();
    slow_calls = SlowCalls{};
    if (unit != 0) unit_started_at = now;
}

void SessionTracker::shutdown_sent(std::uint64_t now) {
    if (stopped || state != TrackerState::idle) return;
    state = TrackerState::shutdown_sent;
    shutdown_sent_at = now;
}

void SessionTracker::on_runner_exit(std::uint32_t code_value, std::uint64_t) {
    exit_seen = true;
    exit_code = code_value;
    if (stopped) return;
    if (state == TrackerState::shutdown_sent && code_value == 0) {
        stop(SessionOutcome::completed, "ok", "正しく終わった");
        return;
    }
    // Before any command the plug-in was never called, and without a crash
    // record nothing in the runner said it failed: the runner was ended from
    // outside (a killed process reports code 0 on some platforms), or the
    // program in its place is not our runner. That is the installation's or
    // the machine's stop, never the plug-in's crash.
    if (!command_ever_sent) {
        if (code_value >= 0xC0000000u) exception_code = code_value;
        const std::string code_text =
            code_value >= 0xC0000000u ? "例外のコード " + hex32(code_value) : std::to_string(code_value);
        stop(SessionOutcome::runner_error, "ended_before_plugin",
             std::string(state == TrackerState::before_hello ? "実行役が、やりとりを始める前に終わった"
                                                             : "実行役が、プラグインを呼ぶ前に終わった") +
                 "（終了コード " + code_text + "。落ちたときの記録はない）。外から終わらせられたか、実行役のファイルが"
                 "別のプログラムか壊れたものに入れ替わっている。" +
                 before_plugin_text(PluginStage::not_called));
        return;
    }
    std::string text;
    if (code_value >= 0xC0000000u) {
        exception_code = code_value;
        text = "実行役が落ちた（知らせなし。終了コードは例外のコード " + hex32(code_value) + "）";
    } else {
        text = "実行役が、終わる指示を受ける前に勝手に終わった（終了コード " + std::to_string(code_value) + "）";
    }
    stop(SessionOutcome::crashed, "exit_without_notice", text);
}

void SessionTracker::tick(std::uint64_t now) {
    if (stopped) return;
    std::uint64_t elapsed = now - started_at;
    if (elapsed > limits.run_limit_ms) {
        stop_with(SessionOutcome::guard, "run_time",
                  "歯止め: 1 回の実行の時間が上限（" + std::to_string(limits.run_limit_ms / 1000) + " 秒）を超えた",
                  limits.run_limit_ms, elapsed);
        return;
    }
    if (state == TrackerState::before_hello && elapsed > limits.hello_wait_ms) {
        // The plug-in is loaded only after hello: a runner that never says it
        // is not ours, or the machine did not let it start in time.
        stop_with(SessionOutcome::runner_error, "no_hello",
                  "実行役が、起動してから " + std::to_string(limits.hello_wait_ms / 1000) +
                      " 秒たっても、やりとりを始めない（実行役のファイルが別のプログラムに入れ替わっているか、PC が"
                      "混んでいて起動が間に合わない。" +
                      before_plugin_text(PluginStage::not_loaded) + "）",
                  limits.hello_wait_ms, elapsed);
        return;
    }
    if (state == TrackerState::shutdown_sent && now - shutdown_sent_at > limits.shutdown_grace_ms) {
        // A runner that will not end after "shutdown" is hanging in the
        // plug-in's clean-up; that is not a clean completion.
        stop_with(SessionOutcome::hung, "shutdown_timeout",
                  "結果は受け取ったが、終わる指示のあと実行役が終わらなかったので止めた", limits.shutdown_grace_ms,
                  now - shutdown_sent_at);
        return;
    }
    if ((state == TrackerState::working || state == TrackerState::idle) &&
        now - last_heartbeat_at > limits.heartbeat_timeout_ms) {
        stop_with(SessionOutcome::hung, "heartbeat_timeout",
                  "固まった: 生存の合図が " + std::to_string(limits.heartbeat_timeout_ms) + " ミリ秒途切れた",
                  limits.heartbeat_timeout_ms, now - last_heartbeat_at);
        return;
    }
    if (state != TrackerState::working) return;
    // The step limit holds inside a unit of work, and also while a result is
    // awaited with no unit current: before the first unit from the command,
    // between units from the end of the last one (a scan's limit is one
    // class's, and the record of a class is sent after its unit).
    std::uint64_t since = 0;
    bool over = false;
    const std::uint64_t idle_from = std::max(command_sent_at, unit_ended_at);
    if (unit != 0 && now - unit_started_at > limits.step_limit_ms) {
        since = now - unit_started_at;
        over = true;
    } else if (unit == 0 && awaiting_result && now - idle_from > limits.step_limit_ms) {
        since = now - idle_from;
        over = true;
    }
    // Work that went on until the limit (calls kept returning, steps kept
    // coming) ran out of the test's time; only a stall is a hang.
    const std::uint64_t stall_window =
        std::max<std::uint64_t>(1000, std::min<std::uint64_t>(limits.step_limit_ms / 2, limits.heartbeat_timeout_ms));
    if (over && now - last_progress_at <= stall_window) {
        stop_with(SessionOutcome::guard, "test_time",
                  "テストの時間が上限（" + std::to_string(limits.step_limit_ms) +
                      " ミリ秒）に達したので、終わる前に止めた。プラグインは動き続けていた（呼び出しは戻っていて、固まってはいない）",
                  limits.step_limit_ms, since);
        return;
    }
    if (over) {
        stop_with(SessionOutcome::hung, "call_limit",
                  "固まった: 作業が上限（" + std::to_string(limits.step_limit_ms) +
                      " ミリ秒）を超えた。呼んでいたもの: " + (current_call.empty() ? "（分からない）" : current_call),
                  limits.step_limit_ms, since);
    }
}

void SessionTracker::stop_cancelled(std::uint64_t) { stop(SessionOutcome::cancelled, "cancelled", "使う人が止めた"); }

void SessionTracker::stop_crashed(const protocol::CrashInfo& crash, std::uint64_t) {
    if (stopped) return;
    if (!crash.valid) {
        stop(SessionOutcome::crashed, "exception", "実行役が落ちた（落ちたときの記録は読めなかった）");
        return;
    }
    exception_code = crash.exception_code;
    exception_address = crash.exception_address;
    module = crash.module_path;
    access_kind = crash.access_kind;
    access_address = crash.access_address;
    guard_side = crash.guard_side;
    guard_tag = crash.guard_tag;
    crash_thread = crash.thread;
    call_kind = crash.call_kind;
    heap = crash.heap;
    heap_call = crash.heap_call;
    // The record names the call in progress when the fault came, or none:
    // the last heartbeat's call may have ended long before.
    call = crash.call;
    call_from_record = true;
    stop(SessionOutcome::crashed, "exception", "実行役が落ちた（例外のコード " + hex32(crash.exception_code) + "）");
}

void SessionTracker::stop_host_error(std::string_view text) {
    stop(SessionOutcome::runner_error, "host_error", text);
}

void SessionTracker::stop_job_memory(std::uint64_t peak, std::uint64_t) {
    stop_with(SessionOutcome::guard, "job_memory",
              "歯止め: 実行役（Job 全体）のメモリが上限（" + format_megabytes(limits.job_memory_max_bytes) + "）に達した",
              limits.job_memory_max_bytes, peak);
}

void SessionTracker::stop_process_limit(std::uint32_t active, std::uint64_t) {
    stop_with(SessionOutcome::guard, "process_count",
              "歯止め: Job の中のプロセスが上限（" + std::to_string(limits.max_processes) + " 個）に達した",
              limits.max_processes, active);
}

void SessionTracker::stop_too_many_processes(std::uint32_t active, std::uint64_t) {
    if (active <= limits.max_processes) return;
    stop_with(SessionOutcome::guard, "process_count",
              "歯止め: Job の中のプロセス（" + std::to_string(active) + " 個）が上限（" +
                  std::to_string(limits.max_processes) + " 個）を超えた",
              limits.max_processes, active);
}

void SessionTracker::stop_line_too_long(std::uint64_t) {
    stop(SessionOutcome::runner_error, "line_too_long",
         "実行役が、上限（" + std::to_string(protocol::kMaxLineBytes) + " バイト）を超える長さの行を送ってきた");
}

void SessionTracker::stop_system_memory(std::uint64_t available, std::uint64_t) {
    if (available >= limits.system_free_min_bytes) return;
    stop_with(SessionOutcome::guard, "system_memory",
              "歯止め: PC 全体の空きメモリ（" + format_megabytes(available) + "）が、残す量（" +
                  format_megabytes(limits.system_free_min_bytes) + "）を切った",
              limits.system_free_min_bytes, available);
}

void SessionTracker::keep_text_entry(std::vector<TextEntry>& list, TextEntry entry) {
    if (list.size() < kMaxKeptEntries) list.push_back(std::move(entry));
}

void SessionTracker::keep_result_entry(ResultEntry entry) {
    if (results.size() < kMaxKeptEntries) results.push_back(std::move(entry));
}

RunnerLimits default_session_limits() {
    RunnerLimits l;
    l.system_free_min_bytes = 0;
    l.job_memory_max_bytes = 0;
    return l;
}

}  // namespace quarnel::core
