// Parameter files (".par"): all parameters of a controller board copied into a text file
// (download) and such a file written back into a board (upload).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "QivAscii.h"

constexpr int UPLOAD_PARAMETER_MAX_NUMBER = 200;  // identifiers tried after a board's first one
constexpr int UPLOAD_INDEX_MAX = 255;             // highest index tried per identifier
constexpr int UPLOAD_BEEP_VOLUME = 100;
constexpr int UPLOAD_BEEP_DURATION = 125;
constexpr int UPLOAD_BEEP_INTERVAL = 2000;  // ms between beeps while an upload runs

// One numeric value of the last download.
struct TQivUploadValue {
  int id;
  int index;
  int32_t value;
};

// Progress: the caller's context, a percentage 0..100 and a text.
using TQivUploadEvent = std::function<void(void* context, int percent, const std::string& text)>;

class TQivUpload {
 public:
  explicit TQivUpload(TQivAscii& client) : m_Client(client) {}

  // result: empty on success, else the failure text. A failed download leaves an existing
  // file untouched; a failed upload leaves what was written in the board, without reset.
  void ParameterDownload(const std::string& fileName, std::string& result, TQivUploadEvent event = {},
                         void* context = nullptr);
  void ParameterUpload(const std::string& fileName, std::string& result, TQivUploadEvent event = {},
                       void* context = nullptr);
  // Parameter 42 at index 0, or 0 when it cannot be read.
  int GetProgramType();
  // The numeric values of the last successful download, in file order; empty after a failed one.
  const std::vector<TQivUploadValue>& DownloadedValues() const { return m_Values; }

  bool Busy() const { return m_Busy; }

 private:
  TQivAscii& m_Client;
  bool m_Busy = false;
  std::vector<TQivUploadValue> m_Values;
};
