// The page writer over libUEMF that the project's WMF writer is checked
// against (tests/support/uemf_page_writer.cc).
#pragma once

#include <string>

#include "page/page_model.h"

namespace ech35::testing {

// The page as libUEMF's setters write its records ("" when the header
// cannot be made).
std::string write_wmf_with_uemf(const Page& page);

}  // namespace ech35::testing
