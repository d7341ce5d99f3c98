// Result file of a host command in the native and the UDCP layout.
#include "ZarnResultFile.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "ExchangeFiles.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "ORVANE_PROTOCOL.h"
#include "QivLogFunctions.h"

namespace {

const char* const SRC_RESULT = "TZarnResultFile";
// The UDCP layout's result codes: an abort and the controller errors it has codes of its own for;
// any other code is shifted by UDCP_OFFSET.
constexpr int32_t UDCP_OFFSET = 32;
constexpr int32_t UDCP_ABORTED = 5;
constexpr int32_t UDCP_UNKNOWN_COMMAND = 1;
constexpr int32_t UDCP_INVALID_NR_OF_PARAMETERS = 2;
constexpr int32_t UDCP_PARAM_VALUE_RANGE = 4;
constexpr int32_t CONTENT_NOT_VALID = -1;
constexpr double UL_PER_ML = 1000.0;

// Millilitres from microlitres, rounded half to even.
int32_t Ml(int32_t uL) { return static_cast<int32_t>(std::nearbyint(static_cast<double>(uL) / UL_PER_ML)); }
int32_t ContentMl(int32_t uL) { return uL == CONTENT_NOT_VALID ? CONTENT_NOT_VALID : Ml(uL); }

std::string CanKey(int n, const char* suffix) { return "Canister_" + std::to_string(n) + suffix; }

// Writes a key and logs it, the way the result is traced in the program log.
void Put(TIniFile& ini, const std::string& section, const std::string& key, const std::string& value) {
  ini.WriteString(section, key, value);
  Log(ltDebug, SRC_RESULT, key + "=" + value);
}
void Put(TIniFile& ini, const std::string& section, const std::string& key, int32_t value) {
  Put(ini, section, key, std::to_string(value));
}

}  // namespace

TZarnResultFile::TZarnResultFile(std::string sFileName, std::string sSignalFile)
    : FFileName(std::move(sFileName)), FSignalFile(std::move(sSignalFile)), FUDCP(!FSignalFile.empty()) {
  Clear();
  DeleteFile();
  // A signal left from an earlier result would announce a result that is not there yet.
  if (FUDCP) ExchangeFiles::Delete(FSignalFile);
}

void TZarnResultFile::Clear() {
  FRes = RESULT_NOT_SET;
  FOutPut = RESULT_NOT_SET;
  FContents.clear();
  FMaxLevel.clear();
  FMinLevel.clear();
  FWarnLevel.clear();
  FDosed.clear();
  FColorant.clear();
  FUDCPMessage = rUDCPMessage{};
}

void TZarnResultFile::SetValue(std::vector<int32_t>& Values, int iCanister, double Value) {
  if (iCanister < 1) throw std::out_of_range("Range check error: canister " + std::to_string(iCanister));
  const double r = std::nearbyint(Value);
  if (!(r >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
        r <= static_cast<double>(std::numeric_limits<int32_t>::max())))
    throw std::out_of_range("Range check error");
  if (Values.size() < static_cast<size_t>(iCanister)) Values.resize(static_cast<size_t>(iCanister), 0);
  Values[static_cast<size_t>(iCanister) - 1] = static_cast<int32_t>(r);
}

void TZarnResultFile::SetCanisterContent(int iCanister, double iVol) { SetValue(FContents, iCanister, iVol); }
void TZarnResultFile::SetCanisterMaxLevel(int iCanister, double iVol) { SetValue(FMaxLevel, iCanister, iVol); }
void TZarnResultFile::SetCanisterMinLevel(int iCanister, double iVol) { SetValue(FMinLevel, iCanister, iVol); }
void TZarnResultFile::SetCanisterWarnLevel(int iCanister, double iVol) { SetValue(FWarnLevel, iCanister, iVol); }
void TZarnResultFile::SetCanisterDosed(int iCanister, double iVol) { SetValue(FDosed, iCanister, iVol); }

void TZarnResultFile::SetCanisterColorant(int iCanister, const std::string& sCol) {
  if (iCanister < 1) throw std::out_of_range("Range check error: canister " + std::to_string(iCanister));
  if (FColorant.size() < static_cast<size_t>(iCanister)) FColorant.resize(static_cast<size_t>(iCanister));
  FColorant[static_cast<size_t>(iCanister) - 1] = sCol;
}

int32_t TZarnResultFile::GetResultForUDCP(int32_t iResult) {
  switch (iResult) {
    case 0: return 0;
    case RESULT_ABORTED:
    case P_USER_ABORTED: return UDCP_ABORTED;
    case E_UNKNOWN_COMMAND: return UDCP_UNKNOWN_COMMAND;
    case E_INVALID_NR_OF_PARAMETERS: return UDCP_INVALID_NR_OF_PARAMETERS;
    case E_PARAM_VALUE_RANGE: return UDCP_PARAM_VALUE_RANGE;
    default: return iResult + UDCP_OFFSET;
  }
}

void TZarnResultFile::DeleteFile() { ExchangeFiles::Delete(FFileName); }

bool TZarnResultFile::SameCanisterLengths() const {
  const size_t n = FContents.size();
  return FMaxLevel.size() == n && FMinLevel.size() == n && FWarnLevel.size() == n && FDosed.size() == n &&
         FColorant.size() == n;
}

