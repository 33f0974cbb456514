// What the host makes of a run for its caller, once ECH35 has returned: the
// summary (JSON), one line for every failure outside the module's own rules,
// and how the run ended.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/status.h"
#include "host/host.h"

namespace ech35 {

class DataModule;
class FileSystem;

// How a run ended for its caller.
enum class RunEnd {
  Delivered,    // GLOBALRESPONSE 1 and everything asked for was done
  Refused,      // GLOBALRESPONSE 2: refused (no permission) or abandoned
  Undelivered,  // GLOBALRESPONSE 1, but something asked for did not happen
};

// The run's problems: its own, then those of the data module that none of
// them already tells (the run quotes the data module's text of a failed read,
// so that one failure is one line).
std::vector<std::string> run_problems(const Host& h, const DataModule& dm);

// The outcome as the summary file holds it.
nlohmann::json run_summary(const Host& h, const DataModule& dm);

// Writes the summary through an AtomicFile: the file holds the whole summary,
// or is as it was.
Status write_summary(FileSystem& fs, const std::string& path, const nlohmann::json& summary);

struct RunReport {
  RunEnd end = RunEnd::Delivered;
  // One line per failure (UTF-8), naming the invoice or file, the cause and
  // what to do: the run's problems, the data module's backend problems, a
  // summary that could not be written.
  std::vector<std::string> failures;
};

// The report of the run on h; summary_path: where the summary goes ("" none).
RunReport report_run(const Host& h, const DataModule& dm, FileSystem& fs, const std::string& summary_path);

}  // namespace ech35
