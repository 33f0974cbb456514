#include "host/request.h"

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "base/cp1252.h"
#include "base/i18n.h"
#include "host/globals.h"

namespace ech35 {
namespace {

using nlohmann::json;

enum class Kind { Text, Number, Flag };

// Every key of the request but GLO:QGCIG: its global, its kind and what it
// holds (characters of a text, the range of a number).
struct Key {
  const char* name;
  Kind kind;
  size_t capacity;
  int64_t min, max;
  void (*store)(const Request::Setting&);
};

template <typename T>
constexpr size_t capacity_of() {
  if constexpr (requires { T::kCapacity; })
    return T::kCapacity;
  else
    return T::kLength;
}
#define ECH35_TEXT(name, global) \
  {name, Kind::Text, capacity_of<decltype(global)>(), 0, 0, [](const Request::Setting& s) { global = s.text; }}
#define ECH35_NUMBER(name, global, lo, hi)          \
  {name, Kind::Number, 0, lo, hi, [](const Request::Setting& s) { \
     global = static_cast<decltype(global)>(s.number);             \
   }}
#define ECH35_FLAG(name, global) \
  {name, Kind::Flag, 0, 0, 1, [](const Request::Setting& s) { global = static_cast<uint8_t>(s.number); }}

const Key kKeys[] = {
    ECH35_TEXT("GLO:CIAUSR", GLO.CIAUSR),
    ECH35_TEXT("GLO:TP_APLICACION", GLO.TP_APLICACION),
    ECH35_TEXT("GLO:EMPRESA", GLO.EMPRESA),
    ECH35_TEXT("GLO:NIT", GLO.NIT),
    ECH35_TEXT("GLO:USUARIO", GLO.USUARIO),
    ECH35_TEXT("KRD:APLICACION", KRD.APLICACION),
    ECH35_TEXT("KRD:USUARIO", KRD.USUARIO),
    ECH35_TEXT("KRD:DESTINO", KRD.DESTINO),
    ECH35_TEXT("KRD:GENPRINT", KRD.GENPRINT),
    ECH35_TEXT("KRD:TMPFILE", KRD.TMPFILE),
    ECH35_TEXT("KRD:TYPEFACE", KRD.TYPEFACE),
    ECH35_NUMBER("KRD:NCOPIAS", KRD.NCOPIAS, 1, 999),
    // As --font, and 0: each control keeps its own size.
    ECH35_NUMBER("KRD:FONTSIZE", KRD.FONTSIZE, 0, 200),
    ECH35_NUMBER("KRD:FONTCOLOR", KRD.FONTCOLOR, INT32_MIN, INT32_MAX),
    ECH35_NUMBER("KRD:FONTSTYLE", KRD.FONTSTYLE, INT32_MIN, INT32_MAX),
    ECH35_FLAG("KRD:SLCFONT", KRD.SLCFONT),
    ECH35_FLAG("KRD:LANDSCAPE", KRD.LANDSCAPE),
};
#undef ECH35_TEXT
#undef ECH35_NUMBER
#undef ECH35_FLAG

constexpr size_t kConsecutive = decltype(QGCIGQueue::CNSFCT)::kCapacity;

struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A text of the file as the refusal quotes it: control characters as \xNN,
// so that the refusal stays one line and no escape reaches the terminal.
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string text_of(const json& v, const std::string& key, size_t capacity) {
  if (!v.is_string()) throw Refused(trf("{} must be a text", shown(key)));
  const auto& s = v.get_ref<const std::string&>();
  if (const std::string p = text_problem(s, capacity); !p.empty())
    throw Refused(trf("{} {}: {}", shown(key), p, shown(s)));
  return from_utf8(s);
}

int64_t number_of(const json& v, const Key& k) {
  if (k.kind == Kind::Flag && v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (k.kind == Kind::Flag && !v.is_number_integer()) throw Refused(trf("{} must be true, false, 0 or 1", k.name));
  if (!v.is_number_integer()) throw Refused(trf("{} must be a whole number", k.name));
  // A number beyond 64 bits reads as unsigned.
  const bool big = v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX);
  const int64_t n = big ? INT64_MAX : v.get<int64_t>();
  if (big || n < k.min || n > k.max) {
    if (k.kind == Kind::Flag) throw Refused(trf("{} must be true, false, 0 or 1", k.name));
    throw Refused(trf("{} must be a whole number from {} to {}", k.name, k.min, k.max));
  }
  return n;
}

}  // namespace

std::string text_problem(std::string_view utf8, size_t capacity) {
  if (utf8.find('\0') != std::string_view::npos) return tr("holds a zero byte");
  const std::string cp = from_utf8(utf8);
  if (to_utf8(cp) != utf8) return tr("holds a character outside Windows-1252");
  if (cp.size() > capacity) return trf("holds at most {} characters", capacity);
  return {};
}

std::string shown_text(std::string_view text) { return shown(text); }

RequestResult parse_request(std::string_view text) {
  RequestResult out;
  try {
    json r;
    Request req;
    // The entries of GLO:QGCIG go straight into the request's list as they
    // are read, instead of into the parsed object first: a request may name
    // hundreds of thousands. The first one refused is told in the order of
    // the keys, as any other value's refusal.
    std::string queue_refusal;
    try {
      // The request is one object of texts, numbers and one list of texts:
      // anything nested deeper is refused as it is read.
      std::set<std::string> seen;
      bool in_queue = false;  // within the list of GLO:QGCIG
      std::string key;        // the key of the value being read
      const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth > 3) throw Refused(tr("a request value nests deeper than a list of texts"));
        if (event == json::parse_event_t::key && depth == 1) {
          key = parsed.get<std::string>();
          if (!seen.insert(key).second) throw Refused(trf("key {} is given twice", shown(key)));
        }
        if (depth == 1 && key == "GLO:QGCIG") {
          if (event == json::parse_event_t::array_start) in_queue = true;
          if (event == json::parse_event_t::array_end) in_queue = false;
          return true;
        }
        if (!in_queue || depth != 2 || event == json::parse_event_t::array_end ||
            event == json::parse_event_t::object_end)
          return true;
        // An entry of the list: kept in the request, not in the parsed object.
        if (queue_refusal.empty()) {
          try {
            req.invoices.push_back(text_of(parsed, tr("an invoice consecutive"), kConsecutive));
          } catch (const Refused& e) {
            queue_refusal = e.what();
          }
        }
        return false;
      };
      // parse takes the whole text: anything after the value is an error.
      r = json::parse(text.begin(), text.end(), check);
    } catch (const json::exception& e) {
      throw Refused(trf("not valid JSON: {}", e.what()));
    }
    if (!r.is_object()) throw Refused(tr("must hold one JSON object"));
    for (const auto& [key, v] : r.items()) {
      if (key == "GLO:QGCIG") {
        if (!v.is_array()) throw Refused(tr("GLO:QGCIG must be a list of invoice consecutives"));
        if (!queue_refusal.empty()) throw Refused(queue_refusal);
        continue;
      }
      const Key* k = nullptr;
      for (const Key& c : kKeys)
        if (key == c.name) k = &c;
      if (k == nullptr) throw Refused(trf("unknown key {}", shown(key)));
      Request::Setting s{key, {}, 0};
      if (k->kind == Kind::Text)
        s.text = text_of(v, key, k->capacity);
      else
        s.number = number_of(v, *k);
      req.settings.push_back(std::move(s));
    }
    out.request = std::move(req);
  } catch (const Refused& e) {
    out.error = e.what();
  } catch (const std::exception& e) {
    out.error = trf("cannot be read: {}", e.what());
  }
  return out;
}

void apply_request(const Request& r) {
  GLO.QGCIG.Add(r.invoices);
  for (const auto& s : r.settings)
    for (const Key& k : kKeys)
      if (s.key == k.name) k.store(s);
}

}  // namespace ech35
