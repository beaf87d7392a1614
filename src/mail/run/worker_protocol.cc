/*
 * Lays out a job's request and a mail's answer as fields of a frame, and takes them back on the
 * other side. Each put function has a take function that reads the same fields in the same order,
 * so a change to one needs the same change in the other. A request is a head followed by as many
 * mails as it counts; the head is taken first, since its source kind tells takeMail whether bytes
 * follow a mail.
 */
#include "mail/run/worker_protocol.h"

#include <algorithm>

namespace dsig::mail {

namespace {

// Bits of the one integer that carries an answer's four booleans: found and ended early travel as
// 1 | 4 = 5.
constexpr int64_t foundFlag = 1, failedFlag = 2, endedEarlyFlag = 4, emptyMailFlag = 8;

// Whether number names a source kind. The switch lists every enumerator, so
// that the compiler asks for a new one here rather than such a request being
// refused as malformed.
bool namesSource(int64_t number) {
  switch (static_cast<Work::From>(number)) {
    case Work::From::names:
    case Work::From::file:
    case Work::From::data:
      return true;
  }
  return false;
}

}  // namespace

std::size_t largestFrame(int64_t mailCap) {
  // A cap of 25 MiB gives 4 * 25 + 64 = 164 MiB.
  int64_t most = 4 * mailCap + (int64_t{64} << 20);
  return static_cast<std::size_t>(std::min<uint64_t>(static_cast<uint64_t>(most), SIZE_MAX / 2));
}

void putRequest(Frame& frame, const Work& work, std::size_t first) {
  frame.put(static_cast<int64_t>(work.from));
  // Counts only what is left: of 10 mails with first at 4, it is 6, and the worker's index 0 then
  // means mail 4.
  frame.put(static_cast<int64_t>(work.mails.size() - first));
  for (std::size_t i = first; i < work.mails.size(); ++i) {
    const MailRef& mail = work.mails[i];
    frame.put(mail.place.source);
    frame.put(mail.place.mail);
    frame.put(int64_t{mail.place.inMbox});
    frame.put(mail.start);
    frame.put(mail.length);
    frame.put(mail.fullLength);
    if (work.from == Work::From::data) {
      frame.put(
          std::string_view(*work.data)
              .substr(static_cast<std::size_t>(mail.start), static_cast<std::size_t>(mail.length)));
    }
  }
}

bool takeRequestHead(Frame& frame, RequestHead& head) {
  int64_t from = 0;
  // The number is checked before it is cast, and a negative count is refused.
  if (!frame.take(from) || !frame.take(head.count) || !namesSource(from) || head.count < 0) {
    return false;
  }
  head.from = static_cast<Work::From>(from);
  return true;
}

bool takeMail(Frame& frame, const RequestHead& head, MailRef& mail, std::string_view& data) {
  int64_t inMbox = 0;
  if (!frame.take(mail.place.source) || !frame.take(mail.place.mail) || !frame.take(inMbox) ||
      !frame.take(mail.start) || !frame.take(mail.length) || !frame.take(mail.fullLength)) {
    return false;
  }
  mail.place.inMbox = inMbox != 0;
  if (head.from == Work::From::data && !frame.take(data)) return false;
  // Negative values are refused here because a reader casts them to unsigned sizes.
  return mail.start >= 0 && mail.length >= 0;
}

void putAnswer(Frame& frame, const MailAnswer& answer, int64_t bytes) {
  frame.put(bytes);
  frame.put(answer.out);
  frame.put(answer.err);
  frame.put((answer.found ? foundFlag : 0) | (answer.failed ? failedFlag : 0) |
            (answer.endedEarly ? endedEarlyFlag : 0) | (answer.emptyMail ? emptyMailFlag : 0));
  frame.put(answer.blocks);
}

bool takeAnswer(Frame& frame, Work::From from, Outcome& outcome) {
  int64_t bytes = 0, flags = 0;
  MailAnswer answer;
  if (!frame.take(bytes) || !frame.take(answer.out) || !frame.take(answer.err) ||
      !frame.take(flags) || !frame.take(answer.blocks)) {
    return false;
  }
  answer.found = (flags & foundFlag) != 0;
  answer.failed = (flags & failedFlag) != 0;
  answer.endedEarly = (flags & endedEarlyFlag) != 0;
  answer.emptyMail = (flags & emptyMailFlag) != 0;
  // Assigned only once every field was taken, so a malformed answer leaves the outcome as it was.
  static_cast<MailAnswer&>(outcome) = std::move(answer);
  // A file by its name stands for as many bytes as the worker found in it.
  if (from == Work::From::names) outcome.bytes = std::max<int64_t>(bytes, 0);
  return true;
}

}  // namespace dsig::mail
