// Drive letters of host paths mapped to folders through ROOT/Config/drives.ini.
#include "DriveMap.h"

#include <gtest/gtest.h>

#include "common/TempDir.h"

namespace {

TEST(DriveMap, WithoutMapDriveCIsTheFileSystemRoot) {
  TTempDir root;
  // With no drives.ini, drive C resolves to the file-system root in either letter case, while any
  // other drive, here D, gives an empty folder.
  EXPECT_EQ(DriveFolder(root.Path(), 'c'), "/");
  EXPECT_EQ(DriveFolder(root.Path(), 'D'), "");
  EXPECT_EQ(ResolveDrivePath(root.Path(), "d:\\x\\"), "");
  // The folders under drive C need not exist: without a map, backslashes only turn into slashes,
  // and the trailing separator is kept.
  EXPECT_EQ(ResolveDrivePath(root.Path(), "c:\\no-such-folder-yorbex\\Log\\"), "/no-such-folder-yorbex/Log/");
}

TEST(DriveMap, MappedDrivesAndCaseInsensitiveLookUp) {
  TTempDir root;
  // The lowercase name "config/DRIVES.INI" must still be found. C is a path relative to root, D is
  // absolute, and E is empty, so E counts as unmapped.
  TTempDir::WriteAll(root.File("config/DRIVES.INI"), "[Drives]\nC=wine/drive_c\nD=/srv/d\nE=\n");
  TTempDir::WriteAll(root.File("wine/drive_c/Ostrane/LOG/a.log"), "a");
  struct TCase {
    const char* host;
    std::string local;
  } cases[] = {
      {"c:\\ostrane\\log\\", root.File("wine/drive_c/Ostrane/LOG/")},
      {"C:\\OSTRANE\\log\\a.LOG", root.File("wine/drive_c/Ostrane/LOG/a.log")},
      {"c:\\ostrane\\bin\\Ostrane.exe", root.File("wine/drive_c/Ostrane/bin/Ostrane.exe")},
      {"d:\\data", "/srv/d/data"},
      {"e:\\data", ""},
      {"f:\\data", ""},
      {"relative\\path", "relative/path"},
      {"", ""},
  };
  // Names that exist take the spelling found on disk ("ostrane" becomes "Ostrane"). Names that do
  // not exist keep the host spelling. Relative paths only get slashes.
  for (const TCase& c : cases) EXPECT_EQ(ResolveDrivePath(root.Path(), c.host), c.local) << c.host;
}

}  // namespace
