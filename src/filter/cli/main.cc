#include <unistd.h>

#include "base/run_end.h"
#include "cli/driver.h"
#include "cli/process.h"

int main(int argc, char** argv) {
  dsig::prepareProcess();
  dsig::endRunsByExiting();
  return dsig::runMain(argc, argv, environ);
}
