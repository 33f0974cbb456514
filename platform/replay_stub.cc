/*
 * Chooses a render format from the ending of a path, and answers any request to render pages with
 * an error that names the output.
 */
#include "platform/replay.h"

namespace ech35 {

bool render_format_of(const std::string& path, RenderFormat* format) {
  // The size test comes first: for a path shorter than the ending the subtraction would wrap.
  auto ends = [&](const char* e) {
    const std::string s(e);
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  // The match is case-sensitive; without one, *format keeps its value.
  if (ends(".pdf")) *format = RenderFormat::Pdf;
  else if (ends(".png")) *format = RenderFormat::Png;
  else if (ends(".svg")) *format = RenderFormat::Svg;
  else return false;
  return true;
}

Status render_pages(const std::vector<std::string>&, const std::string& out, RenderFormat, double) {
  return Status::Error("page replay is not available yet: " + out);
}

}  // namespace ech35
