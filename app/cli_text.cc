#include "app/cli_text.h"

#include <fmt/args.h>

#include <regex>
#include <sstream>
#include <vector>

#include "base/i18n.h"

namespace ech35::app {
namespace {

// Characters on the terminal: UTF-8 continuation bytes take no column.
size_t columns_of(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// name padded to width columns, then the description, its lines under each
// other (CLI11's own layout, by characters).
std::string help_line(std::string name, const std::string& description, size_t width) {
  name = "  " + name;
  std::string out = name;
  if (!description.empty()) {
    if (columns_of(name) >= width) out += "\n" + std::string(width, ' ');
    else out += std::string(width - columns_of(name), ' ');
    for (char c : description) {
      out += c;
      if (c == '\n') out += std::string(width, ' ');
    }
  }
  return out + "\n";
}

// The parser writes decimal bounds as 2400.000000.
std::string plain_number(const std::string& v) {
  static const std::regex decimal("(-?\\d+)\\.(\\d*?)0+");
  std::smatch d;
  if (!std::regex_match(v, d, decimal)) return v;
  return d[2].length() > 0 ? d[1].str() + "." + d[2].str() : d[1].str();
}

// One part of a type: a type name, a range, a set of values.
std::string shown_part(const std::string& part) {
  static const std::regex range("(\\w+) in \\[(\\S+) - (\\S+)\\]");
  std::smatch m;
  if (std::regex_match(part, m, range)) return plain_number(m[2].str()) + "-" + plain_number(m[3].str());
  // TRANSLATORS: the kinds of value an option takes, in the help.
  if (part == "TEXT") return tr("TEXT");
  if (part == "INT" || part == "UINT" || part == "FLOAT" || part == "NUMBER") return tr("NUMBER");
  if (part == "FILE") return tr("FILE");
  if (part == "DIR") return tr("FOLDER");
  if (part == "PATH(existing)" || part == "PATH") return tr("PATH");
  return part;
}

class HelpFormatter final : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    return help_line(make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt),
                     get_column_width());
  }

  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override {
    return is_positional ? shown_argument(opt->get_name(true, false)) : CLI::Formatter::make_option_name(opt, false);
  }

  // CLI11's own, with the types shown in the user's language.
  std::string make_option_opts(const CLI::Option* opt) const override {
    std::ostringstream out;
    if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
    if (opt->get_type_size() != 0) {
      if (!opt->get_type_name().empty()) out << " " << shown_type(opt->get_type_name());
      if (!opt->get_default_str().empty()) out << "=" << opt->get_default_str();
      if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) out << " ...";
      else if (opt->get_expected_min() > 1) out << " x " << opt->get_expected();
      if (opt->get_required()) out << " " << get_label("REQUIRED");
    }
    if (!opt->get_needs().empty()) {
      out << " " << get_label("Needs") << ":";
      for (const CLI::Option* op : opt->get_needs()) out << " " << op->get_name();
    }
    if (!opt->get_excludes().empty()) {
      out << " " << get_label("Excludes") << ":";
      for (const CLI::Option* op : opt->get_excludes()) out << " " << op->get_name();
    }
    return out.str();
  }

  std::string make_subcommand(const CLI::App* sub) const override {
    return help_line(sub->get_display_name(), sub->get_description(), get_column_width());
  }
};

}  // namespace

std::shared_ptr<CLI::Formatter> make_help_formatter() { return std::make_shared<HelpFormatter>(); }

std::string shown_type(const std::string& type) {
  // "TEXT:{a,b}", "INT:INT in [1 - 9]": the type, then what its validators allow.
  std::string out;
  size_t at = 0;
  int depth = 0;
  for (size_t i = 0; i <= type.size(); ++i) {
    if (i < type.size() && (type[i] == '{' || type[i] == '[')) ++depth;
    if (i < type.size() && (type[i] == '}' || type[i] == ']')) --depth;
    if (i == type.size() || (type[i] == ':' && depth == 0)) {
      const std::string part = shown_part(type.substr(at, i - at));
      // A range repeats the type: "NÚMERO:1-9", not "NÚMERO:NÚMERO 1-9".
      if (!out.empty()) out += ":";
      out += part;
      at = i + 1;
    }
  }
  return out;
}

// The names of the commands' arguments, as the commands give them.
constexpr const char* kArguments[] = {
    // TRANSLATORS: the names of the commands' arguments in the help and the
    // messages; letters A to Z only, as the option parser takes them.
    N_("DB"), N_("USER"), N_("APPLICATION"), N_("PROCESS"), N_("NAME"), N_("VALUE"), N_("files"), N_("page"),
};

std::string shown_argument(const std::string& name) {
  for (const char* a : kArguments)
    if (name == a) return tr(a);
  return name;
}

std::string parser_message(const std::string& what) {
  struct Rule {
    const char* english;  // the parser's message
    const char* ours;     // the message with its fields {}
  };
  static const Rule rules[] = {
      {"The following arguments? (?:was|were) not expected: (.*)", N_("unexpected argument: {}")},
      {"A subcommand is required", N_("name a command")},
      {"Subcommand required", N_("name a command")},
      {"(?:Requires at least|Requires at most) .* subcommands?.*", N_("name a command")},
      {"(.*): At Most (\\d+) required but received (\\d+)", N_("{0}: {2} values given, it takes at most {1}")},
      {"(.*): At least (\\d+) required but received (\\d+)", N_("{0}: {2} values given, it takes at least {1}")},
      {"(.*): (?:\\d+ )?required (.*) missing", N_("{} needs a value ({})")},
      {"Expected exactly (\\d+) arguments to (.*), got (\\d+)", N_("{1}: {2} values given, it takes {0}")},
      {"Expected at least (\\d+) arguments to (.*), got (\\d+)", N_("{1}: {2} values given, it takes at least {0}")},
      {"(.*) is required", N_("{} is required")},
      {"(.*) requires (.*)", N_("{} needs {} as well")},
      {"(.*) excludes (.*)", N_("{} cannot go with {}")},
      {"Could not convert: (.*) = (.*)", N_("{}: \"{}\" is not a valid value")},
      {"The value (.*) is not an allowed value for (.*)", N_("{1}: \"{0}\" is not an allowed value")},
      {"(.*): Value (.*) not in range (.*) to (.*)", N_("{}: {} is not between {} and {}")},
      {"(.*): (.*) not in \\{(.*)\\}", N_("{}: \"{}\" is not one of {}")},
      {"(.*): too many inputs for a flag", N_("{}: takes no value")},
      {"(.*): Should be true/false or a number", N_("{}: give true, false or a number")},
      {"(.*): (.*)", N_("{}: {}")},
  };
  std::smatch m;
  for (const Rule& r : rules) {
    if (!std::regex_match(what, m, std::regex(r.english))) continue;
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    for (size_t i = 1; i < m.size(); ++i) {
      // Types and argument names as the help shows them.
      std::string v = plain_number(m[i].str());
      if (v == "TEXT" || v == "INT" || v == "UINT" || v == "FLOAT") v = shown_type(v);
      else v = shown_argument(v);
      args.push_back(v);
    }
    return format_translated(r.ours, tr(r.ours), args);
  }
  return what;
}

}  // namespace ech35::app
