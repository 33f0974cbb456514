// The README's commands, run as written: every fenced block marked "sh" runs
// in a fresh folder with a home of its own (so the demo database is made
// afresh on first use), the build folder's ech35 first on PATH, and must end
// with status 0. Blocks that need the PostgreSQL or CUPS test server run when
// it is there; the browser's part is played by tests/app/fake_browser.py,
// installed as xdg-open, which accepts the dialog and presses Imprimir.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/test_db_pg.h"
#include "support/command.h"

namespace ech35 {
namespace {

namespace fs = std::filesystem;

struct Block {
  std::string section;  // the heading it stands under
  int line = 0;         // of its opening fence
  std::string info;     // "sh", "json", "text", ""
  std::string text;
};

std::vector<Block> readme_blocks() {
  std::ifstream in(std::string(ECH35_SOURCE_DIR) + "/README.md");
  std::vector<Block> blocks;
  std::string line, section;
  Block* open = nullptr;
  for (int n = 1; std::getline(in, line); ++n) {
    if (open == nullptr && line.rfind("#", 0) == 0) section = line.substr(line.find_first_not_of("# "));
    if (line.rfind("```", 0) == 0) {
      if (open == nullptr) {
        blocks.push_back({section, n, line.substr(3), ""});
        open = &blocks.back();
      } else {
        open = nullptr;
      }
    } else if (open != nullptr) {
      open->text += line + "\n";
    }
  }
  return blocks;
}

std::vector<Block> runnable_blocks() {
  std::vector<Block> run;
  for (const Block& b : readme_blocks())
    if (b.info == "sh") run.push_back(b);
  return run;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string env_of(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A command in any block but "sh" would never be run: mark it sh.
TEST(Readme, EveryCommandIsInABlockThatRuns) {
  const auto blocks = readme_blocks();
  ASSERT_FALSE(blocks.empty());
  for (const Block& b : blocks) {
    if (b.info == "sh") continue;
    std::istringstream in(b.text);
    for (std::string l; std::getline(in, l);)
      EXPECT_FALSE(l.rfind("ech35 ", 0) == 0 || l.rfind("scripts/", 0) == 0)
          << "README.md:" << b.line << " (" << b.section << "): a command outside a ```sh block: " << l;
  }
}

void PrintTo(const Block& b, std::ostream* os) { *os << "README.md:" << b.line << " (" << b.section << ")"; }

class ReadmeBlock : public ::testing::TestWithParam<Block> {};

TEST_P(ReadmeBlock, RunsAsWritten) {
  const Block& b = GetParam();
  testing::TempDir dir;
  std::string script = b.text;
  // scripts/test is this suite itself.
  script = std::regex_replace(script, std::regex(R"((^|\n)scripts/test\b[^\n]*)"), "$1");

  const bool browser = has(script, "--preview web") || has(script, "--dialog web");
  std::string env = "env -u ECH35_DB -u XDG_DATA_HOME -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u PRINTER ";
  env += browser ? "DISPLAY=:ech35 " : "-u DISPLAY ";
  env += "LANG=C.UTF-8 ";
  env += "HOME=" + quoted(dir / "home") + " ";
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  fs::create_symlink(std::string(ECH35_SOURCE_DIR) + "/tests/app/fake_browser.py", bin / "xdg-open");
  env += "PATH=" + quoted(std::string(bin) + ":" + ECH35_BUILD_DIR + ":" + env_of("PATH")) + " ";

  std::unique_ptr<Database> pg;
  if (has(script, "postgresql://")) {
    const std::string url = env_of("ECH35_TEST_PG_URL");
    std::smatch m;
    if (!std::regex_match(url, m, std::regex(R"(postgres(?:ql)?://([^@/:]+)@([^:/]+):(\d+)/([^?]+).*)")))
      GTEST_SKIP() << "no PostgreSQL test server (scripts/test-services/postgres)";
    pg = testing::make_test_db("postgresql");
    ASSERT_TRUE(pg);
    const std::string uri = testing::pg_test_db_uri(*pg);
    const std::string schema = uri.substr(uri.rfind("%3D") + 3);
    // The server as libpq's variables name it, the test's own schema first on the search path.
    env += "PGUSER=" + m[1].str() + " PGHOST=" + m[2].str() + " PGPORT=" + m[3].str() + " PGDATABASE=" + m[4].str() +
           " PGOPTIONS=" + quoted("-c search_path=" + schema) + " ";
  }
  if (has(script, "lpstat") || has(script, "--queue")) {
    if (env_of("ECH35_TEST_CUPS_SERVER").empty()) GTEST_SKIP() << "no test print server (scripts/test-services/cups)";
    env += "CUPS_SERVER=" + env_of("ECH35_TEST_CUPS_SERVER") + " ";
  }

  const std::string file = dir / "block.sh";
  std::ofstream(file) << script;
  const std::string work = has(script, "scripts/") ? std::string(ECH35_SOURCE_DIR) : std::string(dir / "work");
  fs::create_directories(work);
  // A block that hangs fails in minutes, not at the suite's timeout.
  const testing::CommandResult r = testing::run_shell("cd " + quoted(work) + " && " + env +
                                                      "timeout 300 bash -euo pipefail " + quoted(file) + " 2>&1");
  const std::string& output = r.out;
  EXPECT_EQ(r.status, 0)
      << "README.md:" << b.line << " (" << b.section << ") ended with status " << r.status << "\n"
      << b.text << "--- its output:\n" << output;
  EXPECT_FALSE(has(output, "internal error")) << output;

  // The examples leave the demo database as they found it: its parameters
  // and grants are those of a demo made afresh.
  const auto state_of = [&](const std::string& home) {
    fs::create_directories(home);
    std::string text = testing::run_shell("cd " + quoted(work) + " && " + env + "HOME=" + quoted(home) +
                                          " bash -c 'ech35 param list --company 01; ech35 param list; ech35 grants'")
                           .out;
    for (size_t p; (p = text.find(home)) != std::string::npos;) text.replace(p, home.size(), "HOME");
    return text;
  };
  if (fs::exists(dir / "home/.local/share/ech35/demo.db")) {
    std::istringstream after(state_of(dir / "home")), fresh(state_of(dir / "fresh-home"));
    std::string a, f, differ;
    for (std::string prev; std::getline(fresh, f);) {
      if (!std::getline(after, a)) a = "(nothing)";
      if (a != f) {
        differ = prev + "\n  now:   " + a + "\n  fresh: " + f;
        break;
      }
      prev = f;
    }
    EXPECT_EQ(differ, "") << "README.md:" << b.line << " (" << b.section << ") changed the demo database";
  }
}

std::string block_name(const ::testing::TestParamInfo<Block>& info) {
  std::string name = "line" + std::to_string(info.param.line) + "_";
  for (char c : info.param.section) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeBlock, ::testing::ValuesIn(runnable_blocks()), block_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReadmeBlock);

}  // namespace
}  // namespace ech35
