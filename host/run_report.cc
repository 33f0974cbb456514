#include "host/run_report.h"

#include <algorithm>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "host/datamodule.h"
#include "platform/file_system.h"

namespace ech35 {

using nlohmann::json;

namespace {

json invoice_entry(const RunOutcome::Invoice& inv) {
  json j = {{"consecutive", to_utf8(inv.consecutive)}, {"rows", inv.rows}, {"pages", inv.pages}};
  if (!inv.problems.empty()) j["problems"] = inv.problems;
  return j;
}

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

SummaryPages::~SummaryPages() { writer_.Drain(); }  // the part file goes with part_

void SummaryPages::Add(const PageFields& page, std::string_view invoice) {
  // The entry is made and written on the worker's thread, off the run's.
  const bool first = count_ == 0;
  ++count_;
  writer_.Submit([this, page, invoice = std::string(invoice), first] {
    if (first) status_ = part_->Open();
    const std::string entry = (first ? "" : ",\n") + entry_text(page_entry(page, invoice));
    if (status_.ok()) status_ = part_->Append(entry);
    ends_.push_back((ends_.empty() ? 0 : ends_.back()) + entry.size());
  });
}

void SummaryPages::Discard() {
  writer_.Drain();
  part_->Abort();
  if (status_.ok() && count_ > 0) status_ = Status::Error("the summary's pages are gone");
}

void SummaryPages::Truncate(size_t n) {
  writer_.Drain();
  if (n >= count_) return;
  count_ = n;
  ends_.resize(n);
}

Status SummaryPages::ReadBack(const std::function<Status(std::string_view)>& out) {
  writer_.Drain();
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
  if (with_pages) {
    json invoices = json::array();
    for (const auto& inv : h.outcome.invoices) invoices.push_back(invoice_entry(inv));
    s["invoices"] = invoices;
  }
  s["problems"] = run_problems(h, dm);
  s["printed"] = h.outcome.printed;
  return s;
}

Status write_summary(FileSystem& fs, const std::string& path, const json& summary, SummaryPages* pages,
                     const std::vector<RunOutcome::Invoice>* invoices) {
  if (pages == nullptr) {
    std::string text = summary.dump(2);
    text += '\n';
    return write_file_atomically(fs, path, text);
  }
  // The object written member by member, as dump(2) writes it, the two lists
  // that grow with the run entry by entry: the pages from their file, the
  // invoices one at a time.
  std::vector<std::string> keys = {"invoices", "pages"};
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  AtomicFile f(fs, path);
  Status st = f.Open();
  auto put = [&](std::string_view text) {
    if (st.ok()) st = f.Append(text);
  };
  put("{\n");
  for (size_t k = 0; k < keys.size(); ++k) {
    put(k == 0 ? "  " : ",\n  ");
    put(json(keys[k]).dump());
    put(": ");
    if (keys[k] == "pages") {
      if (pages->count() == 0) {
        put("[]");
        continue;
      }
      put("[\n");
      if (st.ok()) st = pages->ReadBack([&f](std::string_view piece) { return f.Append(piece); });
      put("\n  ]");
    } else if (keys[k] == "invoices") {
      const size_t n = invoices != nullptr ? invoices->size() : 0;
      put(n == 0 ? "[]" : "[\n");
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) put(",\n");
        put(entry_text(invoice_entry((*invoices)[i])));
      }
      if (n > 0) put("\n  ]");
    } else {
      // One level in: every line after the first two blanks further right.
      const std::string text = summary[keys[k]].dump(2);
      std::string shifted;
      for (char c : text) {
        shifted += c;
        if (c == '\n') shifted += "  ";
      }
      put(shifted);
    }
  }
  put("\n}\n");
  if (!st.ok()) return st;
  return f.Commit();
}

RunReport report_run(const Host& h, const DataModule& dm, FileSystem& fs, const std::string& summary_path,
                     SummaryPages* pages) {
  RunReport r;
  r.failures = run_problems(h, dm);
  if (pages != nullptr) pages->Truncate(h.outcome.page_invoices.size());  // lost pages are not in the summary
  if (!summary_path.empty()) {
    if (const Status st =
            write_summary(fs, summary_path, run_summary(h, dm, pages == nullptr), pages, &h.outcome.invoices);
        !st.ok())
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
