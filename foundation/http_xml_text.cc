/*
 * Reads header lines and XML by plain substring search, keeping no state between calls. The header
 * tests compare a fixed name in any letter case through MatchesAt, while the value readers just
 * count past that name, so a caller tests the line first. The XML readers compare names exactly
 * and answer a miss with an empty string, which looks the same as an empty value.
 */
#include "foundation/http_xml_text.h"

#include <cctype>

#include "foundation/text_helpers.h"

namespace {

const std::string kContentLength = "CONTENT-LENGTH:";
const std::string kConnection = "CONNECTION:";
const std::string kClose = "CLOSE";

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // toupper is undefined for a negative char, hence the casts for bytes above 127.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A line shorter than the expected text never matches.
bool MatchesAt(const std::string& line, std::size_t start, const std::string& expected) {
  // The length test must come first, since substr throws when start lies past the end of the line.
  return line.size() >= start + expected.size() && EqualsIgnoringCase(line.substr(start, expected.size()), expected);
}

bool IsWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

bool IsContentLengthHeader(const std::string& line) { return MatchesAt(line, 0, kContentLength); }

int GetContentLength(const std::string& line) { return LeadingNumber(MidFrom(line, kContentLength.size() + 1)); }

bool IsConnectionHeader(const std::string& line) { return MatchesAt(line, 0, kConnection); }

// The word starts at index 12 and needs 17 characters, so "Connection:close" with its 16 does not
// match. Text after the word is ignored.
bool IsConnectionClose(const std::string& line) { return MatchesAt(line, kConnection.size() + 1, kClose); }

std::string GetXmlElement(const std::string& xml, const std::string& name, int n) {
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">";
  std::size_t pos = xml.find(open);
  // Each round resumes behind the tag just found; n of 1 or less skips the loop and keeps the
  // first.
  for (int i = 1; i < n && pos != std::string::npos; ++i) {
    const std::size_t next = pos + open.size();
    pos = next >= xml.size() ? std::string::npos : xml.find(open, next);
  }
  if (pos == std::string::npos) return std::string();
  // The nearest closing tag ends the text, so "<A>1<A>2</A></A>" gives "1<A>2" for the first A.
  const std::size_t end = xml.find(close, pos);
  if (end == std::string::npos) return std::string();
  const std::size_t start = pos + open.size();
  return xml.substr(start, end - start);
}

std::string GetXmlAttribute(const std::string& xml, const std::string& element, const std::string& attribute) {
  const std::string start = "<" + element;
  const std::size_t pos = xml.find(start);
  if (pos == std::string::npos) return std::string();
  // The full closing tag is tried before "/>", so a self-closed child inside the element does not
  // end the segment.
  std::size_t end = xml.find("</" + element + ">", pos);
  if (end == std::string::npos) end = xml.find("/>", pos);
  if (end == std::string::npos) return std::string();
  const std::size_t from = pos + start.size();
  // The lengths are unsigned: without the test, an end before from would wrap to a huge count.
  const std::string segment = end > from ? xml.substr(from, end - from) : std::string();

  const std::string key = attribute + "=";
  const std::size_t at = segment.find(key);
  if (at == std::string::npos) return std::string();
  // Unquoted text is skipped up to the next quote of either kind, even one that belongs to a later
  // attribute.
  std::size_t i = at + key.size();
  while (i < segment.size() && segment[i] != '"' && segment[i] != '\'') ++i;
  if (i >= segment.size()) return std::string();
  const char quote = segment[i];
  const std::size_t valueStart = i + 1;
  std::size_t valueEnd = segment.find(quote, valueStart);
  if (valueEnd == std::string::npos) valueEnd = segment.size();
  return Trim(segment.substr(valueStart, valueEnd - valueStart));
}
