#include "host/run_report.h"

#include "base/cp1252.h"
#include "host/datamodule.h"
#include "platform/file_system.h"

namespace ech35 {

using nlohmann::json;

std::vector<std::string> run_problems(const Host& h, const DataModule& dm) {
  std::vector<std::string> out = h.outcome.problems;
  for (const auto& p : dm.backend_problems()) {
    bool told = false;
    for (const auto& o : h.outcome.problems) told = told || o.find(p) != std::string::npos;
    if (!told) out.push_back(p);
  }
  return out;
}

json run_summary(const Host& h, const DataModule& dm) {
  json s;
  s["response"] = h.GLOBALRESPONSE;
  json pages = json::array();
  for (size_t i = 0; i < h.outcome.pages.size(); ++i) {
    json fields = json::object();
    for (const auto& [name, text] : h.outcome.pages[i].fields) fields[to_utf8(name)] = to_utf8(text);
    pages.push_back({{"invoice", i < h.outcome.page_invoices.size() ? to_utf8(h.outcome.page_invoices[i]) : ""},
                     {"fields", fields}});
  }
  s["pages"] = pages;
  s["files"] = h.outcome.files;
  json invoices = json::array();
  for (const auto& inv : h.outcome.invoices) {
    json j = {{"consecutive", to_utf8(inv.consecutive)}, {"rows", inv.rows}, {"pages", inv.pages}};
    if (!inv.problems.empty()) j["problems"] = inv.problems;
    invoices.push_back(j);
  }
  s["invoices"] = invoices;
  s["problems"] = run_problems(h, dm);
  s["printed"] = h.outcome.printed;
  return s;
}

Status write_summary(FileSystem& fs, const std::string& path, const json& summary) {
  std::string text = summary.dump(2);
  text += '\n';
  return write_file_atomically(fs, path, text);
}

RunReport report_run(const Host& h, const DataModule& dm, FileSystem& fs, const std::string& summary_path) {
  RunReport r;
  r.failures = run_problems(h, dm);
  if (!summary_path.empty()) {
    if (const Status st = write_summary(fs, summary_path, run_summary(h, dm)); !st.ok())
      r.failures.push_back("summary " + summary_path + " not written: " + st.message() +
                           file_advice(st.code(), "pass another --summary"));
  }
  if (h.GLOBALRESPONSE != 1)
    r.end = RunEnd::Refused;
  else
    r.end = r.failures.empty() ? RunEnd::Delivered : RunEnd::Undelivered;
  return r;
}

}  // namespace ech35
