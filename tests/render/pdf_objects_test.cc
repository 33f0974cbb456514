// The PDF writer's book of objects, kept in a few bytes an object: the
// offsets and page numbers read back are those that went in, whatever the
// distances between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/pdf_objects.h"

namespace ech35 {
namespace {

TEST(PdfObjects, OffsetsReadBackAsTheyWereAdded) {
  // Distances from one object to the next: none, at the edges of one, two
  // and more seven-bit groups, past 4 GiB, as pages make them, and far
  // from the distance two objects before, either way.
  const struct {
    const char* what;
    std::vector<int64_t> distances;
  } cases[] = {
      {"no object after the last ones", {}},
      {"one object at the start", {0}},
      {"objects at the same offset", {15, 0, 0, 0}},
      {"one and two groups", {1, 127, 128, 129, 16383, 16384, 16385}},
      {"many groups", {(int64_t{1} << 21) - 1, int64_t{1} << 21, (int64_t{1} << 32) + 5, int64_t{1} << 40}},
      {"pages: distances alike two apart", {15, 2906, 104, 3040, 104, 3012, 106, 2000, 106, 9000, 105, 9000}},
      {"a distance far smaller than two before", {1 << 20, 5, 0, 7, 1 << 30, 1}},
      {"the largest offset", {0, INT64_MAX - 1, 1}},
      {"the largest distance after none", {0, 0, INT64_MAX}},
  };
  for (const auto& c : cases) {
    pdf::ObjectOffsets offsets;
    std::vector<int64_t> want(pdf::ObjectOffsets::kLast + 1, 0);
    int64_t at = 0;
    for (int64_t d : c.distances) {
      at += d;
      EXPECT_EQ(offsets.Add(at), static_cast<int>(want.size())) << c.what;
      want.push_back(at);
    }
    // The objects written last, set after the others.
    for (int n = 1; n <= pdf::ObjectOffsets::kLast; ++n) {
      offsets.SetLast(n, n * 1000);
      want[static_cast<size_t>(n)] = n * 1000;
    }
    std::vector<int64_t> got;
    offsets.ForEach([&](int64_t o) { got.push_back(o); });
    EXPECT_EQ(offsets.size(), static_cast<int>(want.size())) << c.what;
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(PdfObjects, PageNumbersReadBackInTheirOrder) {
  const struct {
    const char* what;
    std::vector<int> numbers;
  } cases[] = {
      {"no page", {}},
      {"one page", {5}},
      {"pages two apart", {5, 7, 9, 11, 13}},
      {"a picture between two pages", {5, 7, 10, 12, 14}},
      {"pages one apart", {5, 6, 7, 8}},
      {"pages further apart and back", {5, 7, 100, 102, 50, 52, 52}},
  };
  for (const auto& c : cases) {
    pdf::PageNumbers pages;
    for (int n : c.numbers) pages.Add(n);
    std::vector<int> got;
    pages.ForEach([&](int n) { got.push_back(n); });
    EXPECT_EQ(pages.size(), c.numbers.size()) << c.what;
    EXPECT_EQ(got, c.numbers) << c.what;
  }
}

}  // namespace
}  // namespace ech35
