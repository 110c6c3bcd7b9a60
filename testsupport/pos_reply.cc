/*
 * Reads one reply frame into a PosReply. ReadPosReply checks the framing and obtains the clear
 * text according to the body marker, ReadDocument splits that into lines, and ReadLine checks each
 * line against a stack of the tags still open. The first problem ends the reading through Fail,
 * which records the reason; leaves read before it stay in elements. Values are kept as raw text,
 * with no XML entities decoded.
 */
#include "testsupport/pos_reply.h"

#include "testsupport/pos_cipher.h"
#include "testsupport/pos_frame_chars.h"

namespace testsupport {

namespace {

const std::string kDeclaration = "<?xml version=\"1.0\"?>";

// Returns false so that callers can record the reason and leave in one statement.
bool Fail(PosReply& reply, const std::string& why) {
  reply.ok = false;
  reply.error = why;
  return false;
}

// One line of the document: tabs, then "<Tag>", "</Tag>" or "<Tag>value</Tag>".
bool ReadLine(PosReply& reply, const std::string& line, std::vector<std::string>& open) {
  size_t tabs = line.find_first_not_of('\t');
  if (tabs == std::string::npos) return Fail(reply, "blank line");
  std::string rest = line.substr(tabs);
  if (rest.size() < 3 || rest.front() != '<' || rest.back() != '>') return Fail(reply, "not an element: " + line);

  if (rest[1] == '/') {
    std::string tag = rest.substr(2, rest.size() - 3);
    if (open.empty() || open.back() != tag) return Fail(reply, "unbalanced close: " + line);
    open.pop_back();
    // The tag is popped before the comparison because a closing tag stands as deep as its opening
    // one: </CmdResponse> has one tab, with only RStream left open.
    if (tabs != open.size()) return Fail(reply, "wrong indentation: " + line);
    return true;
  }

  size_t close = rest.find('>');
  std::string tag = rest.substr(1, close - 1);
  if (tabs != open.size()) return Fail(reply, "wrong indentation: " + line);
  // When the first '>' is also the last character, the line opens a container.
  if (close == rest.size() - 1) {
    open.push_back(tag);
    return true;
  }
  // A leaf: its value runs to the closing tag at the end of the line, taken as it stands.
  std::string closing = "</" + tag + ">";
  // The length test comes first so that the closing tag cannot overlap the opening one. A '<'
  // inside the value does no harm, as only the end of the line is compared.
  if (rest.size() < close + 1 + closing.size() || rest.compare(rest.size() - closing.size(), closing.size(), closing) != 0)
    return Fail(reply, "leaf without its closing tag: " + line);
  if (open.empty()) return Fail(reply, "leaf outside RStream: " + line);
  std::string path;
  // Starts at 1 to leave RStream out: Balance inside Amount inside TranResponse becomes
  // "TranResponse/Amount/Balance".
  for (size_t i = 1; i < open.size(); ++i) path += open[i] + "/";
  reply.elements.emplace_back(path + tag, rest.substr(close + 1, rest.size() - closing.size() - close - 1));
  return true;
}

bool ReadDocument(PosReply& reply) {
  const std::string& doc = reply.document;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < doc.size()) {
    size_t end = doc.find("\r\n", pos);
    if (end == std::string::npos) return Fail(reply, "line without CR LF at the end");
    lines.push_back(doc.substr(pos, end - pos));
    pos = end + 2;
  }
  // An empty document has no lines and is refused here, before lines[0] is touched.
  if (lines.size() < 3 || lines[0] != kDeclaration || lines[1] != "<RStream>" || lines.back() != "</RStream>")
    return Fail(reply, "not an RStream document");

  std::vector<std::string> open;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!ReadLine(reply, lines[i], open)) return false;
    if (open.empty() && i + 1 != lines.size()) return Fail(reply, "text after </RStream>");
  }
  return open.empty() || Fail(reply, "unclosed elements");
}

}  // namespace

PosReply ReadPosReply(const std::string& frame, const std::string& sessionKey) {
  PosReply reply;
  // A frame of five characters that begins correctly ends in STX, not ETX, so it is refused and
  // size() - 6 below cannot wrap.
  if (frame.size() < 5 || frame[0] != kPosFs || frame.compare(2, 3, std::string("00") + kPosStx) != 0 ||
      frame.back() != kPosEtx) {
    Fail(reply, "not a reply frame");
    return reply;
  }
  std::string body = frame.substr(5, frame.size() - 6);
  if (frame[1] == '2') {
    reply.enciphered = true;
    std::string cipher;
    // FromHex takes lower case too, so the stricter alphabet is tested beforehand.
    if (body.find_first_not_of("0123456789ABCDEF") != std::string::npos || !FromHex(body, &cipher)) {
      Fail(reply, "enciphered body is not upper-case hex");
      return reply;
    }
    reply.document = Rc4(sessionKey, cipher);
  } else if (frame[1] == '0') {
    reply.document = body;
  } else {
    Fail(reply, std::string("unknown body marker ") + frame[1]);
    return reply;
  }
  reply.ok = ReadDocument(reply);
  return reply;
}

std::string PosReply::Value(const std::string& path) const {
  // An empty element and a missing one both give ""; Has tells them apart.
  for (const auto& [name, value] : elements)
    if (name == path) return value;
  return "";
}

int PosReply::Count(const std::string& path) const {
  int count = 0;
  for (const auto& element : elements) count += element.first == path;
  return count;
}

std::vector<std::string> PosReply::Paths() const {
  std::vector<std::string> paths;
  for (const auto& element : elements) paths.push_back(element.first);
  return paths;
}

}  // namespace testsupport
