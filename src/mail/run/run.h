#pragma once

// The run of drimblesig-mail: its options (options.h) and each part's
// settings, worked out from them once (settings.h); the inputs walked
// (inputs.h), read and cut into mails (reader.h, source.h, mbox_split.h),
// gzip inflated (inflater.h), as work (work.h); the ordered pool of threads
// (ordered_pool.h, jobs.h) that hands the work to worker processes, one for
// each processor it may run on (processors.h), started by a spawner that
// runs no thread, the only one to signal them (spawner.h, children.h,
// worker_process.h), which talk over a socket
// (channel.h, worker_protocol.h) and read each mail (worker_serve.h,
// mail_read.h); what comes back (mail_answer.h, outcome.h, mail_place.h), how it is
// written in each output mode (output_mode.h, report.h, file_summary.h,
// output.h, write_all.h), what is said on standard error (diagnostics.h)
// and the progress line (progress.h); and the signals that end a run
// (ending_signals.h). Includes the walk, the text of a part, base
// and the codec core.

namespace dsig::mail {

// The whole program: gives the exit status, 0 when a block was found, 1
// when none was, 2 after an error.
int runMail(int argc, char** argv);

}  // namespace dsig::mail
