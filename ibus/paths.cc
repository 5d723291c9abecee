/*
 * Places the settings file under the config home, or returns empty without one.
 */
#include "paths.h"

namespace tesro_ibus {

std::string settings_path() {
    std::string base = config_home();
    if (base.empty()) return {};
    return base + "/tesro/ibus.conf";
}

}  // namespace tesro_ibus
