// The PDF helper's sandbox, entered once the helper has read its whole input and before it
// parses a byte of it. From then on the process cannot gain privileges (no new privileges),
// cannot start a process (no processes for its user, and no fork, clone or exec), and may
// make only the system calls reading a PDF from memory needs: read its input, write to its
// standard output and error, manage memory (never executable), signals, time, futexes and
// exit. Opening any file, sockets, links, renames, unlinks and everything else fail with
// EPERM; a system call of another architecture ends the process.
#pragma once

#include <expected>
#include <string>

namespace zorvane::pdf_worker {

// Nothing when the sandbox is in place; otherwise what could not be set (the helper then
// does not go on).
[[nodiscard]] std::expected<void, std::string> enter_helper_sandbox();

}  // namespace zorvane::pdf_worker
