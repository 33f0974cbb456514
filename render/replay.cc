// Replay of page-image files onto the cairo outputs.
#include "render/replay.h"

#include "base/i18n.h"
#include "render/page_output.h"
#include "render/wmf.h"

namespace ech35 {

// The match is case-sensitive: "a.PDF" gives false, and *format is then left untouched.
bool render_format_of(const std::string& path, RenderFormat* format) {
  auto ends = [&](const char* e) {
    const std::string s(e);
    // The size test comes first: for a path shorter than the extension the subtraction would wrap
    // and compare would throw.
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  if (ends(".pdf")) *format = RenderFormat::Pdf;
  else if (ends(".png")) *format = RenderFormat::Png;
  else if (ends(".svg")) *format = RenderFormat::Svg;
  else return false;
  return true;
}

std::string title_of_pages(const std::vector<std::string>& wmf_pages) {
  auto name = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  };
  if (wmf_pages.empty()) return {};
  if (wmf_pages.size() == 1) return name(wmf_pages.front());
  return name(wmf_pages.front()) + (wmf_pages.size() == 2 ? ", " : " \u2026 ") + name(wmf_pages.back());
}

Status render_pages(const std::vector<std::string>& wmf_pages, const std::string& out, RenderFormat format,
                    double dpi, FileSystem& fs, FileBatch* staged, const std::string& title) {
  if (wmf_pages.empty()) return Status::Error(tr("no page to render"));
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(dpi > 0 && dpi <= 2400)) return Status::Error(tr("resolution out of range"));
  WmfReader reader;
  auto output = make_page_output(format, out, dpi, fs, staged);
  output->SetTitle(title.empty() ? title_of_pages(wmf_pages) : title);
  // One Page serves each file in turn; the reader clears its ops before filling it.
  Page page;
  for (const auto& file : wmf_pages) {
    if (auto st = reader.ReadFile(file, &page); !st) return Status::Error(trf("{}: {}", file, st.message()));
    if (auto st = output->AddPage(page); !st) return st;
    // PNG and SVG stop here, so later files are not opened and cannot cause an error.
    if (format != RenderFormat::Pdf) break;
  }
  return output->Finish();
}

}  // namespace ech35
