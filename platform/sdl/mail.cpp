/*
 * Builds a complete MIME message as one string: headers, then the body, then a part for each
 * attachment that could be read. Body and attachments pass through the same base64 encoder and are
 * wrapped into lines, so their bytes need no other escaping. Attachments that cannot be read are
 * left out and reported to the caller by path.
 */
#include "platform/sdl/mail.h"

#include <cstdio>
#include <ctime>

#include "engine/files.h"

namespace nb {

namespace {

// A card and a voice message are well under this.
constexpr size_t kMaxAttachmentBytes = size_t(64) << 20;

const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every three bytes become four characters, and a shorter tail is padded with '='. For example
// "Hi" leaves two bytes, which give "SGk=".
std::string base64(const std::string& in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int k = 3; k >= 0; --k) out += kB64[(v >> (6 * k)) & 63];
  }
  if (i < in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (i + 1 < in.size() ? (unsigned char)in[i + 1] << 8 : 0);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < in.size() ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Line breaks count as not plain, since a raw one would end the header early; such text gets
// encoded instead.
bool ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80 || c == '\r' || c == '\n') return false;
  return true;
}

// A header value, encoded when it is not plain ASCII.
std::string headerText(const std::string& s) { return ascii(s) ? s : "=?utf-8?b?" + base64(s) + "?="; }

// A file name as a quoted parameter (quotes and backslashes dropped).
std::string quotedName(const std::string& s) {
  std::string o;
  for (char c : s)
    if (c != '"' && c != '\\' && c != '\r' && c != '\n') o += c;
  return "\"" + headerText(o) + "\"";
}

std::string rfcDate(double epoch) {
  std::time_t t = (std::time_t)epoch;
  std::tm tm{};
  // Broken down as UTC, which is what the fixed +0000 below states.
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

} // namespace

std::string base64Lines(const std::string& bytes) {
  std::string b = base64(bytes), out;
  // MIME allows at most 76 characters in an encoded line: 60 bytes make 80 characters, so one line
  // of 76 and one of 4. Empty input gives no line.
  for (size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

std::string mimeMessage(const MailRequest& m, double date, std::string& missing) {
  missing.clear();
  // Base64 never holds '=' followed by '_', so this cannot occur in a part.
  const std::string boundary = "=_nubik_card_" + std::to_string((long long)date);
  std::string to;
  for (auto& t : m.to) to += (to.empty() ? "" : ", ") + t;
  std::string out;
  out += "To: " + to + "\r\n";
  out += "Subject: " + headerText(m.subject) + "\r\n";
  out += "Date: " + rfcDate(date) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  out += "--" + boundary + "\r\n";
  out += std::string("Content-Type: ") + (m.isBodyHtml ? "text/html" : "text/plain") + "; charset=utf-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  out += base64Lines(m.body);
  for (const MailAttachment& a : m.attachments) {
    // Only a regular file, never through a link, read without blocking.
    std::string bytes, why;
    // Read before any of the part is written, so a failure leaves no half part behind and the
    // message is still completed.
    if (readRegularFile(a.path, kMaxAttachmentBytes, bytes, why) != FileRead::Ok) {
      missing += (missing.empty() ? "" : ", ") + a.path;
      continue;
    }
    size_t slash = a.path.find_last_of('/');
    std::string name = slash == std::string::npos ? a.path : a.path.substr(slash + 1);
    std::string type = a.type.empty() ? "application/octet-stream" : a.type;
    out += "--" + boundary + "\r\n";
    out += "Content-Type: " + type + "; name=" + quotedName(name) + "\r\n";
    out += "Content-Disposition: attachment; filename=" + quotedName(name) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(bytes);
  }
  // The trailing "--" marks the end of the last part.
  out += "--" + boundary + "--\r\n";
  return out;
}

} // namespace nb
