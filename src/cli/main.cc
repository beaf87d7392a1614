/*
 * Prepares the process, then exits with the status of runMain.
 */
#include <unistd.h>

#include "cli/driver.h"
#include "cli/process.h"

int main(int argc, char** argv) {
  dsig::prepareProcess();
  return dsig::runMain(argc, argv, environ);
}
