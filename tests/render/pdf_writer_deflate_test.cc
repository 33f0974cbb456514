// Content streams compressed against a model: whatever the stream and the
// model, the zlib stream inflates to the stream (read by zlib, which refuses
// code tables that are not whole), and the lines a stream shares with its
// model are found.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "render/pdf_writer_deflate.h"

namespace ech35 {
namespace {

// The stream a zlib stream holds; "<bad>" when zlib cannot read it.
std::string inflated(const std::string& z) {
  for (size_t room = 4 * z.size() + 1024;; room *= 2) {
    std::string out(room, '\0');
    uLongf size = out.size();
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(z.data()),
                              z.size());
    if (rc == Z_BUF_ERROR && room < (size_t{1} << 28)) continue;
    if (rc != Z_OK) return "<bad>";
    out.resize(size);
    return out;
  }
}

// A page of a form as its content stream: the same labels and rules on every
// page, the customer's name and one line per item of its own.
std::string form_stream(const std::string& name, int items, int seed) {
  std::string s = "0.072 0 0 -0.072 0 792 cm 0 j 2 J 0 g 0 G\nBT\n/F0 222 Tf\n1 0 0 -1 6520.0 524 Tm (FACTURA) Tj\n";
  s += fmt::format("1 0 0 -1 6873.3 988 Tm ({:06d}) Tj\nET\n", seed);
  s += "BT\n/F1 111 Tf\n1 0 0 -1 385.0 1027 Tm (Facturacion Autorizada por Computador) Tj\nET\n10 w\n374 2198 6302 792 re\nS\n";
  s += "q 1052 2239 5604 178 re W n\nBT\n/F2 139 Tf\n1 0 0 -1 1052.0 2374 Tm (" + name + ") Tj\nET\nQ\n";
  for (int i = 0; i < items; ++i) {
    s += fmt::format("q 583 {} 4917 188 re W n\nBT\n/F0 125 Tf\n1 0 0 -1 583.0 {} Tm (Item {} of {}) Tj\nET\nQ\n",
                     3302 + 177 * i, 3415 + 177 * i, i * seed % 97, name.substr(0, static_cast<size_t>(i % 9)));
    s += fmt::format("BT\n/F0 139 Tf\n1 0 0 -1 {:.1f} {} Tm ({},{:03d}.00) Tj\nET\n", 6939.4 + i % 3, 3438 + 177 * i,
                     (seed + i) % 1000, i * 7 % 1000);
  }
  s += "374 2979 5135 302 re\n5510 2979 1042 302 re\nS\nBT\n/F0 111 Tf\n1 0 0 -1 2583.0 3152 Tm (Descripcion) Tj\nET\n";
  s += "BT\n/F0 111 Tf\n1 0 0 -1 5739.0 3152 Tm (Total) Tj\nET\n";
  return s;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < s.size()) {
    const size_t nl = s.find('\n', at);
    const size_t end = nl == std::string::npos ? s.size() : nl + 1;
    lines.push_back(s.substr(at, end - at));
    at = end;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l;
  return s;
}

// Every byte value, newlines among them, and runs that copy far back.
std::string bytes_of_every_value(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < n) {
    if (s.size() > 300 && random() % 4 == 0) {
      const size_t from = random() % (s.size() - 260), len = 3 + random() % 255;
      s += s.substr(from, len);
    } else {
      s += static_cast<char>(random() % 256);
    }
  }
  return s;
}

// Bytes compared in place: a difference at any place of any length found,
// and nothing read past the length (the bytes after it differ).
TEST(ModelDeflater, BytesComparedInPlaceFindEveryDifference) {
  for (size_t n = 0; n <= 40; ++n) {
    std::string a(n, 'x'), b(n, 'x');
    a += 'a';
    b += 'b';
    EXPECT_TRUE(pdf::same_bytes(a.data(), b.data(), n)) << n;
    for (size_t at = 0; at < n; ++at) {
      std::string c = b;
      c[at] = 'y';
      EXPECT_FALSE(pdf::same_bytes(a.data(), c.data(), n)) << n << " " << at;
    }
  }
}

