/*
 * Copies the options into the settings of each part of a run, and derives from the part size a
 * mail cap and the largest frame to go with it.
 */
#include "mail/run/settings.h"

#include <algorithm>

#include "mail/run/worker_protocol.h"

namespace dsig::mail {

namespace {

// The part size cap, and less than what the libraries can count.
int64_t mailCap(int64_t maxPartSize) { return std::min<int64_t>(maxPartSize, int64_t{1} << 30); }

ReadLimits readLimits(const Options& options) {
  ReadLimits limits;
  limits.mailCap = mailCap(options.maxPartSize);
  limits.largestFrame = largestFrame(limits.mailCap);
  return limits;
}

ScanSettings scanSettings(const Options& options) {
  ScanSettings scan;
  scan.comment = options.comment;
  scan.allBlocks = options.allBlocks;
  // The part size as given, not capped: at 2 GiB here, mailCap is still 1 GiB.
  scan.limits = {options.maxPartSize, options.maxDepth, options.quoted};
  scan.mode = options.mode;
  return scan;
}

}  // namespace

Settings settingsFor(const Options& options) {
  Settings settings;
  // The same flag goes into summary below, for the names written.
  settings.inputs = {options.inputs, options.filesFrom, options.nullAfterName ? '\0' : '\n'};
  settings.walk = {options.followLinks, options.folders};
  settings.workers = {readLimits(options), scanSettings(options), options.mailTimeout};
  settings.summary = {options.mode, options.quiet, options.noMessages, options.nullAfterName};
  return settings;
}

}  // namespace dsig::mail
