// The option parser (CLI11) in the user's language: the types and layout of
// its help, and its messages in the command's words.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

namespace ech35::app {

// The help's formatter: labels, types ("TEXT", "INT in [1 - 2400]") and the
// names of the arguments in the user's language, the columns aligned by
// characters (not bytes).
std::shared_ptr<CLI::Formatter> make_help_formatter();

// The parser's own message (e.what()) in the command's words and language;
// the message as it is when no rule knows it.
std::string parser_message(const std::string& what);

// A type or argument name as the help shows it ("TEXT" -> "TEXTO").
std::string shown_type(const std::string& type);
std::string shown_argument(const std::string& name);

}  // namespace ech35::app
