// Calibration measurement sessions: the points of one gravimetric pump calibration with the
// measured amount of every dispense, their files ("*.qsf") and templates ("*.qst"), and the
// manager that holds the calibration page's current session.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"

class TIniFile;
class TUnit;
class TPumpCurve;
class TCanister;

enum TSessionState { ssUnknown = 0, ssNew = 1, ssOpened = 2, ssSaved = 3 };
enum TMeasurementStatus { msUnknown = 0, msEmpty = 1, msSuccesfull = 2, msAborted = 3 };

inline constexpr const char* SESSION_FILE_EXT = ".qsf";
inline constexpr const char* TEMPLATE_FILE_EXT = ".qst";
inline constexpr const char* SEC_SESSION = "session";
inline constexpr const char* SEC_SESSION_STEPS = "sessionsteps";
inline constexpr const char* SEC_SESSION_VOLUME = "sessionvolume";
inline constexpr const char* SEC_SESSION_RESULT = "sessionresult_";

// One calibration point: a step count dispensed several times, one measured amount (uL) per
// dispense, -1 while not measured.
class TSessionStep {
 public:
  static constexpr int NOT_MEASURED = -1;
  static constexpr int DEFAULT_RANGE_PCT = 10;
  // With this many measured entries or more the lowest and the highest are left out of the average.
  static constexpr int TRIM_FROM_COUNT = 4;

  int DispenseSteps() const { return FDispenseSteps; }
  void SetDispenseSteps(int v) { FDispenseSteps = v; }
  int GetDispense() const { return static_cast<int>(FResults.size()); }
  int DispenseCount() const { return GetDispense(); }
  // New entries are not measured; measured entries below the new count stay.
  void SetDispense(int Value);
  double DefaultAmount() const { return FDefaultAmount; }
  void SetDefaultAmount(double v) { FDefaultAmount = v; }
  int Range() const { return FRange; }
  void SetRange(int v) { FRange = v; }

  // True when the entry holds a measurement (also for an index outside the entries).
  bool Dispensed(int StepIndex) const;
  int CountResults() const;
  int GetAmount_uL(int nIndex) const;
  void UpdateAmount_ul(int nIndex, int nValue);

  int getAvgAmount() const;
  double getAvgError() const;
  double getStdDevAbs() const;
  double getStdDev() const;
  double calcRange(TPumpCurve* aPumpCurve) const;

  std::string ResultStr(int nIndex, const TUnit* DisplayUnit) const;
  std::string getAmountStr(const TUnit* pDisplayUnit, TPumpCurve* aPumpCurve) const;
  std::string getAvgAmountStr(const TUnit* pDisplayUnit) const;
  std::string getAvgErrorStr() const;
  std::string getStdDevStr() const;
  std::string getRangeStr(TPumpCurve* aPumpCurve) const;

 private:
  std::vector<int> Measured() const;

  int FDispenseSteps = 0;
  std::vector<int> FResults;
  double FDefaultAmount = 0;
  int FRange = DEFAULT_RANGE_PCT;
};

// The points of a session in file order.
class TSessionSteps {
 public:
  int Count() const { return static_cast<int>(FList.size()); }
  TSessionStep* Items(int i) const { return FList.at(static_cast<size_t>(i)).get(); }
  TSessionStep* Add();
  void Clear() { FList.clear(); }
  int BiggestStep() const;

  void LoadFromIni(const TIniFile& Ini, bool bInVolume);
  void SaveToIni(TIniFile& Ini) const;
  void LoadFromTemplate(const std::string& sName, bool bInVolume);

 private:
  std::vector<std::unique_ptr<TSessionStep>> FList;
};

class TMeasurementSession {
 public:
  // Files written by this version or older keep the can size in litres and no run status.
  static constexpr int OLD_LAYOUT_VERSION = 20100;
  // The lowest version a file of this layout is stamped with, whatever the program's own
  // version: a file stamped 20100 or less would be read in the old layout.
  static constexpr int FIRST_NEW_LAYOUT_VERSION = OLD_LAYOUT_VERSION + 1;
  static constexpr double NEW_CAN_SIZE_UL = 1000000;
  static constexpr int DEFAULT_COLOUR = 0x808080;
  static constexpr double UL_PER_LITRE = 1000000;

  explicit TMeasurementSession(std::string sDispenserName);

