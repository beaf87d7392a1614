#include "mail/run/inflater.h"

namespace dsig::mail {

#ifndef DRIMBLESIG_ISAL
std::unique_ptr<Inflater> isalInflater() { return nullptr; }
#endif

std::unique_ptr<Inflater> fastestInflater() {
#ifdef DRIMBLESIG_ISAL
  return isalInflater();
#else
  return zlibInflater();
#endif
}

}  // namespace dsig::mail
