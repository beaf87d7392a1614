/*
 * Guards the standard descriptors before any file is opened, then runs once.
 */
#include <unistd.h>

#include "filter/cli/driver.h"
#include "filter/cli/process.h"
#include "filter/streams/run_end.h"

int main(int argc, char** argv) {
  dsig::prepareProcess();
  dsig::endRunsByExiting();
  return dsig::runMain(argc, argv, environ);
}
