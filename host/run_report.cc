#include "host/run_report.h"

#include <algorithm>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "host/datamodule.h"
#include "platform/file_system.h"

namespace ech35 {

using nlohmann::json;

namespace {

json page_entry(const PageFields& page, std::string_view invoice) {
  json fields = json::object();
  for (const auto& [name, text] : page.fields) fields[to_utf8(name)] = to_utf8(text);
  return {{"invoice", to_utf8(invoice)}, {"fields", fields}};
}

// An entry of the summary's page list as the whole summary shows it: two
// levels in, so every line four blanks further right.
std::string entry_text(const json& entry) {
  const std::string text = entry.dump(2);
  std::string out = "    ";
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace

std::vector<std::string> run_problems(const Host& h, const DataModule& dm) {
  std::vector<std::string> out = h.outcome.problems;
  for (const auto& p : dm.backend_problems()) {
    bool told = false;
    for (const auto& o : h.outcome.problems) told = told || o.find(p) != std::string::npos;
    if (!told) out.push_back(p);
  }
  return out;
}

SummaryPages::SummaryPages(FileSystem& fs, const std::string& summary_path)
    : fs_(fs), part_(std::make_unique<AtomicFile>(fs, summary_path + ".pages")) {}

SummaryPages::~SummaryPages() = default;  // the part file goes with part_

void SummaryPages::Add(const PageFields& page, std::string_view invoice) {
  if (!status_.ok()) return;
  if (count_ == 0) status_ = part_->Open();
  const std::string entry = (count_ > 0 ? ",\n" : "") + entry_text(page_entry(page, invoice));
  if (status_.ok()) status_ = part_->Append(entry);
  ends_.push_back((ends_.empty() ? 0 : ends_.back()) + entry.size());
  ++count_;
}

void SummaryPages::Discard() {
  part_->Abort();
  if (status_.ok() && count_ > 0) status_ = Status::Error("the summary's pages are gone");
}

void SummaryPages::Truncate(size_t n) {
  if (n >= count_) return;
  count_ = n;
  ends_.resize(n);
}

Status SummaryPages::ReadBack(const std::function<Status(std::string_view)>& out) {
  if (!status_.ok() || count_ == 0) return status_;
  if (Status s = part_->Finish(false); !s.ok()) return status_ = s;
  std::unique_ptr<File> f;
  if (Status s = fs_.Open(part_->temporary(), OpenMode::Read, &f); !s.ok()) return s;
  std::string buf(1 << 16, '\0');
  for (uint64_t left = ends_.back(); left > 0;) {
    size_t got = 0;
    if (Status s = f->Read(buf.data(), static_cast<size_t>(std::min<uint64_t>(buf.size(), left)), &got); !s.ok())
      return s;
    if (got == 0) return Status::Error(part_->temporary() + ": shorter than written");
    left -= got;
    if (Status s = out(std::string_view(buf.data(), got)); !s.ok()) return s;
  }
  return Status::Ok();
}

json run_summary(const Host& h, const DataModule& dm, bool with_pages) {
  json s;
  s["response"] = h.GLOBALRESPONSE;
  if (with_pages) {
    json pages = json::array();
    for (size_t i = 0; i < h.outcome.pages.size(); ++i)
      pages.push_back(page_entry(h.outcome.pages[i], i < h.outcome.page_invoices.size()
                                                         ? std::string_view(h.outcome.page_invoices[i])
                                                         : std::string_view()));
    s["pages"] = pages;
  }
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

Status write_summary(FileSystem& fs, const std::string& path, const json& summary, SummaryPages* pages) {
  std::string text = summary.dump(2);
  text += '\n';
  if (pages == nullptr) return write_file_atomically(fs, path, text);
  // The page list goes where the keys' order puts it: before the first key
  // after "pages", or last.
  size_t at = text.rfind("\n}");
  for (const auto& [key, value] : summary.items())
    if (key > "pages") {
      at = text.find("\n  " + json(key).dump() + ": ");
      break;
    }
  const bool last = text.compare(at, 3, "\n}") == 0;
  std::string head = text.substr(0, at);
  head += last ? ",\n" : "\n";
  head += pages->count() == 0 ? "  \"pages\": []" : "  \"pages\": [\n";
  AtomicFile f(fs, path);
  if (Status s = f.Open(); !s.ok()) return s;
  if (Status s = f.Append(head); !s.ok()) return s;
  if (Status s = pages->ReadBack([&f](std::string_view piece) { return f.Append(piece); }); !s.ok()) return s;
  std::string tail = pages->count() == 0 ? "" : "\n  ]";
  tail += last ? "" : ",";
  tail += text.substr(at);
  if (Status s = f.Append(tail); !s.ok()) return s;
  return f.Commit();
}

RunReport report_run(const Host& h, const DataModule& dm, FileSystem& fs, const std::string& summary_path,
                     SummaryPages* pages) {
  RunReport r;
  r.failures = run_problems(h, dm);
  if (pages != nullptr) pages->Truncate(h.outcome.page_invoices.size());  // lost pages are not in the summary
  if (!summary_path.empty()) {
    if (const Status st = write_summary(fs, summary_path, run_summary(h, dm, pages == nullptr), pages); !st.ok())
      r.failures.push_back(trf("summary {} not written: {}", summary_path, st.message()) +
                           file_advice(st.code(), N_("pass another --summary")));
  }
  if (pages != nullptr) pages->Discard();
  if (h.GLOBALRESPONSE != 1)
    r.end = RunEnd::Refused;
  else
    r.end = r.failures.empty() ? RunEnd::Delivered : RunEnd::Undelivered;
  return r;
}

}  // namespace ech35
