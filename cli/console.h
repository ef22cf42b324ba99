#pragma once
// All text that quarnel-cli shows or reads passes through here. Text inside
// the program is UTF-8; a console gets UTF-16 through the console functions,
// so Japanese shows correctly whatever its code page, while redirected
// output receives the UTF-8 bytes unchanged. Nothing is buffered and no
// console mode, code page or break handler is ever changed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::cli {

// The console as the subcommands see it; tests hand in a fake.
class Console {
public:
    virtual ~Console() = default;
    virtual void write_stdout(std::string_view text) = 0;
    virtual void write_stderr(std::string_view text) = 0;
    // The line without its break; nullopt when there is no console input.
    virtual std::optional<std::string> read_line(std::size_t max_bytes) = 0;
    virtual bool stdin_is_console() = 0;
    virtual bool owned_alone() = 0;
    // Why some standard output did not arrive (closed, cut, full); empty
    // while every write went through.
    virtual std::string stdout_loss() { return {}; }
};

// The process's own standard handles.
Console& system_console();

// Writes to STD_OUTPUT_HANDLE or STD_ERROR_HANDLE (the id given); false with
// the reason when not every byte went out.
bool write_std_handle(std::uint32_t handle_id, std::string_view text, std::string& reason);
std::optional<std::string> read_console_line(std::size_t max_bytes);
bool stdin_is_console();
bool console_owned_alone();

// Units of the next console piece: at most 8192, one fewer when the piece
// would end on a high surrogate (and is longer than one unit).
std::size_t console_piece_length(const wchar_t* units, std::size_t remaining);

// Prompts.
std::optional<bool> ask_yes_no(Console& console, std::string_view question, bool default_yes);
void wait_for_enter(Console& console);

}  // namespace quarnel::cli
