// The Debian package: cpack builds it from the build tree; unpacked with
// dpkg -x into a folder of its own (no root, nothing installed on the
// machine), its command works from any other folder, with the fonts and the
// messages it carries.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/command.h"

namespace ech35 {
namespace {

namespace fs = std::filesystem;

struct Out {
  int status = -1;
  std::string text;  // stdout and stderr
};

Out sh(const std::string& command) {
  // Its input is /dev/null: nobody to answer a question.
  const testing::CommandResult r = testing::run_shell(command + " 2>&1");
  return {r.status, r.out};
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The package, built once with cpack into a folder of the tests' own.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (sh("command -v cpack && command -v dpkg-deb").status != 0) return;
    dir_ = new testing::TempDir;
    const std::string out = *dir_ / "out";
    built_ = sh("cpack -G DEB --config '" + std::string(ECH35_BUILD_DIR) + "/CPackConfig.cmake' -B '" + out + "'");
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().extension() == ".deb") deb_ = e.path();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "no cpack or dpkg-deb";
    ASSERT_EQ(built_.status, 0) << built_.text;
    ASSERT_FALSE(deb_.empty()) << built_.text;
  }

  static testing::TempDir* dir_;
  static Out built_;
  static std::string deb_;
};

testing::TempDir* Package::dir_ = nullptr;
Out Package::built_;
std::string Package::deb_;

// lintian finds nothing to say, at every level (overrides aside: Spanish
// words of the demo texts); the program is hardened as Debian's own are.
TEST_F(Package, IsLintianCleanAndHardened) {
  const std::string& deb = deb_;
  if (sh("command -v lintian").status != 0) GTEST_SKIP() << "no lintian (scripts/install-deps installs it)";
  const Out lint = sh("lintian --fail-on error,warning,info,pedantic -E -I --pedantic '" + deb + "'");
  std::string tags;
  for (size_t at = 0; at < lint.text.size();) {
    const size_t nl = lint.text.find('\n', at);
    const std::string line = lint.text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? lint.text.size() : nl + 1;
    if (line.size() > 2 && line[1] == ':' && std::string("EWIPX").find(line[0]) != std::string::npos)
      tags += line + "\n";
  }
  EXPECT_EQ(tags, "");
  EXPECT_EQ(lint.status, 0) << lint.text;

  const std::string root = *dir_ / "hardened";
  ASSERT_EQ(sh("dpkg -x '" + deb + "' '" + root + "'").status, 0);
  const std::string bin = "'" + root + "/usr/bin/ech35'";
  EXPECT_TRUE(has(sh("readelf -hW " + bin).text, "DYN (Position-Independent Executable file)"));
  const std::string dynamic = sh("readelf -dW " + bin).text;
  EXPECT_TRUE(has(dynamic, "BIND_NOW") || has(dynamic, "Flags: NOW")) << dynamic;
  EXPECT_TRUE(has(sh("readelf -lW " + bin).text, "GNU_RELRO"));
  EXPECT_TRUE(has(sh("nm -D " + bin).text, "_chk@")) << "no fortified calls";
  EXPECT_TRUE(has(sh("nm -D " + bin).text, "__stack_chk_fail")) << "no stack protection";

  const std::string copyright = testing::read_file(root + "/usr/share/doc/ech35/copyright");
  EXPECT_TRUE(has(copyright, "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
  const Out changelog = sh("zcat '" + root + "/usr/share/doc/ech35/changelog.gz'");
  EXPECT_TRUE(has(changelog.text, "ech35 (" + sh("dpkg-deb -f '" + deb + "' Version").text.substr(0, 5)))
      << changelog.text;
  const Out maintainer = sh("dpkg-deb -f '" + deb + "' Maintainer");
  EXPECT_TRUE(has(changelog.text, " -- " + maintainer.text.substr(0, maintainer.text.find('\n')) + "  "))
      << changelog.text;
}

// The manual page has the sections a user looks for, and every command.
TEST_F(Package, TheManualPageTellsTheFormatsAndExamples) {
  const std::string root = *dir_ / "man";
  ASSERT_EQ(sh("dpkg -x '" + deb_ + "' '" + root + "'").status, 0);
  const Out man = sh("zcat '" + root + "/usr/share/man/man1/ech35.1.gz'");
  ASSERT_EQ(man.status, 0) << man.text;
  for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH COMMANDS", ".SH \"REQUEST FILE\"",
                              ".SH \"SUMMARY FILE\"", ".SH EXAMPLES", ".SH \"EXIT STATUS\"", ".SH ENVIRONMENT",
                              ".SH FILES", ".SH \"SEE ALSO\""})
    EXPECT_TRUE(has(man.text, std::string(section) + "\n")) << section;
  for (const char* words : {"ech35 print", "ech35 demo-db", "ech35 param set", "ech35 render", "KRD:NCOPIAS",
                            "\"response\"", "lpstat", "\\-\\-dialog web"})
    EXPECT_TRUE(has(man.text, words)) << words;
  if (sh("command -v man").status == 0) {
    const Out shown = sh("(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l '" + root +
                         "/usr/share/man/man1/ech35.1.gz' 2>&1 >/dev/null) | cat");
    EXPECT_EQ(shown.text, "") << "groff's warnings";
  }
}

