// Pictures for image controls: PNG, JPEG, BMP and GIF files read with
// stb_image into bitmaps of the page model, cached by path and modification
// time so that a logo printed on every page is read once.
#pragma once

#include <memory>
#include <string>

#include "platform/page_model.h"

namespace ech35 {

// The picture in file, or nullptr when the file is missing, unreadable or not
// a picture this reads. Thread-safe.
std::shared_ptr<const Bitmap> load_image(const std::string& file);

// The part of box that a picture of w x h pixels fills when stretched into it
// keeping its proportions, centred.
PageRect fit_image(const PageRect& box, int w, int h);

}  // namespace ech35
