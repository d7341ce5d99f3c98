// The result file that tells the host the outcome of its command: result code, output value,
// error message, version and feature lines and per-canister data, in the native or UDCP layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "InterfaceCodes.h"

class TIniFile;

inline constexpr int32_t RESULT_NOT_SET = -99999;

class TZarnResultFile {
 public:
  // A signal file name selects the UDCP layout. An existing result file is deleted.
  TZarnResultFile(std::string sFileName, std::string sSignalFile);

  void Clear();
  void SetResult(int32_t iRes) { FRes = iRes; }
  void SetOutPut(int32_t iOutput) { FOutPut = iOutput; }
  void SetUDCPExtraInfo(const rUDCPMessage& UDCPMsg) { FUDCPMessage = UDCPMsg; }

  // Canister numbers from 1; values in microlitres, stored rounded (halves to even). A number
  // below 1 or a value outside the 32-bit range raises std::out_of_range.
  void SetCanisterContent(int iCanister, double iVol);
  void SetCanisterMaxLevel(int iCanister, double iVol);
  void SetCanisterMinLevel(int iCanister, double iVol);
  void SetCanisterWarnLevel(int iCanister, double iVol);
  void SetCanisterDosed(int iCanister, double iVol);
  void SetCanisterColorant(int iCanister, const std::string& sCol);

  void AddVersionInfo(const std::string& sLine) { FVersionInfo.push_back(sLine); }
  void AddFeaturesInfo(const std::string& sLine) { FFeaturesInfo.push_back(sLine); }

  static int32_t GetResultForUDCP(int32_t iResult);
  void DeleteFile();
  // Writes the whole file under a temporary name in the same folder and renames it, so that
  // the host never reads half a result; in the UDCP layout the signal file follows.
  void WriteToFile();

  const std::string& FileName() const { return FFileName; }
  const std::string& SignalFile() const { return FSignalFile; }
  bool UDCP() const { return FUDCP; }
  int32_t Result() const { return FRes; }
  int32_t OutPut() const { return FOutPut; }
  const rUDCPMessage& UDCPMessage() const { return FUDCPMessage; }
  const std::vector<int32_t>& Contents() const { return FContents; }
  const std::vector<int32_t>& MaxLevel() const { return FMaxLevel; }
  const std::vector<int32_t>& MinLevel() const { return FMinLevel; }
  const std::vector<int32_t>& WarnLevel() const { return FWarnLevel; }
  const std::vector<int32_t>& Dosed() const { return FDosed; }
  const std::vector<std::string>& Colorant() const { return FColorant; }
  const std::vector<std::string>& VersionInfo() const { return FVersionInfo; }
  const std::vector<std::string>& FeaturesInfo() const { return FFeaturesInfo; }

 private:
  static void SetValue(std::vector<int32_t>& Values, int iCanister, double Value);
  bool SameCanisterLengths() const;
  // One key group per canister (content, size, warning and minimum level, the dosed amount
  // when asked for, colorant name); needs SameCanisterLengths().
  void PutCanisterLevels(TIniFile& ini, const std::string& section, bool withDosed) const;

  std::string FFileName;
  std::string FSignalFile;
  bool FUDCP = false;
  int32_t FRes = RESULT_NOT_SET;
  int32_t FOutPut = RESULT_NOT_SET;
  rUDCPMessage FUDCPMessage;
  std::vector<int32_t> FContents;
  std::vector<int32_t> FMaxLevel, FMinLevel, FWarnLevel;
  std::vector<int32_t> FDosed;
  std::vector<std::string> FColorant;
  std::vector<std::string> FVersionInfo, FFeaturesInfo;
};
