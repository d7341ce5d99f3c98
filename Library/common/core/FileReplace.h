// All-or-nothing replacement of a file: readers see the old content or the new, never a part.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

// Where a replacement stopped (frsDone: the new content is in place).
enum TFileReplaceStep { frsDone, frsCreate, frsWrite, frsMode, frsFlush, frsRename };

struct TFileReplaceResult {
  TFileReplaceStep Step = frsDone;
  int Error = 0;  // errno of the failing call (0 when a writer gave up on its own)
  bool Ok() const { return Step == frsDone; }
};

// Mode for a new content of fileName: that of the regular file there now, else def.
mode_t ReplacementMode(const std::string& fileName, mode_t def = 0644);

// Writes a temporary file beside fileName (made exclusively, so nothing someone else put in the
// folder is ever opened), lets write fill it through its descriptor, gives it mode, flushes it
// to disk, renames it over fileName and flushes the folder. The rename replaces the entry under
// the name itself (a link included) and never writes through it. On any failure the temporary
// file is removed and the old file stays as it was. write returns false to give up (errno may
// tell why).
TFileReplaceResult ReplaceFile(const std::string& fileName, const std::function<bool(int fd)>& write, mode_t mode);
TFileReplaceResult ReplaceFileContent(const std::string& fileName, std::string_view text, mode_t mode);
// Copy of source in place of target, with the same guarantee.
TFileReplaceResult ReplaceFileCopy(const std::string& target, const std::string& source, mode_t mode);

// Writes all of text to fd (retrying interrupted and short writes).
bool WriteAll(int fd, std::string_view text);
