// The one form of what the program says on standard error: its name, the
// place of a mail (the file, and in an mbox the mail's number), the text
// made safe for a terminal, a line each.

#include <gtest/gtest.h>

#include <string>

#include "mail/run/diagnostics.h"

namespace {

using namespace dsig::mail;

TEST(Diagnostics, AMailIsNamedByItsFileAndInAnMboxByItsNumber) {
  EXPECT_EQ(placeText({"m1.eml", 1, false, 2}), "m1.eml");
  EXPECT_EQ(placeText({"box.mbox", 1, true, 2}), "box.mbox: mail 1");
  EXPECT_EQ(placeText({"-", 12, true, 1}), "-: mail 12");
}

TEST(Diagnostics, WarningsAreALineEachNamingTheProgramAndThePlace) {
  EXPECT_EQ(formatWarnings({"box.mbox", 3, true, 1},
                           {"part 1: unknown charset x-klingon", "a \x1b[1mbold\n name"}),
            "drimblesig-mail: box.mbox: mail 3: part 1: unknown charset x-klingon\n"
            "drimblesig-mail: box.mbox: mail 3: a \\x1b[1mbold\\n name\n");
  EXPECT_EQ(formatWarnings({"m1.eml", 1, false, 1}, {}), "");
  EXPECT_EQ(diagnosticLine("we\tird: No such file"), "drimblesig-mail: we\\tird: No such file\n");
}

}  // namespace