  TSessionSteps& Steps() { return FSteps; }
  const TSessionSteps& Steps() const { return FSteps; }
  TSessionState State() const { return FState; }
  void SetState(TSessionState s) { FState = s; }
  int Version() const { return FVersion; }
  TDateTime Date() const { return FDate; }
  void SetDate(TDateTime d) { FDate = d; }
  int PumpId() const { return FPumpId; }
  void SetPumpId(int v) { FPumpId = v; }
  int PumpSpeedUp() const { return FPumpSpeedUp; }
  void SetPumpSpeedUp(int v) { FPumpSpeedUp = v; }
  int PumpSpeedDown() const { return FPumpSpeedDown; }
  void SetPumpSpeedDown(int v) { FPumpSpeedDown = v; }
  int PumpDelayTop() const { return FPumpDelayTop; }
  void SetPumpDelayTop(int v) { FPumpDelayTop = v; }
  int PumpDelayBottom() const { return FPumpDelayBottom; }
  void SetPumpDelayBottom(int v) { FPumpDelayBottom = v; }
  const std::string& ColourantName() const { return FColorName; }
  void SetColourantName(const std::string& s) { FColorName = s; }
  int ColourantColor() const { return FColourantColor; }
  void SetColourantColor(int v) { FColourantColor = v; }
  int ColourantDensity() const { return FColourantDensity; }
  void SetColourantDensity(int v) { FColourantDensity = v; }
  TPumpCurve* RefToPumpCurve() const { return FRefToPumpCurve; }
  double CanSize() const { return FCanSize; }
  void SetCanSize(double v) { FCanSize = v; }
  const std::string& Note() const { return FNote; }
  void SetNote(const std::string& s) { FNote = s; }
  const std::string& FileName() const { return FFileName; }
  const std::string& DispenserName() const { return FDispenserName; }
  TMeasurementStatus DispenseStatus() const { return FDispenseStatus; }
  void SetDispenseStatus(TMeasurementStatus s) { FDispenseStatus = s; }
  void SetOnUpdate(std::function<void()> f) { FOnUpdate = std::move(f); }

  // The name of the session's file without extension, or for a new session
  // "<dispenser> - Pump <id>, <colorant> - <date>".
  std::string GetName();
  // "YYYY-MM-DD HH.NN" of the creation time (set to now when still empty).
  std::string DateToStr();
  bool EqualToZero() const;
  // The last point with an unmeasured dispense (the run measures from the last point up).
  TSessionStep* GetNextStepToCalibrate() const;
  void DoUpdate() const;

  void LoadFromIni(const TIniFile* pIni);
  void SaveToIni(TIniFile* pIni);
  void LoadFromTemplate(const std::string& sFile, bool bInVolume);
  void AssignFromCanister(TCanister* pCanister, bool bInVolume);
  // Writes the pump settings and the averaged points into the canister's pump and curve. A
  // curve whose volumes do not rise with the steps is refused (EDispenserConfig) before
  // anything is changed.
  void AssignToCanister(TCanister* pCanister, bool bKeepSteps);

  // Checks that a session file is whole: its sections and every result of every point are
  // there. False with the reason otherwise.
  static bool CheckFile(const TIniFile& Ini, std::string& sWhy);
  // The running program's version as digits (3.0.28 gives 30028).
  static int ProgramVersionDigits();
  // The version a saved file is stamped with.
  static int FileVersionStamp() { return std::max(ProgramVersionDigits(), FIRST_NEW_LAYOUT_VERSION); }

 private:
  TSessionSteps FSteps;
  int FPumpSpeedUp = 0;
  int FPumpDelayTop = 0;
  int FPumpDelayBottom = 0;
  int FPumpId = 0;
  int FPumpSpeedDown = 0;
  std::string FColorName;
  int FColourantDensity = 0;
  TPumpCurve* FRefToPumpCurve = nullptr;
  TDateTime FDate = 0;
  int FColourantColor = DEFAULT_COLOUR;
  int FVersion = 0;
  double FCanSize = NEW_CAN_SIZE_UL;
  TSessionState FState = ssUnknown;
  std::string FNote;
  std::string FName;
  std::string FFileName;
  std::string FDispenserName;
  std::function<void()> FOnUpdate;
  TMeasurementStatus FDispenseStatus = msUnknown;
};

// The calibration page's current session (at most one).
class TMeasurementSessionMgr {
 public:
  // Makes sure the sessions and templates folders exist.
  TMeasurementSessionMgr();

  void NewSession(const std::string& sTemplateFile, TCanister* pCanister, bool bInVolume);
  // False and no current session when the file is missing or damaged; a damaged file is
  // logged with its name (and the reason goes to *pError) and left as it is on disk.
  bool LoadSession(const std::string& sSessionFile, std::string* pError = nullptr);
  // Writes the current session into its file in the sessions folder (all or nothing). A
  // damaged file of that name is not overwritten (EIniFileError).
  void SaveSession();
  void CreateSession();
  void FreeSession() { FSession.reset(); }
  bool isMeasurementSessionSaved() const;

  // The readable session files of the sessions folder (full paths, by name); every damaged
  // one is skipped and its name and reason added to *pErrors.
  static std::vector<std::string> ListSessions(std::vector<std::string>* pErrors = nullptr);
  // The file a session is saved to: its name with the sessions folder unless the name has one.
  static std::string SessionFileOf(TMeasurementSession& Session);

  const std::string& DispenserName() const { return FDispenserName; }
  void SetDispenserName(const std::string& s) { FDispenserName = s; }
  TMeasurementSession* RefToSession() const { return FSession.get(); }

 private:
  std::unique_ptr<TMeasurementSession> FSession;
  std::string FDispenserName;
};
