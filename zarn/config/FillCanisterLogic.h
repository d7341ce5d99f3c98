// What the canister window shows and does, without widgets: the private copy of the canister,
// which fields and buttons a user level gets, the level edits with their rules, and the refill
// ("Fill...") with its amount in the user's large unit and its batch number.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "OrvaneTypes.h"

class TZarnLogic;
class TCanister;
class TUnit;

// What the amount entry asks.
struct TFillAmountRequest {
  std::string Caption;       // "Enter fill amount"
  std::string Prompt;        // "Amount to add to canister [L]"
  int Decimals = 0;          // of the large unit
  double Proposed = 0;       // in the large unit
  std::string BatchPrompt;   // the description of P_BATCH_NUMBER
  int MinBatchLength = 0;    // 0: the batch number may stay empty
};

// The operator's answer: amount in the large unit and the batch number.
struct TFillAmountAnswer {
  double Amount = 0;
  std::string Batch;
};

// Asks for the amount and the batch number; false: cancelled. The program plugs the value entry
// dialog in here; tests answer directly.
using TFillAmountEntry = std::function<bool(const TFillAmountRequest&, TFillAmountAnswer&)>;

// Add books the amount with the refill factor; Set makes the amount the canister's content.
enum TFillMode { fmAdd, fmSet };

// The outcome of one refill entry.
struct TFillResult {
  bool Ok = false;
  std::string Error;         // why the entry was refused (nothing was booked)
  double Booked_uL = 0;      // how much the content grew
  bool Limited = false;      // the canister's size stopped the fill
};

// The service buttons of the canister window.
enum TFillService { fsStir, fsClean, fsAirRemoval, fsValve, fsOneStroke };

// Fields of the canister window that a level may or may not change.
enum TFillField { fdNumber, fdCode, fdName, fdDensity, fdColor, fdSize, fdCurrent, fdWarning, fdMinimum };

class TFillCanisterLogic {
 public:
  // Levels from which the privileged fields and buttons appear.
  static constexpr TUserLevel SERVICE_LEVEL = ulExternalService;
  static constexpr TUserLevel DEVELOPER_LEVEL = ulDeveloper;
  // A required batch number has at least this many characters.
  static constexpr int MIN_BATCH_LENGTH = 2;
  // The smallest bar shown for the contents (fraction of the full width).
  static constexpr double MIN_BAR_FRACTION = 0.05;

  TFillCanisterLogic(TZarnLogic* Logic, TCanister* Canister);
  ~TFillCanisterLogic();
  TFillCanisterLogic(const TFillCanisterLogic&) = delete;
  TFillCanisterLogic& operator=(const TFillCanisterLogic&) = delete;

  TZarnLogic* Logic() const { return FLogic; }
  TCanister* Canister() const { return FCanister; }
  TCanister& Copy() const { return *FCopy; }
  TUserLevel Level() const;
  bool WasEmptyOnStartup() const { return FWasEmptyOnStartup; }
  bool CanisterWasValid() const { return FCanisterWasValid; }

  // ---- what the level shows
  bool CanEdit(TFillField f) const;
  bool StirVisible() const;
  bool CleanVisible() const { return true; }
  bool AirRemovalVisible() const { return FCanisterWasValid; }
  bool ValveVisible() const;
  bool OneStrokeVisible() const;
  bool NumberHidden() const;
  bool CodeRowVisible() const { return Level() >= SERVICE_LEVEL; }
  // Setting the content directly is for service levels; operators add what they poured in.
  bool SetModeAllowed() const { return Level() >= SERVICE_LEVEL; }

  // ---- texts of the copy
  TUnit* LargeUnit() const;
  std::string LevelText(double Value_uL) const;
  std::string DensityText() const;
  // "Maximum Level [L]" and the like.
  std::string CaptionWithUnit(const std::string& sText) const;
  double BarFraction() const;

  // ---- level edits (the text in the large unit; "" counts as 0). A rule violation leaves the
  // copy as it was and answers the rule's message.
  std::string SetSizeText(const std::string& s) { return SetLevelText(fdSize, s); }
  std::string SetWarningText(const std::string& s) { return SetLevelText(fdWarning, s); }
  std::string SetMinimumText(const std::string& s) { return SetLevelText(fdMinimum, s); }
  // kg/L; stored as g/L. A text that is not a number answers a message.
  std::string SetDensityText(const std::string& s);

  // ---- refill
  TFillAmountRequest FillRequest(TFillMode Mode = fmAdd) const;
  // Books the answer in the copy and writes the refill log line (the amount as entered).
  TFillResult ApplyFill(const TFillAmountAnswer& Answer, TFillMode Mode = fmAdd);
  // Asks through Entry and books the answer; a refused answer is asked again with its message
  // (OnRefused shows it); cancel answers Ok = false without error.
  TFillResult Fill(const TFillAmountEntry& Entry, const std::function<void(const std::string&)>& OnRefused,
                   TFillMode Mode = fmAdd);

  // ---- OK: orders the levels (minimum below warning below size) and answers whether the
  // canister turned invalid although it was valid when the window opened (the caller asks).
  void OrderLevels();
  bool BecomesInvalid() const;
  // Copies the copy back into the real canister.
  void Confirm();

  // ---- service buttons on the real canister. A command error is shown and resets the machine;
  // answers true only when the emergency stop was pressed (the window closes).
  static constexpr int SERVICE_TIME_S = 15;
  static constexpr int STIR_PERCENT = 50;
  bool RunService(TFillService Service);
  // The valve button's next action opens the valve.
  bool ValveOpensNext() const { return FValveOpensNext; }

 private:
  std::string SetLevelText(TFillField f, const std::string& s);

  TZarnLogic* FLogic;
  TCanister* FCanister;
  std::unique_ptr<TCanister> FCopy;
  bool FWasEmptyOnStartup = false;
  bool FCanisterWasValid = false;
  bool FValveOpensNext = true;
};
