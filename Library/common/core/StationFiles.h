// Files of the station that its programs append to or write through a name, in folders that
// other accounts of the station's group may write too (Log/, dispensers/, the data folders):
// opening without following a planted link, the rule for settings files a technician links on
// purpose, and the one rule for text from outside in log lines.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Opens fileName for appending, creating it with mode (the umask applies) when it is missing.
// Never through a symbolic link at the name or a folder link of another account in its place,
// never onto anything but a plain file, and, in a
// folder that other accounts may write, onto a file of another owner only when it is the
// station's shared file: a single hard link whose group is the folder's group (a file another
// operator's program made in the setgid data folder). A plain file of this user that is read
// only is made writable first. Returns the descriptor, or -1 with errno set and why (when given)
// telling the reason in words.
int OpenStationFileForAppend(const std::string& fileName, mode_t mode, std::string* why = nullptr);

// Settings files may be links a technician made on purpose; a link is followed only when every
// link on the way (the file's folder too, when it is a link) belongs to this user or to root and
// the file it ends at does too, or is the station's shared file (as above: the folder's group, a
// single hard link, a folder not everyone may write). target gets the file
// the chain ends at (fileName itself when it is no link); false with why when the chain is
// refused (a link of another account, a loop, a dangling link is fine: it ends at its target).
bool TrustedLinkTarget(const std::string& fileName, std::string& target, std::string* why = nullptr);

// Text from outside (the host's messages, product and colour names) made fit for a log line:
// every control character (bytes 0 to 31 and 127, and the two-byte forms of the C1 controls
// U+0080 to U+009F) becomes "\x" and two upper-case hexadecimal digits, so a line never
// carries a NUL, a line break or a terminal escape sequence. All other bytes stay as they are.
std::string LogSafeText(std::string_view text);
