#pragma once
// The quick way through a runner line. A busy runner sends many megabytes of
// data lines a second, and building a document tree for each of them only to
// write its payload back out in the line form costs more than everything
// else the session does with the line. This reader makes one strict pass over
// the bytes: it checks the JSON, finds the top-level members and writes the
// "data" and "payload" objects in the line form as it goes.
//
// It answers only for lines it is sure of, and then exactly as the full
// reader would. Every fault, and the few rare forms it leaves alone (escaped
// member names, repeated names, numbers too large for 64 bits, more than 16
// top-level members), go to the full reader, which gives each refusal its
// code and text.
#include <string_view>

#include "core/protocol/messages.h"

namespace quarnel::core::protocol::detail {

// True with `message` filled when the line is a well-formed runner message
// this pass can read; false (with `message` unspecified) when the full
// reader must decide.
bool read_runner_message_fast(std::string_view line, RunnerMessage& message);

// The reader over the document tree: every check, every refusal text.
bool read_runner_message_full(std::string_view line, RunnerMessage& message, ProtocolError& error);

}  // namespace quarnel::core::protocol::detail
