#pragma once

// The rules by which a line starts a block: it begins with the comment, or
// it is one word that holds the marker word, a blank and the digits.

#include <cstddef>
#include <string>
#include <string_view>

namespace dsig {

// The word whose first occurrence, in any letter case, marks the first line
// of a block made with another comment.
inline constexpr std::string_view markerWord = "tulk";
// The comment of a block made without one of its own: a web address of 15
// characters whose host holds the marker word, and a blank.
inline constexpr std::string_view defaultComment = "http://tulk.sig ";
static_assert(defaultComment.find(markerWord) != std::string_view::npos);
// Whether text holds the marker word, in any letter case.
bool holdsMarker(std::string_view text);
// Whether line may start a block: it holds the comment or the marker word.
// A line that does neither starts none.
bool mayStartBlock(std::string_view line, std::string_view comment);

// The line without the blanks and tabs at its ends.
std::string_view trimmed(std::string_view line);
// The same in place.
void trimBlanks(std::string& line);

// The number of leading characters of a trimmed line that are not digits; 0:
// no block starts.
std::size_t blockStartOffset(std::string_view line, std::string_view comment);
bool looksLikeSignature(std::string_view line);

// The length of the lines at the start of lines that start no block. lines
// are whole lines as plainLinesEnd gives them, each read as lineAsRead gives
// it. Only lines that hold the comment or the marker word are tested.
std::size_t linesThatStartNoBlock(std::string_view lines, std::string_view comment);

}  // namespace dsig
