// The texts that parts give before they are searched: format=flowed undone,
// HTML as its reader sees it, quoted lines with their quoting removed, and
// what is written for a terminal or JSON.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/flowed.h"
#include "codec/prescan.h"
#include "mail/text/escape.h"
#include "mail/text/html_text.h"

namespace {

using namespace dsig::mail;
using dsig::htmlMayHoldMarker;
using dsig::unflowed;
using namespace std::literals;

// One row of the tables below. The name only labels a failure through SCOPED_TRACE. The texts are
// std::string so that a row can hold a NUL, provided it is built with an explicit length.
struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

// A line that ends in a space is soft and takes the next line onto it, but only at the same quote
// depth; the joined line then loses its own quote marks. So "> a \n> b\n" gives "> a b\n", while
// "> a \nb\n" stays two lines. "-- " ends in a space too, yet counts as fixed.
TEST(Unflowed, JoinsSoftBreaksAndRemovesStuffing) {
  const TextCase cases[] = {
      {"fixed lines stay", "a\nb\n", "a\nb\n"},
      {"a soft break joins", "http://tulk.sig \nABC\nnext\n", "http://tulk.sig ABC\nnext\n"},
      {"CR LF line ends", "one \r\ntwo\r\n", "one two\n"},
      {"space-stuffing goes", " From here\n >x\n", "From here\n>x\n"},
      {"the signature separator is fixed", "-- \nname\n", "-- \nname\n"},
      {"quoted lines join at their depth", "> a \n> b\n>> c \n>> d\n", "> a b\n>> c d\n"},
      {"a change of depth ends a paragraph", "> a \nb\n", "> a \nb\n"},
      {"quote marks stay as written", ">>x\n> > y\n", ">>x\n> > y\n"},
      {"a block line left unstuffed", "http://tulk.sig \n!abc\n>def\n",
       "http://tulk.sig !abc\n>def\n"},
      {"a last line without its end", "a \nb", "a b\n"},
      {"a soft last line", "a ", "a \n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unflowed(c.in, false), c.out);
  }
  EXPECT_EQ(unflowed("http://tulk.sig \nABC\n", true), "http://tulk.sigABC\n");
  EXPECT_EQ(unflowed("> x \n> y\n", true), "> xy\n");
}

TEST(HtmlText, ShowsTheTextAsAReaderSeesIt) {
  const TextCase cases[] = {
      {"line breaks at br", "<p>one<br>two<br/>\nthree</p>", "one\ntwo\nthree\n"},
      {"entities", "<div>a &lt;b&gt; &amp; &quot;c&quot; &#33;&#x7e;</div>", "a <b> & \"c\" !~\n"},
      {"blanks collapse", "<p>  a \n\t b  </p>", "a b\n"},
      {"pre keeps its lines", "<pre>a  b\n c\n</pre>", "a  b\n c\n"},
      {"no-break spaces", "<p>a&nbsp;&nbsp;b</p>", "a  b\n"},
      {"other characters that begin with the no-break space's first byte",
       "<p>\xc2\xa9tulk-x \xc2\xbd&nbsp;x</p>", "\xc2\xa9tulk-x \xc2\xbd x\n"},
      {"nothing of head, script, style",
       "<html><head><title>T</title><style>p{}</style></head><body>x<script>y</script>"
       "</body></html>",
       "x\n"},
      {"block elements break lines", "<div>a</div><div>b</div>c<p>d</p>", "a\nb\nc\nd\n"},
      {"table cells", "<table><tr><td>a</td><td>b</td></tr></table>", "a b\n"},
      {"comments", "a<!-- x > y -->b", "ab\n"},
      {"a tag in a word", "tu<b>lk</b>", "tulk\n"},
      {"broken markup", "<p>a <b>b</p> c < d & e", "a b\nc < d & e\n"},
      {"empty", "", ""},
      // Browsers show what comes after the end of the document, as lists'
      // footers put there.
      {"text after </html>", "<html><body>hello</body></html>\n<p>a<br>b", "hello\na\nb\n"},
      {"after </body>", "<html><body>hello</body>\nfoot<br>x</html>", "hello\nfoot\nx\n"},
      {"after </html> twice", "<html><body>a</body></html>b</html>\n<p>c</p>", "a\nb\nc\n"},
      {"hidden after </html>", "<html><body>a</body></html><script>x</script><p>b</p>", "a\nb\n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(htmlText(c.in), c.out);
  }
}

// Takes its text by value because it lowers the case in place. The cast to unsigned char is needed
// since tolower is undefined for negative values, which bytes from 0x80 up are where char is
// signed.
bool holdsMarker(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("tulk") != std::string::npos;
}

TEST(HtmlMayHoldMarker, SaysSoWhereverTheTextHoldsIt) {
  for (const char* html :
       {"tulk", "x TuLk y", "tu<b>lk</b>", "t<!-- a > b -->ulk", "t&#117;lk",
        "&#116;&#x75;&#108;&#107;", "t<script>if (a > b) x();</script>ulk", "tu\x01lk", "tul\fk",
        "<p>http://tulk.sig ABC</p>", "tul<span title=\"a>b\">k</span>",
        // References without ";" end at the first character that is no digit;
        // one without digits stands for nothing.
        "http://&#116ulk.sig", "&#x74ulk", "&#X74ULK", "tu&#;lk", "t&#x;ulk", "tu&#0;lk",
        "&#99999999999tulk"}) {
    SCOPED_TRACE(html);
    EXPECT_TRUE(holdsMarker(htmlText(html)));
    EXPECT_TRUE(htmlMayHoldMarker(html));
  }
  // A tag, an end tag or an attribute's value ends at a NUL as at a ">".
  for (std::string_view html : {"t<b x\0ulk"sv, "t</b\0\0ulk"sv, "t<b x=\"a\0ulk"sv}) {
    SCOPED_TRACE(std::string(html));
    EXPECT_TRUE(holdsMarker(htmlText(html)));
    EXPECT_TRUE(htmlMayHoldMarker(html));
  }
  // A byte that is no UTF-8 in a tag: libxml2 reads on in another encoding
  // and drops the document's own characters after it, blanks among them,
  // but keeps what references give.
  for (const char* html :
       {"<j\x85>&#116&#117 &#108&#107", "<p\x85 a=\"x\">&#116;&#117; &#108;&#107;",
        "<p a=\"x\"\x85>&#116;&#117; &#108;&#107;", "<j\x85>x</j><p>&#116;&#117; &#108;&#107;"}) {
    SCOPED_TRACE(html);
    EXPECT_TRUE(holdsMarker(htmlText(html)));
    EXPECT_TRUE(htmlMayHoldMarker(html));
  }
  for (const char* html :
       {"", "hello world", "t u l k", "<p>tul k</p>", "tulip", "&amp;tul", "&#116;ul&amp;k",
        "<p>caf\xc3\xa9</p> t u l k", "<p>caf\xe9 is here</p>"}) {
    SCOPED_TRACE(html);
    EXPECT_FALSE(htmlMayHoldMarker(html));
  }
}

// A letter of the marker as a document may write it: itself in either case,
// or a decimal or hex reference with or without its ";".
std::string writtenLetter(char letter, std::mt19937& random) {
  // The letters passed in are ASCII, so their hex form has two digits: 't' is 74 and may come out
  // as "&#x74" or "&#X74;".
  char hex[8];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(letter));
  switch (random() % 6) {
    case 0:
      return std::string(1, letter);
    case 1:
      return std::string(1, static_cast<char>(std::toupper(letter)));
    case 2:
      // to_string takes the char as an int and gives its code, 116 for 't'. Without the ";" a
      // digit that follows joins the reference: "&#116" before the piece "1" reads as 1161. A
      // built document therefore need not hold the marker, and the caller asks htmlText whether it
      // does.
      return "&#" + std::to_string(letter);
    case 3:
      return "&#" + std::to_string(letter) + ";";
    case 4:
      return "&#x" + std::string(hex);
    default:
      return "&#X" + std::string(hex) + ";";
  }
}

// Over many small documents of the characters that matter, half of them the
// marker's letters with such pieces between them: where the test says no,
// the text that libxml2 makes of them never holds the marker, and it does
// say no to many.
TEST(HtmlMayHoldMarker, NeverMissesTheMarkerOfRandomDocuments) {
  static constexpr std::string_view pieces[] = {
      "t",  "u",        "l",    "k",        "T",         "K",      "<b>",   "</b>",
      "<",  ">",        "<!--", "-->",      "&#116;",    "&#x75;", "&amp;", " ",
      "\n", "<br>",     "<p>",  "<script>", "</script>", "\"",     "=",     "\x01",
      "\f", "\xc3\xa9", "x",    "&#116",    "&#x6c",     "&#",     "&#x",   ";",
      "1",  "0",        "&amp", "&#0",      "&#;",       "\0"sv,   "<j",    "\x85"};
  std::mt19937 random(7);
  auto piece = [&] { return std::string(pieces[random() % std::size(pieces)]); };
  int holding = 0, spared = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string html;
    if (round % 2 == 0) {
      for (int n = static_cast<int>(random() % 12); n > 0; --n) html += piece();
    } else {
      for (char letter : std::string_view("tulk")) {
        for (int n = static_cast<int>(random() % 3); n > 0; --n) html += piece();
        html += writtenLetter(letter, random);
      }
    }
    bool holds = holdsMarker(htmlText(html));
    bool may = htmlMayHoldMarker(html);
    holding += holds ? 1 : 0;
    spared += may ? 0 : 1;
    if (holds) {
      ASSERT_TRUE(may) << html;
    }
  }
  EXPECT_GT(holding, 1000);
  EXPECT_GT(spared, 10000);
}

TEST(ForTerminal, EscapesWhatCouldControlTheTerminal) {
  const TextCase cases[] = {
      {"plain", "meet me at noon", "meet me at noon"},
      {"UTF-8 stays", "Grüße – ☃", "Grüße – ☃"},
      {"escape sequences", "\x1b[31mred\x1b]0;title\x07", "\\x1b[31mred\\x1b]0;title\\x07"},
      {"line ends and tabs", "a\tb\r\nc", "a\\tb\\r\\nc"},
      {"backslash", "a\\b", "a\\\\b"},
      {"DEL and C1 controls", "\x7f\xc2\x9b", "\\x7f\\u009b"},
      {"invalid UTF-8", "\xff\xc3(\xe2\x82", "\\xff\\xc3(\\xe2\\x82"},
      {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
      {"reordering", "a\u202eb\u2066c", "a\\u202eb\\u2066c"},
      {"every character that reorders a line or breaks it",
       "\u061c\u200e\u200f\u202a\u202e\u2066\u2069\u2028\u2029",
       "\\u061c\\u200e\\u200f\\u202a\\u202e\\u2066\\u2069\\u2028\\u2029"},
      {"the last code point, and past it", "\xf4\x8f\xbf\xbf \xf4\x90\x80\x80",
       "\xf4\x8f\xbf\xbf \\xf4\\x90\\x80\\x80"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(forTerminal(c.in), c.out);
  }
}

TEST(JsonString, IsValidJsonForAnyBytes) {
  // The literals with invalid bytes are split in two because a hex escape runs on over hex digits:
  // "\xffb" would be read as one escape that includes the b.
  const TextCase cases[] = {
      {"plain", "abc", "\"abc\""},
      {"quotes and backslashes", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"controls", "\n\t\r\x01\x7f", "\"\\n\\t\\r\\u0001\\u007f\""},
      {"UTF-8 stays", "Grüße", "\"Grüße\""},
      {"invalid UTF-8 becomes U+FFFD",
       "a\xff"
       "b\xc3",
       "\"a\xef\xbf\xbd"
       "b\xef\xbf\xbd\""},
      {"line separators", "\u2028", "\"\\u2028\""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jsonString(c.in), c.out);
  }
}

TEST(FirstLine, EndsAtALineEndOrNul) {
  EXPECT_EQ(firstLine("meet me\nrandom"), "meet me");
  EXPECT_EQ(firstLine("meet me\r\nrandom"), "meet me");
  // The length 7 counts the four letters, the NUL and the two letters after it; without it the
  // string would end at the NUL and the row would prove nothing.
  EXPECT_EQ(firstLine(std::string("meet\0me", 7)), "meet");
  EXPECT_EQ(firstLine("no end"), "no end");
  EXPECT_EQ(firstLine(""), "");
}

}  // namespace
