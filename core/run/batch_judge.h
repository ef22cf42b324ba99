#pragma once
// The batch judge: it reads the results the batch's session returned, judges
// each test by its judge, and keeps the evidence the test wrote. A resumable
// test is judged across the sessions it took, its stops merged into one
// judgement, with the call sequences of its stops kept as evidence.
#include "core/run/batch_session.h"

namespace quarnel::core {

// The tests of the session judged from what it returned: a resumable test
// by its own path, every other by its result and the session's outcome.
void judge_batch(BatchSession& b);
// The results of the tests that finished, judged; a result that is missing,
// does not read or is another test's leaves its test unrun.
void read_results(BatchSession& b);

}  // namespace quarnel::core
