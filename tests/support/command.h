// Commands run as a user runs them, through the shell: the ech35 command and
// the tools the tests call. Header only and free of the test framework.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace ech35::testing {

struct CommandResult {
  int status = -1;  // the exit status; -1 when the command did not exit (stopped by a signal)
  std::string out, err;
  int err_lines() const { return static_cast<int>(std::count(err.begin(), err.end(), '\n')); }
};

// text as one shell word: in single quotes, a quote in it written '\''.
inline std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the shell's command line with its input from /dev/null: the exit
// status, the standard output and the standard error (a line that sends
// stderr to stdout with 2>&1 finds both in out).
inline CommandResult run_shell(const std::string& line) {
  TempDir capture;
  const std::string out = capture / "stdout", err = capture / "stderr";
  const std::string command =
      "( " + line + " ) </dev/null >" + shell_quoted(out) + " 2>" + shell_quoted(err);
  const int rc = std::system(command.c_str());
  CommandResult r;
  r.status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

#ifdef ECH35_BINARY
// Runs ech35 with args (shell words) in the folder dir ("": the tests' own),
// with the environment's assignments env ("TMPDIR=/x LANG=C") before it.
inline CommandResult run_ech35(const std::string& args, const std::string& dir = "", const std::string& env = "") {
  std::string line;
  if (!dir.empty()) line = "cd " + shell_quoted(dir) + " && ";
  line += "exec ";
  if (!env.empty()) line += "env " + env + " ";
  return run_shell(line + ECH35_BINARY + " " + args);
}
#endif

}  // namespace ech35::testing
