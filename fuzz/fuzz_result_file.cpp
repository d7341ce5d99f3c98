// libFuzzer target: the result file written over whatever a host left under its name. The
// input's first byte chooses the layout (bit 0: UDCP) and whether an error message goes with
// it (bit 1); the rest up to the first byte 0xFF is the text found under the result file's name,
// after it come the message parameters (separated by ','). Whatever was there, the file written
// must read back with the values of this command, and the signal file must exist in UDCP mode.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFolder.h"
#include "IniFile.h"
#include "ZarnResultFile.h"

namespace {

constexpr size_t MAX_RESULT_FILE_SIZE = 8 * 1024;
constexpr int CANISTERS = 3;

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

void Expect(const TIniFile& ini, const std::string& section, const std::string& key, const std::string& value) {
  if (ini.ReadString(section, key, "\x01") != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TFuzzFolder folder("fuzz-result-file");
  static const std::string name = folder.File("Results.dat");
  static const std::string signal = folder.File("Results.sig");
  if (size < 1 || size > MAX_RESULT_FILE_SIZE) return 0;
  const bool udcp = data[0] & 1;
  const bool message = data[0] & 2;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.find('\xFF');
  const std::string found = rest.substr(0, cut);
  std::vector<std::string> params;
  if (cut != std::string::npos) {
    std::string p;
    for (char c : rest.substr(cut + 1)) {
      if (c == ',') {
        params.push_back(Trimmed(p));
        p.clear();
      } else if (c >= ' ' && c <= '~') {
        p += c;
      }
    }
    params.push_back(Trimmed(p));
  }

  unlink(signal.c_str());
  TZarnResultFile result(name, udcp ? signal : std::string());
  folder.Put("Results.dat", reinterpret_cast<const uint8_t*>(found.data()), found.size());
  result.SetResult(16);
  result.SetOutPut(2);
  if (message) result.SetUDCPExtraInfo({"Canister %s not available", params});
  for (int n = 1; n <= CANISTERS; ++n) {
    result.SetCanisterContent(n, 1500.0 * n);
    result.SetCanisterMaxLevel(n, 1000000);
    result.SetCanisterMinLevel(n, 100000);
    result.SetCanisterWarnLevel(n, 200000);
    result.SetCanisterDosed(n, 250.0 * n);
    result.SetCanisterColorant(n, "C" + std::to_string(n));
  }
  result.AddVersionInfo("Version line");
  // Whatever lies under the name, the result is written (an unreadable file is written anew).
  result.WriteToFile();

  TMemIniFile back(name);
  const std::string section = udcp ? "CanisterContents" : "CANISTERCONTENTS";
  if (udcp) {
    Expect(back, "General", "Result", "2");
    Expect(back, "General", "Output", "2");
    if (message) {
      Expect(back, "General", "MsgResult", "Canister %s not available");
      Expect(back, "MsgValues", "Count", std::to_string(params.size()));
      for (size_t i = 0; i < params.size(); ++i) Expect(back, "MsgValues", "Parm" + std::to_string(i + 1), params[i]);
    }
    Expect(back, "Version", "Text1", "Version line");
    if (access(signal.c_str(), F_OK) != 0) std::abort();
  } else {
    Expect(back, "General", "RESULT", "16");
    Expect(back, "General", "OUTPUT", "2");
  }
  for (int n = 1; n <= CANISTERS; ++n) {
    const std::string c = "Canister_" + std::to_string(n);
    Expect(back, section, c + "_ml", std::to_string(n == 1 ? 2 : n == 2 ? 3 : 4));
    Expect(back, section, c + "_size_ml", "1000");
    Expect(back, section, c + "_min_ml", "100");
    Expect(back, section, c + "_warn_ml", "200");
    Expect(back, section, c + "_ColorantName", "C" + std::to_string(n));
    if (udcp) Expect(back, section, c + "_dosed_ul", std::to_string(250 * n));
  }
  return 0;
}
