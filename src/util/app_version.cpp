/*
 * Hands out ZORVANE_VERSION as a view, copying no text.
 */
#include "src/util/app_version.h"

namespace zorvane::util {

std::string_view app_version() {
    return ZORVANE_VERSION;
}

}  // namespace zorvane::util
