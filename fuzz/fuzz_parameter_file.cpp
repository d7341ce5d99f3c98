// libFuzzer target: any text as a parameter file (".par"), read both ways the system reads one:
// as the simulated board's own parameter set, and uploaded line by line into a simulated board
// through the text executor and the packet layer (on the manual event loop, so the board's
// waits cost no time). The board's set must keep a value written into it; an upload ends with
// success or with its failure text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "EventLoop.h"
#include "FuzzFolder.h"
#include "QivAscii.h"
#include "QivSerialDemo.h"
#include "QivUpload.h"

namespace {

// A real file has a few hundred short lines; every line of an upload is a round trip.
constexpr size_t MAX_PARAMETER_FILE_SIZE = 2048;
constexpr int WRITTEN_ID = 46;
constexpr int WRITTEN_INDEX = 7;
constexpr int64_t WRITTEN_VALUE = 12345;
constexpr const char* UPLOAD_FAILURE = "Cannot upload parameters! (";

void ReadAsBoardSet(const std::string& file) {
  TManualEventLoop loop;
  TQivDemoController board(loop, file);
  board.Open();
  for (int id : {41, 42, 43, 46, 55, 59, 71})
    for (int index = 0; index < 3; ++index) {
      bool found = false;
      (void)board.ParameterGet(id, index, &found);
    }
  board.ParameterSet(WRITTEN_ID, WRITTEN_INDEX, WRITTEN_VALUE);
  bool found = false;
  if (board.ParameterGet(WRITTEN_ID, WRITTEN_INDEX, &found) != WRITTEN_VALUE || !found) std::abort();
}

// A fresh board with the default set, kept in memory: an upload writes the board's set once per
// line, and a file written that often would cost more than everything else of an input.
void Upload(const std::string& file) {
  TManualEventLoop loop;
  TQivSerialDemo demo(loop, TQivDemoInMemory{});
  demo.Open(0, 38400, 0);
  loop.Sleep(DEMO_STARTUP_TIME);
  TQivAscii ascii(demo, loop);
  TQivUpload upload(ascii);
  std::string result;
  upload.ParameterUpload(file, result);
  if (!result.empty() && result.rfind(UPLOAD_FAILURE, 0) != 0) std::abort();
  if (upload.Busy()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TFuzzFolder folder("fuzz-parameter-file");
  if (size > MAX_PARAMETER_FILE_SIZE) return 0;
  ReadAsBoardSet(folder.Put("set.par", data, size));
  Upload(folder.Put("upload.par", data, size));
  return 0;
}
