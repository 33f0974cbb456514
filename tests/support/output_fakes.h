// Fakes for the tests of the output side, on top of the shared fakes: a
// terminal in memory, page files written on the spot, and a host over an
// empty database with the recording services.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/db/database.h"
#include "host/host.h"
#include "host/files.h"
#include "support/host_fakes.h"
#include "support/temp_dir.h"

namespace ech35::testing::output {

// A terminal made of two memory streams: what is written to out, and a fixed
// input.
class MemoryTerminal {
 public:
  explicit MemoryTerminal(const std::string& input = "");
  ~MemoryTerminal();
  MemoryTerminal(const MemoryTerminal&) = delete;
  MemoryTerminal& operator=(const MemoryTerminal&) = delete;
  std::FILE* out() { return out_; }
  std::FILE* in() { return in_; }
  std::string written();

 private:
  std::string input_;
  char* buf_ = nullptr;
  size_t size_ = 0;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
};

// A one-page Windows metafile, Letter size, showing text (ASCII) near the top.
void write_test_page(const std::string& path, const std::string& text);

// A host for runs of the output side: an empty SQLite database, the shared
// fakes (the report with no controls), its own ASC4. The KRD: and GLO:
// globals are reset at construction.
struct OutputHost : FakeServices {
  OutputHost();
  ~OutputHost();

  Host host;

  // One whole run of ECH35 on this host; returns GLOBALRESPONSE.
  int RunECH35();

 private:
  std::unique_ptr<Database> db_;
  std::unique_ptr<DataModule> data_;
  RecordingUtility utility_;
  std::unique_ptr<TextFile> asc4_;
};

}  // namespace ech35::testing::output
