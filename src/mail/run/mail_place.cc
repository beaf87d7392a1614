/*
 * Gives a mail's number after its source only inside an mbox.
 */
#include "mail/run/mail_place.h"

namespace dsig::mail {

std::string placeText(const MailPlace& place) {
  if (!place.inMbox) return place.source;
  return place.source + ": mail " + std::to_string(place.mail);
}

}  // namespace dsig::mail
