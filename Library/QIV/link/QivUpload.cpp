// Parameter download into and upload from ".par" files.
#include "QivUpload.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "EventLoop.h"
#include "Format.h"
#include "GeneralUtils.h"
#include "ORVANE_PRIVATE.h"
#include "StrUtils.h"

namespace {

// The result text of a call made while a transfer on this object is still running, for instance
// from its own progress handler; such a nested call touches no state.
const char* const RECURSIVE_CALL = "#### Recursive call on event... ####";

// Keeps the busy mark exactly for one transfer, on every way out.
class TBusyMark {
 public:
  explicit TBusyMark(bool& busy) : m_Busy(busy) { m_Busy = true; }
  ~TBusyMark() { m_Busy = false; }

 private:
  // Refers to the owner's flag, so the mark must not outlive the TQivUpload it was made from.
  bool& m_Busy;
};

// Writes the whole file in one step, so that a failed write never leaves a half file in place
// of a good backup.
bool WriteLines(const std::string& fileName, const std::vector<std::string>& lines) {
  // Each line gets "\n", the last one too; an empty vector gives an empty file text.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return ReplaceFileText(fileName, text);
}

// Expects an already trimmed line; blank lines and lines starting with '#' or ';' are passed over
// by the upload.
bool IsSkipped(const std::string& trimmed) {
  return trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';';
}

}  // namespace

// Any answer other than E_OK from the retried read yields 0 rather than a failure.
int TQivUpload::GetProgramType() {
  int32_t value = 0;
  return m_Client.GetParameterRetried(PAR_PROGRAM_TYPE, 0, value) == E_OK ? value : 0;
}

void TQivUpload::ParameterDownload(const std::string& fileName, std::string& result, TQivUploadEvent event,
                                   void* context) {
  if (m_Busy) {
    result = RECURSIVE_CALL;
    return;
  }
  TBusyMark busy(m_Busy);
  // m_Values is emptied at once and the new values are gathered in a local vector, so any failed
  // step below leaves DownloadedValues empty.
  result.clear();
  m_Values.clear();
  std::vector<TQivUploadValue> values;
  auto report = [&](int percent, const std::string& text) {
    if (event) event(context, percent, text);
  };
  report(0, "Downloading board parameters...");

  // DCB, IOB and unknown types read no strings: firstString stays -1 and the string walk is
  // skipped. For SCB and UIB both walks start at the same identifier.
  int firstNumeric = DCB_FIRST_PAR_ID;
  int firstString = -1;
  switch (GetProgramType()) {
    case PROGRAM_TYPE_IOB: firstNumeric = IOB_FIRST_PAR_ID; break;
    case PROGRAM_TYPE_SCB: firstNumeric = firstString = SCB_FIRST_PAR_ID; break;
    case PROGRAM_TYPE_UIB: firstNumeric = firstString = UIB_FIRST_PAR_ID; break;
    default: break;
  }

  std::vector<std::string> lines;
  for (int id = GENERAL_FIRST_PAR_ID; id <= GENERAL_LAST_PAR_ID; ++id) {
    report(0, Format("Downloading general parameters... (%d)", {id}));
    int32_t value = 0;
    // A dropped or damaged reply is asked again; only a controller that stays silent fails it.
    uint16_t code = m_Client.GetParameterRetried(id, 0, value);
    if (code != E_OK) {
      result = Format("Cannot download general parameters! (%d: %d)", {id, code});
      return;
    }
    // The value is written as unsigned 32 bits, so -1 appears as 4294967295 in the file.
    lines.push_back(Format("%u|%u|%u", {unsigned(id), 0u, uint32_t(value)}));
    values.push_back({id, 0, value});
  }

  // Walks identifiers upwards; an indexed one has no value at index 0 and ends with
  // E_PARAM_INDEX after its last index; one without value at index 0 and 1 ends the board.
  auto walk = [&](int first, bool strings, int basePercent, int spanPercent, const char* progress,
                  const char* failure) {
    // n runs from 0 to 200 inclusive, so up to 201 identifiers from first are tried unless the
    // board ends earlier.
    for (int n = 0; n <= UPLOAD_PARAMETER_MAX_NUMBER; ++n) {
      const int id = first + n;
      // Percent example for the numeric walk (base 0, span 75) at n = 100: 0 + 100*75/200 = 37.
      // The string walk ends at 75 + 25 = 100.
      report(basePercent + n * spanPercent / UPLOAD_PARAMETER_MAX_NUMBER, Format(progress, {id}));
      bool noValueAtZero = false;
      for (int index = 0; index <= UPLOAD_INDEX_MAX; ++index) {
        int32_t value = 0;
        std::string text;
        const uint16_t code = strings ? m_Client.GetStringRetried(id, index, text)
                                      : m_Client.GetParameterRetried(id, index, value);
        if (TQivBinary::Error(code)) {
          result = Format(failure, {id});
          return false;
        }
        if (code == E_PARAM_INDEX) {
          if (index == 0) {
            noValueAtZero = true;
            continue;
          }
          if (index == 1 && noValueAtZero) return true;  // past the board's last identifier
          break;
        }
        // Any other code that TQivBinary::Error does not count as an error ends the whole walk as
        // a success, not just this identifier.
        if (code != E_OK) return true;
        // Strings are written in quotes, which is what makes the upload choose SET_STRING; they
        // are not added to values.
        if (strings)
          lines.push_back(Format("%u|%u|\"%s\"", {unsigned(id), unsigned(index), text}));
        else {
          lines.push_back(Format("%u|%u|%u", {unsigned(id), unsigned(index), uint32_t(value)}));
          values.push_back({id, index, value});
        }
        if (index == 0) break;
      }
    }
    return true;
  };

  // Numbers fill 0 to 75 percent of the progress and strings 75 to 100; a failed walk has already
  // set result.
  if (!walk(firstNumeric, false, 0, 75, "Downloading numerical parameters... (%d)",
            "Cannot download numerical parameters! (%d)"))
    return;
  if (firstString >= 0 && !walk(firstString, true, 75, 25, "Downloading string parameters... (%d)",
                                "Cannot download string parameters! (%d)"))
    return;

  report(100, "Parameters succesfully downloaded");
  // The 100 percent report comes before the write, and a failed write leaves m_Values empty from
  // the start.
  if (!WriteLines(fileName, lines))
    result = Format("Cannot write parameter file! (%s)", {fileName});
  else
    m_Values = std::move(values);
}

