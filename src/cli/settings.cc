/*
 * Holds the program-wide settings: initSettings fills in the defaults once, and further calls
 * change nothing until resetSettings clears the flag.
 */
#include "cli/settings.h"

namespace dsig {

Settings settings;

namespace {
bool initialised = false;
}

void assignBounded(std::string& target, std::string_view value) {
  target.assign(value.substr(0, boundedCapacity));
}

void initSettings() {
  if (initialised) return;
  initialised = true;
  settings = Settings{72, 4, "-", "-", "", std::string(defaultComment), false, false, true, false};
}

void resetSettings() { initialised = false; }

}  // namespace dsig
