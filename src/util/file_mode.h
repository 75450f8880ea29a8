// Which permissions the files this program makes get. Everything in the data folder
// (settings, databases with their journals, logs, saved replies, temporary files, and what
// libraries such as SQLite and the web view write there) is its owner's alone, whatever the
// umask the program was started with: the process runs with umask 077. A file the user
// asks for somewhere of their choosing (an export) gets the mode the user's own umask gives.
#pragma once

#include <sys/types.h>

namespace zorvane::util {

// Sets the process's umask to 077 and remembers the one it had. Call once, first thing in
// main, before any thread starts; later calls change nothing.
void keep_new_files_private();

// 0666 less the umask the program was started with (the current umask when
// keep_new_files_private was never called).
[[nodiscard]] mode_t user_file_mode();

}  // namespace zorvane::util
