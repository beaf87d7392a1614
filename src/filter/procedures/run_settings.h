#pragma once

#include "base/settings.h"

namespace dsig {

// The run's settings: written by the option parser, read by everything after.
extern Settings settings;

// Gives every field its default.
void initSettings();

}  // namespace dsig
