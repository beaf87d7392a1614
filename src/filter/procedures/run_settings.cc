#include "filter/procedures/run_settings.h"

namespace dsig {

// Without its comment until initSettings, so that the process asks for no
// memory before main: a refusal there could not end the run with its report.
Settings settings{.comment = {}};

void initSettings() { settings = Settings{}; }

}  // namespace dsig
