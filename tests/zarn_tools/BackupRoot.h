// A scratch installation for the backup tool's tests: logs, dispenser files, sessions, reports,
// the device library, a host program under a drive-map folder and files that must stay out.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "uBackupToZip.h"

struct TBackupRoot {
  TTempDir dir;

  TBackupRoot() {
    W("Log/Zarn_0.log", "zarn log");
    W("Log/_Mub_0.log", "backed up once");
    W("Log/__Mub_1.log", "backed up twice");
    W("Log/sub/nested.log", "not collected: row without subfolders");
    W("dispensers/disp1.ini", "[MUB]\nComport=1\n");
    W("MUB/libmub.so", "\x7f" "ELF");
    W("Zarn/zarn", "\x7f" "ELF");
    W("Zarn/zarn.ini", "[General]\n");
    W("Zarn/units.ini", "not collected");
    W("Zarn/FLink/link.txt", "flink");
    W("Zarn/sessions/s1.qsf", "session");
    W("Zarn/reports/r1.csv", "report");
    W("Config/drives.ini", "[Drives]\nC=wine/drive_c\n");
    W("wine/drive_c/FELT2000/QivWin.exe", "MZ");
    W("wine/drive_c/FELT2000/QivMachin.dat", "machine");
    W("wine/drive_c/FELT2000/Data/Qiv7.cfg", "cfg");
    W("wine/drive_c/FELT2000/Data/picture.bmp", "not collected");
    W("wine/drive_c/Ostrane/Log/o.log", "ostrane");
    W("outside/secret.txt", "never collected");
    symlink(File("outside").c_str(), File("Log/linked").c_str());
    symlink(File("outside/secret.txt").c_str(), File("wine/drive_c/Ostrane/Log/secret.log").c_str());
  }

  void W(const std::string& rel, const std::string& text) const { TTempDir::WriteAll(dir.File(rel), text); }
  std::string File(const std::string& rel) const { return dir.File(rel); }
  const std::string& Path() const { return dir.Path(); }
  // Archive entry name of a file of the root.
  std::string Entry(const std::string& rel) const { return TBackupToZip::EntryNameOf(dir.File(rel)); }

  // Entries of the built-in table for this root (sorted), without parameter files and extras.
  std::vector<std::string> TableEntries() const {
    std::vector<std::string> e = {Entry("Log/Zarn_0.log"), Entry("Log/_Mub_0.log"), Entry("Log/__Mub_1.log"),
                                  Entry("dispensers/disp1.ini"), Entry("Zarn/zarn.ini"), Entry("Zarn/FLink/link.txt"),
                                  Entry("Zarn/sessions/s1.qsf"), Entry("Zarn/reports/r1.csv"),
                                  Entry("wine/drive_c/Ostrane/Log/o.log"), Entry("wine/drive_c/FELT2000/QivMachin.dat"),
                                  Entry("wine/drive_c/FELT2000/Data/Qiv7.cfg")};
    std::sort(e.begin(), e.end());
    return e;
  }
};
