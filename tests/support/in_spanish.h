// Spanish messages for as long as the object lives (LANGUAGE=es over the
// C.UTF-8 locale, whether or not the machine has generated es_CO), and the
// process's message locale as it was afterwards.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include "base/i18n.h"

namespace ech35::testing {

class InSpanish {
 public:
  InSpanish() {
    const char* l = std::getenv("LANGUAGE");
    saved_language_ = l != nullptr ? l : "";
    had_language_ = l != nullptr;
    saved_locale_ = std::setlocale(LC_MESSAGES, nullptr);
    ::setenv("LANGUAGE", "es", 1);
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    init_messages();
  }
  ~InSpanish() {
    if (had_language_)
      ::setenv("LANGUAGE", saved_language_.c_str(), 1);
    else
      ::unsetenv("LANGUAGE");
    std::setlocale(LC_MESSAGES, saved_locale_.c_str());
  }
  InSpanish(const InSpanish&) = delete;
  InSpanish& operator=(const InSpanish&) = delete;

 private:
  std::string saved_language_, saved_locale_;
  bool had_language_ = false;
};

}  // namespace ech35::testing