void TZarnResultFile::PutCanisterLevels(TIniFile& ini, const std::string& section, bool withDosed) const {
  for (size_t i = 0; i < FContents.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    Put(ini, section, CanKey(n, "_ml"), ContentMl(FContents[i]));
    Put(ini, section, CanKey(n, "_size_ml"), Ml(FMaxLevel[i]));
    Put(ini, section, CanKey(n, "_warn_ml"), Ml(FWarnLevel[i]));
    Put(ini, section, CanKey(n, "_min_ml"), Ml(FMinLevel[i]));
    if (withDosed) Put(ini, section, CanKey(n, "_dosed_ul"), FDosed[i]);
    Put(ini, section, CanKey(n, "_ColorantName"), FColorant[i]);
  }
}

void TZarnResultFile::WriteToFile() {
  // All keys are collected in memory and reach the disk in one atomic replacement, which
  // replaces a link that someone put under the name instead of writing through it.
  TMemIniFile ini(FFileName, ilExchange);
  if (!ini.Reload()) {
    // Something unreadable lies under the result's name (a zero byte, a folder of the name is
    // refused later by the replacement itself). Its content cannot be kept, but the host must
    // get its result: the file is written anew.
    Log(ltError, SRC_RESULT, "The result file " + FFileName + " could not be read; it is written anew");
    ini.SetText("");
  }
  Log(ltDebug, SRC_RESULT, "Snipplet of the result file");
  if (FUDCP) {
    const std::string general = "General";
    Log(ltDebug, SRC_RESULT, "[" + general + "]");
    const int32_t res = FRes == RESULT_NOT_SET ? 0 : GetResultForUDCP(FRes);
    ini.WriteString(general, "Result", std::to_string(res));
    Log(ltDebug, SRC_RESULT,
        "Result=" + std::to_string(res) + " (UDCP rewrite " + std::to_string(FRes == RESULT_NOT_SET ? 0 : FRes) + ")");
    if (FOutPut != RESULT_NOT_SET) Put(ini, general, "Output", FOutPut);
    if (!FUDCPMessage.sMsgOrig.empty()) {
      Put(ini, general, "MsgResult", FUDCPMessage.sMsgOrig);
      Log(ltDebug, SRC_RESULT, "[MsgValues]");
      Put(ini, "MsgValues", "Count", static_cast<int32_t>(FUDCPMessage.sMsgParams.size()));
      for (size_t i = 0; i < FUDCPMessage.sMsgParams.size(); ++i)
        Put(ini, "MsgValues", "Parm" + std::to_string(i + 1), FUDCPMessage.sMsgParams[i]);
    }
    if (!FVersionInfo.empty()) {
      Log(ltDebug, SRC_RESULT, "[Version]");
      for (size_t i = 0; i < FVersionInfo.size(); ++i) Put(ini, "Version", "Text" + std::to_string(i + 1), FVersionInfo[i]);
    }
    if (!FFeaturesInfo.empty()) {
      Log(ltDebug, SRC_RESULT, "[Features]");
      for (size_t i = 0; i < FFeaturesInfo.size(); ++i)
        Put(ini, "Features", "Text" + std::to_string(i + 1), FFeaturesInfo[i]);
      Log(ltDebug, SRC_RESULT, "[ErrorLog]");
      Put(ini, "ErrorLog", "Error1", "Error log not available");
    }
    if (SameCanisterLengths() && !FContents.empty()) {
      const std::string section = "CanisterContents";
      Log(ltDebug, SRC_RESULT, "[" + section + "]");
      PutCanisterLevels(ini, section, true);
    }
  } else {
    Log(ltDebug, SRC_RESULT, "[General]");
    Put(ini, "General", "RESULT", FRes == RESULT_NOT_SET ? std::string() : std::to_string(FRes));
    Put(ini, "General", "OUTPUT", FOutPut == RESULT_NOT_SET ? std::string() : std::to_string(FOutPut));
    const std::string section = "CANISTERCONTENTS";
    if (SameCanisterLengths()) {
      if (!FContents.empty()) Log(ltDebug, SRC_RESULT, "[" + section + "]");
      PutCanisterLevels(ini, section, false);
    } else {
      Log(ltDebug, SRC_RESULT, "[" + section + "]");
      for (size_t i = 0; i < FContents.size(); ++i)
        Put(ini, section, CanKey(static_cast<int>(i) + 1, "_ml"), Ml(FContents[i]));
      if (!FMaxLevel.empty()) {
        Log(ltDebug, SRC_RESULT, "[MACHINE_INFO]");
        Put(ini, "MACHINE_INFO", "CANISTERCOUNT", static_cast<int32_t>(FContents.size()));
        for (size_t i = 0; i < FMaxLevel.size(); ++i)
          Put(ini, section, CanKey(static_cast<int>(i) + 1, "_Size_ml"), Ml(FMaxLevel[i]));
        for (size_t i = 0; i < FMinLevel.size(); ++i)
          Put(ini, section, CanKey(static_cast<int>(i) + 1, "_Min_ml"), Ml(FMinLevel[i]));
        for (size_t i = 0; i < FWarnLevel.size(); ++i)
          Put(ini, section, CanKey(static_cast<int>(i) + 1, "_Warn_ml"), Ml(FWarnLevel[i]));
      }
    }
  }
  ini.UpdateFile();
  if (FUDCP) {
    // The signal tells the host the result is complete; without it the host times out.
    ExchangeFiles::WriteText(FSignalFile, "");
  }
}
