/*
 * Converts points to thousandths of an inch, rounded: 12 gives 167.
 */
#include "platform/page_model.h"

#include <cmath>

namespace ech35 {

int font_height_of_points(double points) { return static_cast<int>(std::lround(points * 1000.0 / 72.0)); }

}  // namespace ech35
