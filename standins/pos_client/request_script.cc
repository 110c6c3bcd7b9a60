/*
 * Turns key and value items into requests and replies into printable text. Command-line items and
 * file lines share one path: RequestsFromFile rewrites its lines as items, with "+" for a blank
 * line, and RequestsFromArguments groups them.
 */
#include "standins/pos_client/request_script.h"

#include <cstdio>
#include <fstream>

namespace posclient {
namespace {

void AddItem(testsupport::PosRequest& request, const std::string& item) {
  // The first '=' splits the item, so "A=b=c" gives the key "A" and the value "b=c". An item
  // without one is appended raw.
  const std::size_t equals = item.find('=');
  if (equals == std::string::npos) {
    request.AppendRaw(item);
  } else {
    request.Append(item.substr(0, equals), item.substr(equals + 1));
  }
}

std::string Printable(const std::string& text) {
  std::string out;
  // The unsigned type keeps bytes from 0x80 up out of the negative range, so they print as two hex
  // digits; byte 3 becomes "<03>".
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "<%02X>", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::vector<testsupport::PosRequest> RequestsFromArguments(const std::vector<std::string>& items) {
  std::vector<testsupport::PosRequest> requests;
  testsupport::PosRequest current;
  bool any = false;
  for (const std::string& item : items) {
    if (item == "+") {
      // Leading, trailing or doubled "+" items make no empty requests.
      if (any) requests.push_back(current);
      current = testsupport::PosRequest();
      any = false;
    } else {
      AddItem(current, item);
      any = true;
    }
  }
  if (any) requests.push_back(current);
  return requests;
}

bool RequestsFromFile(const std::string& path, std::vector<testsupport::PosRequest>& requests, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot read " + path;
    return false;
  }
  std::vector<std::string> items;
  std::string line;
  while (std::getline(file, line)) {
    // Drop the CR of a CRLF line first, or a blank line would not look empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    items.push_back(line.empty() ? "+" : line);
  }
  // The new requests are added behind those the caller already has.
  for (testsupport::PosRequest& request : RequestsFromArguments(items)) requests.push_back(request);
  return true;
}

bool IsQueuedReply(const testsupport::PosReply& reply) {
  return reply.ok && reply.Value("CmdResponse/QrvXReturnCode") == "000000" &&
         reply.Value("CmdResponse/TextResponse").rfind("Queued:", 0) == 0;
}

std::string FormatReply(const testsupport::PosReply& reply) {
  if (!reply.ok) return "unreadable reply: " + reply.error + "\n";
  std::string out = reply.enciphered ? "(enciphered)\n" : "(clear)\n";
  for (const auto& [path, value] : reply.elements) out += "  " + path + " = " + Printable(value) + "\n";
  return out;
}

}  // namespace posclient
