// What the configuration window shows and does, without widgets: its pages and their
// visibility by user level, the caption, the canister list with its levels and warnings, the
// maintenance buttons, filling and emptying from the list, the device library's own service
// window and the fall-back of the user level when the window closes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "OrvaneTypes.h"

class TZarnLogic;
class TCanister;
class TCanisters;

// The pages in the order of the page control. Pages that other units build (calibration,
// print configuration) are registered with the window by this identifier.
enum TServicePage { spGeneral, spCanister, spCalibration, spMaintenance, spPlugin, spPrint, spPageCount };

// The page's caption ("General", "Canisters", ...).
const char* ServicePageCaption(TServicePage Page);
// Whether a page is shown: general, plugins (and calibration, print) from above operator;
// canisters, calibration and maintenance only with a dispenser; print only when label
// printing is available.
bool ServicePageVisible(TServicePage Page, TUserLevel Level, bool bHasDispenser, bool bPrintAvailable);
// The page the window opens on: general for developers, else the canister page.
TServicePage ServiceInitialPage(TUserLevel Level);
// "Dispenser maintenance - <version>".
std::string ServiceWindowCaption(const std::string& sVersion);
// The display name of a level (out-of-range levels are clamped).
std::string UserLevelName(TUserLevel Level);

// One row of the canister list.
struct TCanisterRow {
  int Id = 0;
  bool Valid = false;
  std::string Name;           // colorant name, or its number for an invalid canister
  double Fraction = 0;        // contents, 0..1 (the bar)
  int Color = 0;              // colorant colour (0xBBGGRR as stored)
  std::string Current, Maximum, Warning, Minimum;  // in the large volume unit
  bool BelowWarning = false;
  bool BelowMinimum = false;
};

// The maintenance buttons.
enum TMaintenanceAction { maReset, maMorningProgram, maCleanNozzles, maAirRemoval };

class TZarnServiceLogic {
 public:
  // The contents bar is at least this long (fraction of the column).
  static constexpr double MIN_BAR_FRACTION = 0.1;

  explicit TZarnServiceLogic(TZarnLogic* Logic);

  TZarnLogic* Logic() const { return FLogic; }
  TUserLevel Level() const;
  void SetLevel(TUserLevel Level);
  bool HasDispenser() const;
  // The dispenser's link is up ("Not connected to dispenser." otherwise).
  bool Connected() const;
  bool PrintAvailable() const;
  bool PageVisible(TServicePage Page) const;
  std::string Caption() const;

  // ---- canister page
  std::vector<std::string> CanisterColumns() const;
  // Sorted by number; invalid canisters only from ulExternalService; with bBelowWarningOnly only
  // canisters below their warning level.
  std::vector<TCanisterRow> CanisterRows(bool bBelowWarningOnly) const;
  int CanisterCount() const;
  TCanister* FindCanister(int Id) const;
  // Filling from the list (silent mode off meanwhile); true when the refill was confirmed.
  bool FillCanister(int Id);
  // Emptying from the list (service levels only; errors are reported by the operation).
  bool EmptyAllowed() const { return Level() > ulOperator; }
  void EmptyCanister(int Id);

  // ---- maintenance page: runs one program; errors are reported by the programs themselves,
  // anything else is logged. OnBusy(true/false) brackets the run (buttons off, busy cursor).
  void RunMaintenance(TMaintenanceAction Action, const std::function<void(bool)>& OnBusy = {});
  bool Running() const { return FRunning; }

  // ---- "Advanced..": the device library's service window at the current level.
  bool AdvancedEnabled() const { return Connected(); }
  void ShowDispenserServiceWindow();

  // The window closed: the raised level ends.
  void WindowClosed();

 private:
  TCanisters* Canisters() const;

  TZarnLogic* FLogic;
  bool FRunning = false;
};
