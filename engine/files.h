// Files the app writes and reads outside its record: the card, the mail,
// the recording, the photo library's copies, photos and settings.
//
// A written file is never seen half done: the bytes go to a temporary file
// created exclusively next to it (never through a link), every write, the
// flush to disk and the close are checked, and only then is the file put in
// place by a rename. On any failure the temporary file is removed and the
// reason returned; what was at the name before stays as it was.
//
// A read file is opened without following a link and without blocking, and
// only a regular file no larger than the caller's limit is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace nb {

// Writes `bytes` as `path`, replacing what is there (a link at `path` is
// replaced, not followed). "" on success, else the reason.
std::string writeFileReplacing(const std::string& path, const std::string& bytes);

// Writes `bytes` as `path` only if nothing has that name yet: a file, a
// link or anything else already there is never replaced. "" on success;
// when the name is taken the reason starts with kNameTaken.
extern const char* const kNameTaken;
std::string writeFileNew(const std::string& path, const std::string& bytes);

// Creates `path` exclusively (never an existing name, never through a
// link), after removing what is there when `replace` is true (a link is
// removed, not followed). The descriptor, or -1 with `error` set.
int createFileExclusive(const std::string& path, bool replace, std::string& error);

// Writes all of `bytes` to `fd`, retrying after interruptions; "" or why.
std::string writeAll(int fd, const void* bytes, size_t n);

// Flushes `fd` to disk and closes it (the close is checked too); "" or why.
// The descriptor is closed either way.
std::string syncAndClose(int fd);

// Whether the file name `s` ends with `suffix` (given in lower case), in
// any case: endsWithNoCase("A.MP3", ".mp3").
bool endsWithNoCase(const std::string& s, const char* suffix);

enum class FileRead { Ok, Missing, Refused, Failed };

// Reads a regular file of at most `maxBytes` whole into `bytes`, without
// following a link and without blocking (a pipe, a device or a folder in
// its place is refused). On anything but Ok, `why` says what is wrong.
FileRead readRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& why);

} // namespace nb
