// What the calibration page of the configuration window shows and does, without widgets: the
// canister list, the current session's points, new and opened sessions, and the update of a
// pump curve from a session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MeasurementSessionMgr.h"

class TZarnLogic;
class TCanister;

// One row of the session list: the point and its figures.
struct TCalibrationRow {
  std::string Caption, Average, AvgError, StdDev, Dispenses, Enabled;
};

class TCalibrationPageLogic {
 public:
  // Fewer points than this make an imprecise curve (the operator is warned).
  static constexpr int MIN_CURVE_POINTS = 5;
  static constexpr int GREY = 0x808080;
  static constexpr int VOLUME_CAPTION_WIDTH = 100;

  explicit TCalibrationPageLogic(TZarnLogic* Logic);

  // Fills the canister list and selects the first canister. Without a dispenser
  // EDispenserConfig E_CONFIG_ERROR.
  void Initialize();

  // ---- canisters
  const std::vector<std::string>& CanisterItems() const { return FItems; }
  void SelectCanister(int Index);
  int SelectedIndex() const { return FSelected; }
  TCanister* SelectedCanister() const;
  int ColourantColor() const;
  std::string DensityText() const;

  // ---- the session
  bool VolumeMode() const;
  std::vector<std::string> ColumnCaptions() const;
  std::string GroupCaption() const;
  std::vector<TCalibrationRow> Rows() const;
  bool DetailsEnabled() const { return FSessions.RefToSession() != nullptr; }
  bool UpdateEnabled() const { return FUpdateEnabled; }
  // Refreshes what depends on the session (call after every change).
  void DrawSession();

  // ---- actions
  // Before New and Open: an unsaved session may be saved first (the operator is asked).
  void AskSaveUnsaved();
  // True when a session was made (the caller shows it in the details window); otherwise the
  // page has no session.
  bool NewSession(const std::string& sTemplateFile);
  // True when the session was opened; a damaged file is shown to the operator with its name.
  bool OpenSession(const std::string& sSessionFile);
  // After the details window: the session is saved (a failure is shown) and the page redrawn.
  void DetailsClosed();
  // Writes the session into the selected canister's pump curve after the operator's consent.
  void UpdateCalibration();

  TMeasurementSessionMgr& SessionManager() { return FSessions; }
  TZarnLogic* Logic() const { return FLogic; }

 private:
  // A warning or error to the operator, shown also in silent mode.
  void Message(const std::string& sText);

  TZarnLogic* FLogic;
  TMeasurementSessionMgr FSessions;
  std::vector<std::string> FItems;
  std::vector<TCanister*> FCanisters;
  int FSelected = -1;
  bool FUpdateEnabled = false;
};
