#include "host/run_report.h"

#include "platform/file_batch.h"

#include <signal.h>

#include <algorithm>
#include <cstdint>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "host/datamodule.h"
#include "platform/file_system.h"

namespace ech35 {

using nlohmann::json;

namespace {

// A line of a problem, as stderr and the summary show it: the texts in it
// from the database, the request and the command line may hold any byte.
// keep_backslash: for file names, which name the file as it is unless they
// hold a byte that cannot be shown.
std::vector<std::string> printable_lines(const std::vector<std::string>& lines, bool keep_backslash = false) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& l : lines) out.push_back(printable(l, keep_backslash));
  return out;
}

json invoice_entry(const RunOutcome::Invoice& inv) {
  json j = {{"consecutive", to_utf8(inv.consecutive)}, {"rows", inv.rows}, {"pages", inv.pages}};
  if (!inv.problems.empty()) j["problems"] = printable_lines(inv.problems);
  return j;
}

json page_entry(const PageFields& page, std::string_view invoice) {
  json fields = json::object();
  for (const auto& [name, text] : page.fields) fields[to_utf8(name)] = to_utf8(text);
  return {{"invoice", to_utf8(invoice)}, {"fields", fields}};
}

// A text as a JSON string, as the JSON library writes it: UTF-8 as it is,
// the quote, the backslash and the control characters escaped.
void put_json_string(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the run of characters copied as they are
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(utf8.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(utf8.data() + plain, utf8.size() - plain);
  out += '"';
}

// The same for a Windows-1252 text, turned into UTF-8 as it is written.
void put_json_cp1252(std::string& out, std::string_view cp1252) {
  size_t i = 0;
  while (i < cp1252.size() && static_cast<unsigned char>(cp1252[i]) < 0x80) ++i;
  if (i == cp1252.size()) return put_json_string(out, cp1252);  // ASCII: the most common text
  put_json_string(out, to_utf8(cp1252));
}

bool all_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// The object's members in the order of their names, a name given twice once
// with its last value: as the JSON library keeps an object.
namespace {

using FieldViews = std::vector<std::pair<std::string_view, std::string_view>>;

std::string page_entry_text(const FieldViews& fields, std::string_view invoice) {
  // The order of the names in UTF-8, which is their order in Windows-1252
  // when they are ASCII, as control names are.
  bool ascii = true;
  for (const auto& f : fields) ascii = ascii && all_ascii(f.first);
  std::vector<std::string> utf8_names;
  if (!ascii) {
    utf8_names.reserve(fields.size());
    for (const auto& f : fields) utf8_names.push_back(to_utf8(f.first));
  }
  auto name = [&](size_t i) -> std::string_view { return ascii ? fields[i].first : std::string_view(utf8_names[i]); };
  std::vector<uint32_t> order(fields.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return name(a) < name(b); });
  std::string out;
  out.reserve(64 + fields.size() * 40);
  out += "    {\n      \"fields\": {";
  bool any = false;
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    if (k + 1 < order.size() && name(order[k + 1]) == name(i)) continue;  // a later value stands
    out += any ? ",\n        " : "\n        ";
    any = true;
    put_json_string(out, name(i));
    out += ": ";
    put_json_cp1252(out, fields[i].second);
  }
  out += any ? "\n      },\n      \"invoice\": " : "},\n      \"invoice\": ";
  put_json_cp1252(out, invoice);
  out += "\n    }";
  return out;
}

}  // namespace

std::string summary_page_entry(const PageFields& page, std::string_view invoice) {
  FieldViews fields;
  fields.reserve(page.fields.size());
  for (const auto& [name, text] : page.fields) fields.emplace_back(name, text);
  return page_entry_text(fields, invoice);
}

std::string summary_invoice_entry(const RunOutcome::Invoice& inv) {
  std::string out = "    {\n      \"consecutive\": ";
  put_json_cp1252(out, inv.consecutive);
  out += ",\n      \"pages\": ";
  out += std::to_string(inv.pages);
  if (!inv.problems.empty()) {
    out += ",\n      \"problems\": [";
    for (size_t i = 0; i < inv.problems.size(); ++i) {
      out += i == 0 ? "\n        " : ",\n        ";
      put_json_string(out, printable(inv.problems[i]));
    }
    out += "\n      ]";
  }
  out += ",\n      \"rows\": ";
  out += std::to_string(inv.rows);
  out += "\n    }";
  return out;
}

std::vector<std::string> run_problems(const Host& h, const DataModule& dm) {
  std::vector<std::string> out = h.outcome.problems;
  for (const auto& p : dm.BackendProblems()) {
    bool told = false;
    for (const auto& o : h.outcome.problems) told = told || o.find(p) != std::string::npos;
    if (!told) out.push_back(p);
  }
  return printable_lines(out);
}

SummaryPages::SummaryPages(FileSystem& fs, const std::string& summary_path)
    : fs_(fs), part_(std::make_unique<AtomicFile>(fs, summary_path + ".pages")) {}

SummaryPages::~SummaryPages() { writer_.Drain(); }  // the part file goes with part_

