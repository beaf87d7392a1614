#include "mail/mime/prescan.h"

#include "codec/prescan.h"
#include "mail/text/part_text.h"

namespace dsig::mail {

namespace {

// As the part's text is read: by the name it can be converted by.
bool converts(std::string_view name) {
  std::string known = knownCharset(std::string(name).c_str());
  return charsetKind(known.c_str()) == CharsetKind::other;
}

}  // namespace

bool mayHoldBlock(std::string_view raw, std::string& scratch) {
  return dsig::mayHoldBlock(raw, scratch, converts);
}

}  // namespace dsig::mail
