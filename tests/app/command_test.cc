// The ech35 command: exit statuses, errors, the request file and the summary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string err;
};

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ech35-cmd-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    db = (dir / "demo.db").string();
    ASSERT_EQ(run("demo-db " + db).status, 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  Result run(const std::string& args) {
    const std::string errfile = (dir / "stderr.txt").string();
    const std::string cmd = std::string(ECH35_BINARY) + " " + args + " </dev/null 2>" + errfile + " >/dev/null";
    const int rc = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream in(errfile);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
  }
  std::string write(const std::string& name, const std::string& text) {
    const auto p = (dir / name).string();
    std::ofstream(p) << text;
    return p;
  }
  std::string print_args() { return "print --db " + db + " --user ana --app FACTURACION --company 01 "; }

  fs::path dir;
  std::string db;
};

TEST_F(Command, GrantedUserGetsResponseOneAndOthersThree) {
  EXPECT_EQ(run(print_args()).status, 0);
  EXPECT_EQ(run("print --db " + db + " --user bob --app FACTURACION").status, 3);
  EXPECT_EQ(run("grant --db " + db + " bob FACTURACION ECH35").status, 0);
  EXPECT_EQ(run("print --db " + db + " --user bob --app FACTURACION").status, 0);
  EXPECT_EQ(run("revoke --db " + db + " bob FACTURACION ECH35").status, 0);
  EXPECT_EQ(run("print --db " + db + " --user bob --app FACTURACION").status, 3);
  // A grant for another process does not let the user run this one.
  EXPECT_EQ(run("grant --db " + db + " bob FACTURACION ECH99").status, 0);
  EXPECT_EQ(run("print --db " + db + " --user bob --app FACTURACION").status, 3);
}

TEST_F(Command, DialogAnswersGiveTheirResponses) {
  EXPECT_EQ(run(print_args() + "--dialog give-up").status, 3);
  EXPECT_EQ(run(print_args() + "--dialog cancel --dest Disco").status, 3);
  EXPECT_EQ(run(print_args() + "--dialog confirm").status, 0);
}

TEST_F(Command, ErrorsOfTheCommandExitOneWithOneLine) {
  const std::string bad_json = write("bad.json", "{\"GLO:QGCIG\": [\"1001\"");
  const std::string unknown = write("unknown.json", "{\"GLO:NOPE\": 1}");
  const std::string wrong_type = write("type.json", "{\"GLO:QGCIG\": \"1001\"}");
  const std::string long_tmpfile = write("long.json", "{\"KRD:TMPFILE\": \"" + std::string(61, 't') + "\"}");
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {print_args() + "--request " + bad_json, "not valid JSON"},
      {print_args() + "--request " + unknown, "unknown key GLO:NOPE"},
      {print_args() + "--request " + wrong_type, "GLO:QGCIG must be a list"},
      {print_args() + "--request " + (dir / "missing.json").string(), "cannot read the request file"},
      {print_args() + "--dialog maybe", "--dialog must be"},
      {print_args() + "--preview-answer later", "--preview-answer must be"},
      {print_args() + "--font Arial,x,0,400", "is not a number"},
      {print_args() + "--copies 0", "--copies must be"},
      {"print --db " + (dir / "nowhere.db").string(), "no database at"},
      {print_args() + "--tmpfile " + std::string(61, 'x'), "--tmpfile holds at most 60 characters"},
      {print_args() + "--printer " + std::string(31, 'p'), "--printer holds at most 30 characters"},
      {print_args() + "--invoice " + std::string(41, '1'), "an invoice consecutive holds at most 40"},
      {print_args() + "--request " + long_tmpfile, "KRD:TMPFILE holds at most 60"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere.db"));
}

TEST_F(Command, SummaryIsWrittenForRefusedRunsToo) {
  const std::string s = (dir / "s.json").string();
  ASSERT_EQ(run("print --db " + db + " --user bob --app FACTURACION --summary " + s).status, 3);
  std::ifstream in(s);
  const auto j = nlohmann::json::parse(in);
  EXPECT_EQ(j["response"], 2);
  EXPECT_TRUE(j["pages"].empty());
}

TEST_F(Command, RequestFileFillsTheGlobalsAndOptionsOverrideIt) {
  const std::string req = write("r.json", R"({"GLO:QGCIG": [], "GLO:CIAUSR": "01", "KRD:USUARIO": "bob",
      "KRD:APLICACION": "FACTURACION", "KRD:DESTINO": "", "KRD:NCOPIAS": 2})");
  EXPECT_EQ(run("print --db " + db + " --request " + req).status, 3);
  EXPECT_EQ(run("print --db " + db + " --request " + req + " --user ana").status, 0);
}

}  // namespace