void SummaryPages::Add(const PageFields& page, std::string_view invoice) {
  // The entry is made and written on the worker's thread, off the run's.
  const bool first = count_ == 0;
  ++count_;
  // The run's thread copies the texts once, into one buffer: the invoice,
  // then each name and its value, with where each ends.
  std::string bytes;
  bytes.reserve(last_bytes_);
  std::vector<uint32_t> ends;
  ends.reserve(2 * page.fields.size() + 1);
  bytes += invoice;
  ends.push_back(static_cast<uint32_t>(bytes.size()));
  for (const auto& [name, text] : page.fields) {
    bytes += name;
    ends.push_back(static_cast<uint32_t>(bytes.size()));
    bytes += text;
    ends.push_back(static_cast<uint32_t>(bytes.size()));
  }
  last_bytes_ = bytes.size();
  writer_.Submit([this, bytes = std::move(bytes), ends = std::move(ends), first] {
    if (first) status_ = part_->Open();
    const std::string_view all(bytes);
    FieldViews fields;
    fields.reserve(ends.size() / 2);
    for (size_t k = 1; k + 1 < ends.size(); k += 2)
      fields.emplace_back(all.substr(ends[k - 1], ends[k] - ends[k - 1]), all.substr(ends[k], ends[k + 1] - ends[k]));
    const std::string entry = (first ? "" : ",\n") + page_entry_text(fields, all.substr(0, ends[0]));
    if (status_.ok()) status_ = part_->Append(entry);
    written_ += entry.size();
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
  truncated_ = true;
}

Status SummaryPages::ReadBack(const std::function<Status(std::string_view)>& out) {
  writer_.Drain();
  if (!status_.ok() || count_ == 0) return status_;
  if (Status s = part_->Finish(false); !s.ok()) return status_ = s;
  std::unique_ptr<File> f;
  if (Status s = fs_.Open(part_->temporary(), OpenMode::Read, &f); !s.ok()) return s;
  // After a truncation the entries kept end at the count_-th entry's end,
  // found as read instead of noted for every entry: an entry ends with a
  // line of four blanks and "}", which no other line of it is (its texts
  // hold no line break, and its other lines are further in).
  size_t ends = 0;
  int matched = 0;  // how much of "\n    }" the last bytes read are
  const auto step = [](int m, char c) {
    if (c == '\n') return 1;
    if (m >= 1 && m <= 4 && c == ' ') return m + 1;
    return m == 5 && c == '}' ? 6 : 0;
  };
  std::string buf(1 << 16, '\0');
  for (uint64_t left = written_; left > 0;) {
    size_t got = 0;
    if (Status s = f->Read(buf.data(), static_cast<size_t>(std::min<uint64_t>(buf.size(), left)), &got); !s.ok())
      return s;
    if (got == 0) return Status::Error(part_->temporary() + ": shorter than written");
    left -= got;
    size_t take = got;
    for (size_t i = 0; truncated_ && i < got; ++i) {
      matched = step(matched, buf[i]);
      if (matched == 6 && ++ends == count_) {
        take = i + 1;
        left = 0;
        break;
      }
    }
    if (Status s = out(std::string_view(buf.data(), take)); !s.ok()) return s;
  }
  return Status::Ok();
}

json run_summary(const Host& h, const DataModule& dm, bool with_pages) {
  json s;
  s["response"] = h.GLOBALRESPONSE;
  if (with_pages) {
    json pages = json::array();
    for (size_t i = 0; i < h.outcome.pages.size(); ++i)
      pages.push_back(page_entry(h.outcome.pages[i], h.outcome.page_invoice(i)));
    s["pages"] = pages;
  }
  s["files"] = printable_lines(h.outcome.files, true);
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
                     const RunOutcome::Invoices* invoices, FileBatch* staged) {
  AtomicFile f(fs, path);
  f.StageInto(staged, /*last=*/true);
  if (pages == nullptr) {
    std::string text = summary.dump(2);
    text += '\n';
    Status st = f.Open();
    if (st.ok()) st = f.Append(text);
    return st.ok() ? f.Commit() : st;
  }
  // The object written member by member, as dump(2) writes it, the two lists
  // that grow with the run entry by entry: the pages from their file, the
  // invoices one at a time.
  std::vector<std::string> keys = {"invoices", "pages"};
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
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
        put(summary_invoice_entry((*invoices)[i]));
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

std::string interrupted_line(int signal, bool placed) {
  const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "a signal";
  // Written without stdio, so in the output's character set here.
  if (placed)
    return in_output_charset(trf("ech35: interrupted by {}; the run's files were in place when it stopped", name));
  return in_output_charset(
      trf("ech35: interrupted by {}; nothing of this run was kept, earlier files are as they were; run it again", name));
}

RunReport report_run(const Host& h, const DataModule& dm, FileSystem& fs, const std::string& summary_path,
                     SummaryPages* pages) {
  RunReport r;
  r.failures = run_problems(h, dm);
  if (pages != nullptr) pages->Truncate(h.outcome.invoices.pages());  // lost pages are not in the summary
  if (!summary_path.empty()) {
    if (const Status st = write_summary(fs, summary_path, run_summary(h, dm, pages == nullptr), pages,
                                        &h.outcome.invoices, h.placement);
        !st.ok())
      r.failures.push_back(trf("summary {} not written: {}", summary_path, st.message()) +
                           file_advice(st.code(), N_("pass another --summary")));
  }
  if (pages != nullptr) pages->Discard();
  // The run's files and the summary, in place together (the summary last).
  if (h.placement != nullptr) {
    const FileBatch::Committed c = h.placement->Commit();
    if (const std::string line = FileBatch::Problem(c); !line.empty()) r.failures.push_back(line);
    r.placed = c.placed;
  }
  if (h.GLOBALRESPONSE != 1)
    r.end = RunEnd::Refused;
  else
    r.end = r.failures.empty() ? RunEnd::Delivered : RunEnd::Undelivered;
  return r;
}

}  // namespace ech35
