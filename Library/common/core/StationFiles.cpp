// Station files: appending without following links, trusted link chains, log-safe text.
#include "StationFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : fileName.substr(0, slash);
}

int Refuse(int fd, int err, const char* reason, std::string* why) {
  if (fd >= 0) close(fd);
  if (why) *why = reason;
  errno = err;
  return -1;
}

bool OwnOrRoot(uid_t uid) { return uid == geteuid() || uid == 0; }

// The file's folder is a link that another account made (a shared folder moved aside and a
// link put in its place): nothing is written through it.
bool ForeignFolderLink(const std::string& fileName) {
  struct stat st {};
  return lstat(FolderOf(fileName).c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !OwnOrRoot(st.st_uid);
}

// The station's shared file: a file another operator's program made in a data folder of the
// station's group (setgid, so the file has the folder's group), a single hard link, in a folder
// that not everyone may write.
bool SharedStationFile(const std::string& fileName, const struct stat& st) {
  struct stat folder {};
  if (stat(FolderOf(fileName).c_str(), &folder) != 0) return false;
  return st.st_nlink == 1 && st.st_gid == folder.st_gid && (folder.st_mode & S_IWOTH) == 0;
}

}  // namespace

int OpenStationFileForAppend(const std::string& fileName, mode_t mode, std::string* why) {
  if (ForeignFolderLink(fileName)) return Refuse(-1, EPERM, "the folder is a link of another account", why);
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = open(fileName.c_str(), flags, mode);
  if (fd < 0 && errno == EACCES) {
    // A read-only file of this user (set so by a copy tool, say) becomes writable again.
    const int ro = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (ro >= 0 && fstat(ro, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & S_IWUSR) == 0)
      fchmod(ro, (st.st_mode & 07777) | S_IWUSR);
    if (ro >= 0) close(ro);
    fd = open(fileName.c_str(), flags, mode);
    if (fd < 0 && errno == EACCES) return Refuse(-1, EACCES, "no right to write the file", why);
  }
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) return Refuse(-1, err, "the name is a link", why);
    if (why) *why = std::strerror(err);
    errno = err;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return Refuse(fd, errno, "cannot read the file's state", why);
  if (!S_ISREG(st.st_mode)) return Refuse(fd, EPERM, "not a plain file", why);
  if (st.st_uid != geteuid()) {
    struct stat folder {};
    const std::string dir = FolderOf(fileName);
    if (stat(dir.c_str(), &folder) != 0) return Refuse(fd, EPERM, "cannot read the folder's state", why);
    const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && !SharedStationFile(fileName, st))
      return Refuse(fd, EPERM, "the file belongs to another account", why);
  }
  // A read-only file of ours opened all the same (root may) is made writable too.
  if (st.st_uid == geteuid() && (st.st_mode & S_IWUSR) == 0) fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
  // Appending blocks like any file write from here on.
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool TrustedLinkTarget(const std::string& fileName, std::string& target, std::string* why) {
  constexpr int MAX_LINKS = 16;
  if (ForeignFolderLink(fileName)) {
    if (why) *why = "the folder is a link of another account";
    return false;
  }
  std::string path = fileName;
  for (int hop = 0; hop <= MAX_LINKS; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // The end of the chain: a file (ours or root's when we came through a link, or the
      // station's shared file that another operator's program saved in the group's data folder)
      // or nothing yet (it will be made by this user).
      if (hop > 0 && lstat(path.c_str(), &st) == 0 && !OwnOrRoot(st.st_uid) && !SharedStationFile(path, st)) {
        if (why) *why = "the link leads to a file of another account";
        return false;
      }
      target = path;
      return true;
    }
    if (!OwnOrRoot(st.st_uid)) {
      if (why) *why = "a link of another account";
      return false;
    }
    std::string next(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), next.data(), next.size());
    if (n < 0 || static_cast<size_t>(n) >= next.size()) {
      if (why) *why = "an unreadable link";
      return false;
    }
    next.resize(static_cast<size_t>(n));
    path = (!next.empty() && next[0] == '/') ? next : FolderOf(path) + "/" + next;
  }
  if (why) *why = "too many links";
  return false;
}

std::string LogSafeText(std::string_view text) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char c) {
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 15];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      escape(c);
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
