// ech35 render and ech35 inspect: the page images (WMF) of a run, turned into
// PDF, PNG or SVG, or listed text by text.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/commands.h"
#include "base/i18n.h"
#include "base/cp1252.h"
#include "render/replay.h"
#include "render/wmf.h"

namespace ech35::app {
namespace {

const char* anchor_name(TextAnchor a) {
  switch (a) {
    case TextAnchor::Left: return "left";
    case TextAnchor::Right: return "right";
    case TextAnchor::Centre: return "centre";
  }
  return "left";
}

int run_render(const std::vector<std::string>& files, double dpi) {
  if (files.size() < 2) throw UsageError{tr("render needs the page files and the output file")};
  const std::string out = files.back();
  const std::vector<std::string> pages(files.begin(), files.end() - 1);
  RenderFormat format;
  if (!render_format_of(out, &format)) throw UsageError{trf("the output must end in .pdf, .png or .svg: {}", out)};
  if (format != RenderFormat::Pdf && pages.size() > 1)
    throw UsageError{tr("PNG and SVG hold one page; give one page file")};
  if (auto st = render_pages(pages, out, format, dpi); !st) throw CommandError{st.message()};
  return kExitOk;
}

// A text of a page as one field of a listing: UTF-8, with control
// characters (a tab or a line end would split the field, an escape would
// drive the terminal) written as \xNN and a backslash as \\.
std::string listed(const std::string& cp1252) { return printable(to_utf8(cp1252)); }

// One line per text: X, baseline Y (thousandths of an inch, the reference
// point the alignment refers to), face, size in points, weight, alignment and
// the text in UTF-8, separated by tabs.
int run_inspect(const std::string& file) {
  WmfReader reader;
  Page page;
  if (auto st = reader.ReadFile(file, &page); !st) throw CommandError{file + ": " + st.message()};
  for (const auto& op : page.ops) {
    const auto* t = std::get_if<TextRun>(&op);
    if (t == nullptr || t->text.empty()) continue;
    const double points = std::round(t->font.height * 72.0 / 1000.0 * 2) / 2;
    std::printf("%d\t%d\t%s\t%g\t%d\t%s\t%s\n", t->x, t->baseline, listed(t->font.face).c_str(), points,
                t->font.weight, anchor_name(t->anchor), listed(t->text).c_str());
  }
  return kExitOk;
}

}  // namespace

void add_page_commands(CLI::App& app, int* status) {
  auto files = std::make_shared<std::vector<std::string>>();
  auto dpi = std::make_shared<double>(150);
  CLI::App* render = app.add_subcommand("render", tr("replay page images (WMF) into a PDF, or one into a PNG or SVG"));
  render->add_option("files", *files, tr("PAGE.wmf... OUT.pdf|OUT.png|OUT.svg"))->required();
  render->add_option("--dpi", *dpi, tr("resolution of PNG output"))->check(CLI::Range(1, 2400))->capture_default_str();
  render->callback([files, dpi, status] { *status = run_render(*files, *dpi); });

  auto page = std::make_shared<std::string>();
  CLI::App* inspect = app.add_subcommand(
      "inspect", tr("list the texts of a page image: X, Y, face, size, weight, alignment, text (tab-separated)"));
  inspect->add_option("page", *page, tr("PAGE.wmf"))->required();
  inspect->callback([page, status] { *status = run_inspect(*page); });
}

}  // namespace ech35::app
