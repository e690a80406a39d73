// Starting a holder, for `new` and `recover`: the program runs its own executable in holder mode
// with a prepared argument list, its standard input and output on the null device and its
// standard error in `<sessions>/<id>.start.err`, and waits until the holder answers: up to
// 3 seconds, looking every 25 ms, for its socket, then up to 5 seconds for its record, then
// 150 ms more. The holder detaches itself and outlives the starter.
//
// A holder that fails is reported in JSON, with the last line it wrote to standard error:
//   {"error":"spawn_failed","detail","ok":false}                            status 4
//   {"error":"vendor_no_resume","id","detail","fix":"recover --fresh",...}  status 6
//   {"error":"holder_did_not_answer","id","exit","detail",...}              status 4
// A holder that ends after its socket appeared but before it wrote its record is a failure too
// (holder_did_not_answer), not a session that went missing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

// A new session id: the wall clock's seconds * 10^9 + nanoseconds in unsigned 32-bit arithmetic
// (both 0 before the epoch), exclusive-or the process id shifted left by 20 bits (also 32-bit),
// as exactly 8 lower-case hexadecimal digits.
std::string new_session_id(std::int64_t seconds, std::uint32_t nanos, pid_t pid);

// A new session id for the sessions folder `dir`, drawn again while `<id>.json` or `<id>.sock`
// exists there.
std::string fresh_session_id(const std::string& dir);

// The path of the running executable, or "cannot find my own executable".
Result<std::string> own_executable();

// Starts `program` with `args` as the holder of session `id` in the sessions folder `dir` and
// waits until it answers. Nothing on success; the JSON failure answer otherwise.
std::optional<Outcome> start_holder(const std::string& program, const ArgList& args,
                                    const std::string& dir, const std::string& id);

// The last line of a holder's start-up errors that is not blank once trimmed, trimmed; nothing
// when there is none.
std::optional<std::string> start_error_detail(std::string_view text);

}  // namespace ovix
