// What a run has made that is not whole yet (temporary files, its page and
// preview folders, the lock on its output), listed so that a run stopped by
// SIGINT, SIGTERM or SIGHUP removes them before it ends. Files under their
// final names are never listed: they stay as they were.
#pragma once

#include <mutex>
#include <string>

namespace ech35 {

enum class Leftover { File, Folder };

// Held from before a listed path is made to after it is listed, so that an
// interruption finds it either not made or listed. Recursive: add_leftover
// takes it too.
std::unique_lock<std::recursive_mutex> hold_leftovers();

// Lists path (a folder goes with the files in it).
void add_leftover(const std::string& path, Leftover kind);
// Takes path off the list once it is gone or whole under its name.
void drop_leftover(const std::string& path);

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and starts a thread
// that waits for them: on one it removes every listed path, writes line(signal)
// to stderr and ends the process with status 128 + signal. Call it before any
// other thread starts, so that every thread inherits the mask and the signal
// reaches only the waiting one. A program started from the module inherits
// the mask too: it is started with its signals unblocked.
void remove_leftovers_on_signals(std::string (*line)(int signal));

}  // namespace ech35
