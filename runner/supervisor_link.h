#pragma once
// The runner's end of the session pipe. One link thread does every read and
// write: it cuts received bytes into lines, sorts commands and replies into
// their queues, writes queued lines whole, and sends a heartbeat every 250 ms
// (between queued lines too) naming the oldest plug-in call in progress. A
// broken pipe ends the process.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "core/protocol/framing.h"
#include "core/protocol/identifiers.h"
#include "core/protocol/messages.h"
#include "runner/call_record.h"

namespace quarnel::runner {

using core::protocol::SupervisorMessage;

class SupervisorLink {
public:
    static constexpr std::size_t kMaxReplies = 64;

    SupervisorLink();
    ~SupervisorLink();
    SupervisorLink(const SupervisorLink&) = delete;
    SupervisorLink& operator=(const SupervisorLink&) = delete;

    bool connect(const core::protocol::ChannelNames& names, std::string& error);
    bool start_io_thread(CallRecord& main_record);
    void set_audio_record(CallRecord* record) { audio_record_.store(record); }

    void send(std::string line);
    std::optional<SupervisorMessage> next_command(std::uint32_t ms);
    bool take_checkpoint_done(std::string_view name);
    std::optional<SupervisorMessage> take_capture_done(std::string_view file);
    void wait_flushed(std::uint32_t ms);

    void* command_event() const { return command_event_; }
    void* reply_event() const { return reply_event_; }
    // Replies dropped because their list was full.
    std::uint64_t dropped_replies() const { return dropped_replies_.load(); }

private:
    static unsigned long __stdcall thread_main(void* self);
    void io_loop();
    void on_bytes(const char* bytes, std::size_t n);
    void flush_sends();
    bool write_line(const std::string& line);
    [[noreturn]] void terminate_on_pipe_loss();
    void send_heartbeat(std::uint64_t now);
    void heartbeat_if_due();
    void update_reply_event_locked();

    std::atomic<CallRecord*> audio_record_{nullptr};
    void* pipe_ = nullptr;
    void* thread_ = nullptr;
    void* read_event_ = nullptr;
    void* write_event_ = nullptr;
    void* wake_event_ = nullptr;
    void* command_event_ = nullptr;
    void* flushed_event_ = nullptr;
    void* reply_event_ = nullptr;
    CallRecord* main_record_ = nullptr;
    std::atomic<bool> stop_{false};
    std::mutex send_mutex_;
    std::deque<std::string> send_queue_;
    std::mutex queue_mutex_;
    std::deque<SupervisorMessage> commands_;
    std::deque<std::string> checkpoint_replies_;
    std::deque<SupervisorMessage> capture_replies_;
    core::protocol::LineAssembler assembler_{core::protocol::kMaxLineBytes};
    std::uint64_t heartbeat_seq_ = 0;
    std::uint64_t next_heartbeat_ = 0;
    // For the tests of a record that takes long to arrive: a pause after
    // each piece written (QUARNEL_TEST_WRITE_PAUSE_MS).
    unsigned long write_pause_ms_ = 0;
    std::atomic<std::uint64_t> dropped_replies_{0};
};

}  // namespace quarnel::runner
