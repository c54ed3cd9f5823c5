// The card's mail on the desktop: a complete MIME message (an HTML or plain
// body and the attachments, each with its type) that any mail program opens.
#pragma once
#include <string>

#include "engine/platform.h"

namespace nb {

// The message as RFC 5322 text with CRLF line ends. `date` is seconds since
// the epoch. An attachment that cannot be read is left out and named in
// `missing` (comma separated).
std::string mimeMessage(const MailRequest& m, double date, std::string& missing);

// Base64 of the bytes, in lines of 76 characters ending in CRLF.
std::string base64Lines(const std::string& bytes);

}  // namespace nb
