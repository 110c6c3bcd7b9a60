// Reading HTTP header lines and XML documents as plain text: no entity decoding, no namespaces,
// no nesting. Stateless: safe to call from any thread.
#pragma once

#include <string>

// True when the line begins with "CONTENT-LENGTH:" in any letter case.
bool IsContentLengthHeader(const std::string& line);
// The decimal number after the header name, its colon and the one character after it.
int GetContentLength(const std::string& line);
// True when the line begins with "CONNECTION:" in any letter case.
bool IsConnectionHeader(const std::string& line);
// True when the five characters after "CONNECTION:" and one more character are "CLOSE" in any case.
bool IsConnectionClose(const std::string& line);

// The text between the n-th "<name>" (exactly, no attributes; n <= 1 is the first) and the
// next "</name>"; "" when either is missing.
std::string GetXmlElement(const std::string& xml, const std::string& name, int n);
// The quoted value (in " or ') of attribute=, searched in the first element of that name up to
// its closing tag or "/>", trimmed of white space; "" when not found or never quoted.
std::string GetXmlAttribute(const std::string& xml, const std::string& element, const std::string& attribute);
