#pragma once

// Mails read as a worker reads them, their blocks written as JSON lines
// with the default comment; and the checks of a mail that holds one block:
// where its JSON line says it is, and whether it was searched as plain text.

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "codec/scan.h"
#include "mail/run/mail_read.h"
#include "mail/run/options.h"
#include "mail/run/settings.h"

namespace oneblock {

class JsonReader {
 public:
  JsonReader() : reader_(dsig::mail::settingsFor(jsonOptions()).workers) {}

  dsig::mail::MailAnswer read(const std::string& mail, bool inMbox = false) {
    return reader_.read({"m", 1, inMbox}, mail, static_cast<int64_t>(mail.size()));
  }

 private:
  static dsig::mail::Options jsonOptions() {
    g_mime_init();
    dsig::mail::Options options;
    options.comment = std::string(dsig::defaultComment);
    options.mode = dsig::mail::OutputMode::json;
    return options;
  }

  dsig::mail::MailReader reader_;
};

// One block found, its JSON line holding place (its line, say), and the
// warning said where warned and not elsewhere.
inline void expectOneBlock(const dsig::mail::MailAnswer& reply, const std::string& place,
                           const std::string& warning, bool warned) {
  EXPECT_EQ(reply.blocks, 1) << reply.err;
  EXPECT_NE(reply.out.find(place), std::string::npos) << reply.out;
  EXPECT_EQ(reply.err.find(warning) != std::string::npos, warned) << reply.err;
}

}  // namespace oneblock
