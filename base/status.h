// One result type for the edges of the system (database, files, print system).
// The run's routines never throw; backend errors become a Status once, where
// they arise.
#pragma once

#include <string>
#include <utility>

namespace ech35 {

class Status {
 public:
  Status() = default;
  static Status Ok() { return {}; }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string m) : failed_(true), message_(std::move(m)) {}
  bool failed_ = false;
  std::string message_;
};

}  // namespace ech35
