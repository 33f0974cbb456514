// What a run has made that is not whole yet (temporary files, its private
// folders, the lock on its output), listed so that a run stopped by SIGINT,
// SIGTERM or SIGHUP removes them before it ends, and marked with the run's
// identity so that the leftovers of a run that could not remove them (killed,
// crashed, a power cut) are found and removed by the next run that comes by.
//
// Every temporary name of a run carries its run identity (run_id()), and
// every folder that holds one also holds the run's mark while it does:
// ech35-run-ID.lock, locked (flock) by the living run. A run that lists a
// path in a folder first looks there for marks that nobody holds: their runs
// are gone, and what carries their identity is removed, with one line on
// stderr saying what.
//
// Files under their final names are never listed: they stay as they were.
#pragma once

#include <mutex>
#include <string>

namespace ech35 {

enum class Leftover { File, Folder };

// This process's run identity: 8 letters and digits, drawn once.
const std::string& run_id();

// Held from before a listed path is made to after it is listed, so that an
// interruption finds it either not made or listed. Recursive: add_leftover
// takes it too. Held also while the run's files are put in place, so that a
// signal is acted on before or after, never half-way.
std::unique_lock<std::recursive_mutex> hold_leftovers();

// Lists path (a folder goes with the files in it), and marks its folder.
void add_leftover(const std::string& path, Leftover kind);
// Takes path off the list once it is gone or whole under its name; the mark
// of its folder goes with the last path listed there.
void drop_leftover(const std::string& path);

// Whether the run's files are in place (under the hold): what a signal's line
// says.
void set_run_files_placed(bool placed);

// When a signal has come while the hold was held, waits for its thread to end
// the process (so that a run stopped during its put-in-place does not go on
// after it). Called with the hold released.
void wait_for_pending_signal();

// Removes what runs that are gone left in dir (see above), and says so on
// stderr. Done by add_leftover for every folder it first meets; for a folder
// a run does not list anything in, a caller may ask.
void sweep_leftovers(const std::string& dir);

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and starts a thread
// that waits for them: on one it waits for the hold (a put-in-place under way
// ends first), removes every listed path, writes line(signal, placed) to
// stderr and ends the process with status 128 + signal. A folder too large to
// remove at once is removed by a process of its own after this one ends, so
// that a stopped run ends within a few seconds whatever its size. Call it
// before any other thread starts, so that every thread inherits the mask and
// the signal reaches only the waiting one. A program started from the module
// inherits the mask too: it is started with its signals unblocked.
void remove_leftovers_on_signals(std::string (*line)(int signal, bool placed));

// Lets the signals' thread run on the core the caller runs on. The process's
// exit wakes that thread to end it too, and the exit waits for it: a core
// that has been idle for the whole run can take a millisecond or more to
// wake on a virtual machine, the exiting one none. For the end of main.
void watch_signals_from_this_core();

}  // namespace ech35