TEST(ModelDeflater, StreamsInflateToThemselvesWhateverTheirModel) {
  const std::string model = form_stream("Sofía Restrepo Sánchez", 8, 1);
  std::vector<std::string> reversed = lines_of(model);
  std::reverse(reversed.begin(), reversed.end());
  std::vector<std::string> repeated = lines_of(model);
  repeated.insert(repeated.end(), repeated.begin(), repeated.end());
  std::string long_model, long_stream;  // past the reach of a copy (32 KiB)
  for (int i = 0; i < 20; ++i) long_model += form_stream(fmt::format("Customer {}", i), 8, i);
  for (int i = 0; i < 20; ++i) long_stream += form_stream(fmt::format("Customer {}", i * 3 % 20), 7 + i % 3, i);
  struct Case {
    const char* what;
    std::string model, stream;
    double least_found;  // the share of the stream found in the model at least
  };
  const Case cases[] = {
      {"the model itself", model, model, 1.0},
      {"another customer and invoice", model, form_stream("Panificadora Núñez Hermanos & Cía.", 8, 2), 0.7},
      {"fewer items", model, form_stream("Ana", 3, 3), 0.5},
      {"more items", model, form_stream("Luis Gómez", 30, 4), 0.4},
      {"the model's lines the other way round", model, joined(reversed), 0.9},
      {"the model twice", model, joined(repeated), 1.0},
      {"the model without its last newline", model, model.substr(0, model.size() - 1), 0.9},
      {"the model with a line more at the end, no newline", model, model + "BT", 0.9},
      {"an empty stream", model, "", 0},
      {"an empty model", "", model, 0},
      {"one line of the model many times", model, [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += i % 2 ? "ET\n" : "Q\n";
         return s;
       }(), 1.0},
      {"a long line of one byte", model, std::string(5000, 'x') + "\n" + model, 0.2},
      {"bytes of every value", model, bytes_of_every_value(40000, 7), 0},
      {"a model of bytes of every value", bytes_of_every_value(40000, 8), bytes_of_every_value(40000, 8), 1.0},
      {"streams longer than a copy reaches", long_model, long_stream, 0.5},
  };
  pdf::ModelDeflater deflater;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pdf::StreamModel m(c.model);
    std::string z;
    const double found = deflater.Deflate(c.stream, &m, z);
    EXPECT_EQ(inflated(z), c.stream);
    EXPECT_GE(found, c.least_found);
    // The same stream without a model: every byte searched.
    deflater.Deflate(c.stream, nullptr, z);
    EXPECT_EQ(inflated(z), c.stream);
  }
}

// Pages made of the model's lines changed at random: lines dropped, added,
// moved, and bytes changed within them, at the start, the middle and the end.
TEST(ModelDeflater, PagesEditedAtRandomInflateToThemselves) {
  const std::string model_bytes = form_stream("Sofía Restrepo Sánchez", 8, 1);
  const pdf::StreamModel model(model_bytes);
  const std::vector<std::string> lines = lines_of(model_bytes);
  std::mt19937 random(35);
  pdf::ModelDeflater deflater;
  std::string z;
  for (int page = 0; page < 500; ++page) {
    std::vector<std::string> edited = lines;
    const int edits = 1 + static_cast<int>(random() % 12);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % edited.size();
      std::string& line = edited[at];
      if (line.empty()) continue;
      switch (random() % 5) {
        case 0: edited.erase(edited.begin() + static_cast<long>(at)); break;
        case 1: edited.insert(edited.begin() + static_cast<long>(at), lines[random() % lines.size()]); break;
        case 2: line[random() % line.size()] = static_cast<char>(random() % 256); break;
        case 3: line.insert(random() % line.size(), std::string(random() % 40, static_cast<char>('a' + random() % 26))); break;
        case 4: line = line.substr(0, random() % line.size()); break;  // its newline gone: joined to the next
      }
      if (edited.empty()) edited.push_back("S\n");
    }
    const std::string stream = joined(edited);
    deflater.Deflate(stream, &model, z);
    ASSERT_EQ(inflated(z), stream) << "page " << page;
  }
}

}  // namespace
}  // namespace ech35
