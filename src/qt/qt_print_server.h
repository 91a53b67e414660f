#pragma once

// The few questions to the print system that the toolkit does not ask for us,
// made through the print system's client library. The program does not link
// that library: its calls are looked up in it when the first print needs them,
// in the same instance that the toolkit's print support loads.

#include "forms/error.h"

#include <chrono>
#include <optional>

namespace forms::qt {

struct CupsCalls;

// The calls, looked up once; null when the library or one of them is missing.
CupsCalls const* cups_calls();

// Why the print system refused the job last handed over on this thread, or
// nothing when it took it. Without the calls a refusal cannot be told from an
// acceptance: the job counts as taken.
std::optional<RuntimeError> refused_job(CupsCalls const* cups);

// Whether the print server answers a request within `bound`. Without the calls
// there is no way to ask: the answer is yes, and the toolkit finds out itself.
// The window goes on painting while it waits.
inline constexpr std::chrono::milliseconds print_server_bound { 5000 };
bool print_server_answers(CupsCalls const* cups, std::chrono::milliseconds bound = print_server_bound);

}
