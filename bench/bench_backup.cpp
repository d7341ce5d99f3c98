// Backup tool figures: archiving an installation with 2,000 log files (200 MB) as a ratio to
// `zip -r` of the same files, and the time to skip a port whose controller does not answer.
// Prints its figures; it passes or fails nothing.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "EventLoop.h"
#include "QIV/DcbsimProcess.h"
#include "common/TempDir.h"
#include "uBackupLogAction.h"

namespace {
constexpr int LOG_FILES = 2000;
constexpr size_t LOG_FILE_SIZE = 100 * 1000;  // 2,000 x 100 kB = 200 MB

// Processor seconds (user + system) of this process or of its ended children.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall-clock seconds of the work; cpu gets its processor seconds (the fairer figure on a
// machine shared with other work).
double Seconds(const std::function<void()>& work, double* cpu = nullptr, int who = RUSAGE_SELF) {
  const double cpuStart = CpuSeconds(who);
  const auto start = std::chrono::steady_clock::now();
  work();
  if (cpu) *cpu = CpuSeconds(who) - cpuStart;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Log lines as the programs write them: time stamp, marker, source, message with numbers.
void WriteLog(const std::string& path, int seed) {
  std::ofstream out(path, std::ios::binary);
  size_t written = 0;
  for (int line = 0; written < LOG_FILE_SIZE; ++line) {
    char text[200];
    const int n = std::snprintf(text, sizeof text,
                                "13-12-2026 %02d:%02d:%02d.%03d  s  TDispenser.Execute 16|%d|%d|2500|2500|0|0 -> 16|0|%d\r\n",
                                (line / 3600) % 24, (line / 60) % 60, line % 60, (line * 7 + seed) % 1000,
                                line % 18 + 1, (line * 131 + seed) % 9000, (line * 17 + seed) % 100000);
    out.write(text, n);
    written += static_cast<size_t>(n);
  }
}
}  // namespace

int main() {
  KeepCompressionBuffersInHeap();  // as yorbex does
  TTempDir root;
  std::filesystem::create_directories(root.File("Log"));
  std::filesystem::create_directories(root.File("Config"));
  TTempDir::Write(root.File("Config/ports.ini"), "[Ports]\n");
  for (int i = 0; i < LOG_FILES; ++i) WriteLog(root.File("Log/Device" + std::to_string(i) + "_0.log"), i);

  TRealEventLoop loop;
  TBackupToZip zip;
  zip.ZipFileName = root.File("yorbex.zip");
  double yorbexCpu = 0, zipCpu = 0;
  const double yorbex = Seconds(
      [&] {
        zip.AddFiles(root.File("Log"), "*.*", false);
        zip.CreateZip();
      },
      &yorbexCpu);
  const std::string command = "cd '" + root.Path() + "' && zip -r -q zip-r.zip Log";
  const double zipR = Seconds(
      [&] {
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "zip -r failed\n");
      },
      &zipCpu, RUSAGE_CHILDREN);
  std::printf("archive of %d log files (%zu MB): yorbex %.2f s (cpu %.2f s), zip -r %.2f s (cpu %.2f s), "
              "ratio %.2f (cpu %.2f); sizes %.1f MB / %.1f MB\n",
              LOG_FILES, LOG_FILES * LOG_FILE_SIZE / 1000000, yorbex, yorbexCpu, zipR, zipCpu, yorbex / zipR,
              yorbexCpu / zipCpu,
              std::filesystem::file_size(zip.ZipFileName) / 1e6, std::filesystem::file_size(root.File("zip-r.zip")) / 1e6);

  // The whole program as a script runs it (search, archive, log rotation), on the same files.
  std::filesystem::create_directories(root.File("Yorbex"));
  std::filesystem::copy_file(std::string(ZARN_BENCH_BINARY_DIR) + "/bin/yorbex", root.File("Yorbex/yorbex"));
  const std::string batch = "'" + root.File("Yorbex/yorbex") +
                            "' --batch --description bench --company Bench --contact B --email b@x >/dev/null 2>&1";
  double batchCpu = 0;
  const double whole = Seconds(
      [&] {
        if (std::system(batch.c_str()) != 0) std::fprintf(stderr, "yorbex --batch failed\n");
      },
      &batchCpu, RUSAGE_CHILDREN);
  std::printf("yorbex --batch on the same installation: %.2f s (cpu %.2f s), ratio to zip -r %.2f (cpu %.2f)\n", whole,
              batchCpu, whole / zipR, batchCpu / zipCpu);

  // A port with a terminal on it but no controller answering.
  TTempDir simDir;
  TDcbsimProcess sim({"--silent", "--par", simDir.File("sim.par")});
  TTempDir::Write(root.File("Config/ports.ini"), "[Ports]\nCOM1=" + sim.Device() + "\n");
  TBackupLogAction action(root.Path(), loop);
  std::string error;
  const double skip = Seconds([&] { error = action.BackupDispenserParameters(1, "skip.par"); });
  std::printf("silent port skipped in %.2f s (%s)\n", skip, error.c_str());
  return 0;
}
