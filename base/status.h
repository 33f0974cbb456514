// One result type for the edges of the system (database, files, print system).
// The run's routines never throw; backend errors become a Status once, where
// they arise.
#pragma once

#include <string>
#include <utility>

namespace ech35 {

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Ok() { return {}; }
  static Status Error(std::string message) { return Status(std::move(message)); }
  // An error of the system: code is its error number (errno), which callers
  // may look at to say what to do ("no space left": free some).
  static Status Error(std::string message, int code) {
    Status s(std::move(message));
    s.code_ = code;
    return s;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }
  int code() const { return code_; }  // 0 unless a system error

 private:
  explicit Status(std::string m) : failed_(true), message_(std::move(m)) {}
  bool failed_ = false;
  std::string message_;
  int code_ = 0;
};

}  // namespace ech35
