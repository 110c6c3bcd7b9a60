// Texts of the secure transport protocol that need no connection: the payload escaping, the
// client reference, the error texts and the retry rule, and the host names of a discovery reply.
// Safe to call from any thread.
#pragma once

#include <string>
#include <vector>

// Letters and digits stay; every other byte becomes "|" and two lower-case hex digits.
std::string EscapeForTransport(const std::string& text);
// The inverse: "|" and up to two hex digits become that byte, and the walk goes on three
// characters after the bar.
std::string UnescapeFromTransport(const std::string& text);

// The number in at least seven digits, zero-filled, then "V000500".
std::string FormatClientRef(int number);

// "DW:<code> <text>": the code as given, the text of the code (a code below 1000 is looked up
// as 50000 + code).
std::string TransportErrorText(int code);

// True for the codes worth one more exchange on the same connection (a code below 1000 counts
// as 50000 + code); a true answer also moves the shared host list to the next host, for later
// connections.
bool IsRetryableError(int code);

// The host names of the URL elements of a discovery reply, in order: each URL cut at its last
// "/sd" and, when it holds "https://", without its first eight characters.
std::vector<std::string> DiscoveredHostNames(const std::string& reply);
