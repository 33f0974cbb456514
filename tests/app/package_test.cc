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

TEST(Package, TheDebInstallsAndItsCommandWorksFromAnotherFolder) {
  if (sh("command -v cpack && command -v dpkg-deb").status != 0) GTEST_SKIP() << "no cpack or dpkg-deb";
  testing::TempDir dir;
  const std::string out = dir / "out", root = dir / "root", elsewhere = dir / "elsewhere", home = dir / "home";
  fs::create_directories(elsewhere);
  const Out built = sh("cpack -G DEB --config '" + std::string(ECH35_BUILD_DIR) + "/CPackConfig.cmake' -B '" + out + "'");
  ASSERT_EQ(built.status, 0) << built.text;
  std::string deb;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << built.text;

  // Depends: the run-time libraries and the two font packages; all of them
  // installable here (apt's simulation resolves them without installing).
  const Out depends = sh("dpkg-deb -f '" + deb + "' Depends");
  for (const char* p : {"fonts-liberation2", "fonts-cardo", "colord-data", "libcairo2", "libpq5", "libsqlite3-0",
                        "libcups2", "libcpp-httplib"})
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
  for (const char* lib : {"libpq", "libcups", "libcairo", "libcpp-httplib"})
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
