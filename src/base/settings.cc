/*
 * Holds the run's settings and fills in the defaults once, until resetSettings lets the next
 * initSettings do so again.
 */
#include "base/settings.h"

#include "base/seams.h"

namespace dsig {

Settings settings;

namespace {
bool initialised = false;
}

void initSettings() {
  if (initialised) return;
  initialised = true;
  settings = Settings{72, 4, "-", "-", "", std::string(defaultComment), false, false, true, false};
}

void resetSettings() { initialised = false; }

}  // namespace dsig