void TQivUpload::ParameterUpload(const std::string& fileName, std::string& result, TQivUploadEvent event,
                                 void* context) {
  std::error_code ec;
  // Checked before the busy mark, so a missing file is reported even while another transfer runs.
  if (!std::filesystem::is_regular_file(fileName, ec)) {
    result = Format("Parameter file not found! (%s)", {fileName});
    return;
  }
  if (m_Busy) {
    result = RECURSIVE_CALL;
    return;
  }
  TBusyMark busy(m_Busy);
  result.clear();
  auto report = [&](int percent, const std::string& text) {
    if (event) event(context, percent, text);
  };
  report(0, "Uploading board parameters...");

  std::vector<std::string> lines;
  {
    std::ifstream in(fileName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }

  TEventLoop& loop = m_Client.Loop();
  // One beep at the start, then another whenever more than 2000 ms have passed, checked before
  // each line.
  m_Client.CmdBeep(UPLOAD_BEEP_VOLUME, UPLOAD_BEEP_DURATION);
  int64_t beepTick = loop.TickMs();

  // The answers are checked by name, whatever form the executor was set to.
  const ASCII_RESULT form = m_Client.AsciiResult();
  m_Client.SetAsciiResult(AsciiText);
  struct TRestoreForm {
    TQivAscii& client;
    ASCII_RESULT form;
    // Sets the form back on every way out of the upload, the failure returns included.
    ~TRestoreForm() { client.SetAsciiResult(form); }
  } restore{m_Client, form};

  const int count = int(lines.size());
  // i is the 1-based line number shown in the progress and in the failure text; skipped lines
  // count too.
  for (int i = 1; i <= count; ++i) {
    if (loop.TickMs() - beepTick > UPLOAD_BEEP_INTERVAL) {
      m_Client.CmdBeep(UPLOAD_BEEP_VOLUME, UPLOAD_BEEP_DURATION);
      beepTick = loop.TickMs();
    }
    report(i * 100 / count, Format("Uploading parameters... (%d)", {i}));
    const std::string line = Trim(lines[size_t(i - 1)]);
    if (IsSkipped(line)) continue;

    // identifier|index|value; the value is the rest of the line, so a text may hold "|".
    size_t first = line.find('|');
    // Example: 300|2|"a|b" gives id "300", index "2" and value "\"a|b\"". A line with fewer than
    // two bars is not sent and fails the upload.
    size_t second = first == std::string::npos ? std::string::npos : line.find('|', first + 1);
    std::string answerField;
    bool sent = false;
    if (second != std::string::npos) {
      const std::string id = Trim(line.substr(0, first));
      const std::string index = Trim(line.substr(first + 1, second - first - 1));
      const std::string value = Trim(line.substr(second + 1));
      if (!value.empty()) {
        const char* verb = value[0] == '"' ? "SET_STRING" : "SET_PARAMETER";
        std::string answer;
        m_Client.Execute(true, std::string(verb) + "|" + id + "|" + index + "|" + value, answer);
        std::string rest = answer;
        // The first field of the answer is dropped; the second holds the result by name, because
        // the text form was set above.
        TQivText::GetToken(rest);
        answerField = TQivText::GetToken(rest);
        sent = true;
      }
    }
    // E_PARAM_READONLY counts as success, so read-only parameters taken by a download do not stop
    // the upload. An unsent line fails with an empty answer field.
    if (!sent || (answerField != "E_OK" && answerField != "E_PARAM_READONLY")) {
      result = Format("Cannot upload parameters! (%d: %s)", {i, answerField});
      return;
    }
  }

  report(100, "Resetting board...");
  // The reset is reached only when every line was accepted.
  m_Client.CmdReset(true, RT_INITIALIZE);
  report(100, "Parameters succesfully uploaded");
}