TEST_F(Package, TheDebInstallsAndItsCommandWorksFromAnotherFolder) {
  const std::string& deb = deb_;
  const std::string root = *dir_ / "root", elsewhere = *dir_ / "elsewhere", home = *dir_ / "home";
  fs::create_directories(elsewhere);

  // Depends: the run-time libraries and the two font packages; all of them
  // installable here (apt's simulation resolves them without installing).
  const Out depends = sh("dpkg-deb -f '" + deb + "' Depends");
  for (const char* p : {"fonts-liberation2", "fonts-cardo", "colord-data", "libcairo2", "libpq5", "libsqlite3-0",
                        "libcups2", "libfontconfig1", "libfreetype6", "zlib1g"})
    EXPECT_TRUE(has(depends.text, p)) << p << " in " << depends.text;
  EXPECT_FALSE(has(depends.text, "-dev")) << depends.text;
  const Out simulated = sh("apt-get install -s -q '" + deb + "'");
  EXPECT_EQ(simulated.status, 0) << simulated.text;

  ASSERT_EQ(sh("dpkg -x '" + deb + "' '" + root + "'").status, 0);
  const std::string ech35 = root + "/usr/bin/ech35";
  ASSERT_TRUE(fs::exists(ech35));
  // The libraries loaded on first use are depended on, not linked: a run
  // that needs none of them does not load them.
  const Out needed = sh("readelf -d '" + ech35 + "'");
  ASSERT_EQ(needed.status, 0) << needed.text;
  for (const char* lib : {"libpq", "libcups", "libcairo", "libcpp-httplib", "libsqlite3", "libfontconfig",
                          "libfreetype", "libz"})
    EXPECT_FALSE(has(needed.text, std::string("[") + lib)) << lib << " linked: " << needed.text;
  EXPECT_TRUE(fs::exists(root + "/usr/share/man/man1/ech35.1.gz"));
  // Run from another folder, with a home of its own and no demo database yet.
  const std::string env = "cd '" + elsewhere + "' && env -u ECH35_DB -u XDG_DATA_HOME -u LANGUAGE -u LC_ALL HOME='" +
                          home + "' LANG=C.UTF-8 ";
  const Out version = sh(env + ech35 + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(has(version.text, "fonts: " + root + "/usr/bin/../share/ech35/fonts.conf")) << version.text;
  EXPECT_TRUE(has(version.text, "messages: " + root + "/usr/bin/../share/locale")) << version.text;

  const Out invoices = sh(env + ech35 + " invoices");
  EXPECT_EQ(invoices.status, 0) << invoices.text;
  EXPECT_TRUE(has(invoices.text, "made the demo database " + home + "/.local/share/ech35/demo.db")) << invoices.text;
  EXPECT_EQ(sh(env + ech35 + " demo-db d.db").status, 0);
  const Out print = sh(env + ech35 +
                       " print --db d.db --user ana --app FACTURACION --company 01 --invoice 1001 --dest Disco "
                       "--printer PDF --tmpfile f.pdf --preview-answer print");
  EXPECT_EQ(print.status, 0) << print.text;
  ASSERT_TRUE(fs::exists(elsewhere + "/f.pdf")) << print.text;
  const Out fonts = sh("pdffonts '" + elsewhere + "/f.pdf'");
  if (fonts.status == 0) {
    EXPECT_TRUE(has(fonts.text, "LiberationSans")) << fonts.text;
  }
  const Out spanish = sh(env + "LANG=es_CO.UTF-8 " + ech35 + " print --help");
  EXPECT_TRUE(has(spanish.text, "Uso: ech35 print")) << spanish.text;
}

}  // namespace
}  // namespace ech35
