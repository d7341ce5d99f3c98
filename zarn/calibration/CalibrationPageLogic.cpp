// The calibration page's logic.
#include "CalibrationPageLogic.h"

#include <filesystem>

#include "Dispenser.h"
#include "DispenserComponents.h"
#include "Format.h"
#include "InterfaceCodes.h"
#include "PromptTypes.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"

namespace {
const char* const SOURCE = "TfraCalibrationSettings";
const char* const FEW_POINTS_TEXT = "The number of points in this calibration curve is to low for a precise dispense.";
const char* const ZERO_TEXT = "All the calibration points has zero amounts. No update will be done.";
const char* const SAME_PUMP_TEXT =
    "You are about to update the calibration curve for colorant %s. Are you sure you want this?";
const char* const OTHER_PUMP_TEXT =
    "You are about to update the calibration curve for colorant %s with the calibration curve for colorant %s. Are "
    "you sure you want this?";
const char* const UNSAVED_TEXT = "Session is not saved. Save current session ?";

// Shows a dialog through the logic, with the UDCP text built from the same text and message code
// 0. Returns the button pressed.
TQIVBtn Ask(TZarnLogic& L, const std::string& text, TQIVMessageType type, TQIVBtns buttons, int def) {
  return L.ShowDlg(GetUDCPTextParm(text), text, 0, type, buttons, def, true);
}
}  // namespace

TCalibrationPageLogic::TCalibrationPageLogic(TZarnLogic* Logic) : FLogic(Logic) {}

// Throws logic_error without a logic, and EDispenserConfig without a machine or canister list. IDs
// 1..Count are looked up and missing or invalid canisters are skipped, so FItems[i] always
// describes FCanisters[i]. For example, with only canisters 1 and 3 valid, index 0 is "1: ..." and
// index 1 is "3: ...".
void TCalibrationPageLogic::Initialize() {
  if (!FLogic) throw std::logic_error("ZarnLogic not assigned");
  IZarnMachine* m = FLogic->Dispenser();
  if (!m || !m->Canisters()) throw EDispenserConfig(E_CONFIG_ERROR);
  FItems.clear();
  FCanisters.clear();
  TCanisters& list = *m->Canisters();
  for (int id = 1; id <= list.Count(); ++id) {
    TCanister* c = list.FindByID(id);
    if (!c || !c->isValid()) continue;
    FItems.push_back(Format("%d: %s", {id, c->FormatDescription()}));
    FCanisters.push_back(c);
  }
  SelectCanister(FItems.empty() ? -1 : 0);
  DrawSession();
  FSessions.SetDispenserName(FLogic->Settings()->DispenserName());
}

// An out-of-range index clears the selection (-1) rather than clamping it.
void TCalibrationPageLogic::SelectCanister(int Index) {
  FSelected = Index >= 0 && Index < static_cast<int>(FCanisters.size()) ? Index : -1;
}

TCanister* TCalibrationPageLogic::SelectedCanister() const {
  return FSelected >= 0 ? FCanisters[static_cast<size_t>(FSelected)] : nullptr;
}

// GREY stands in when nothing is selected or the canister has no colorant.
int TCalibrationPageLogic::ColourantColor() const {
  TCanister* c = SelectedCanister();
  return c && c->Colorant() ? c->Colorant()->GetColor() : GREY;
}

std::string TCalibrationPageLogic::DensityText() const {
  TCanister* c = SelectedCanister();
  return c && c->Colorant() ? DensityToString(c->Colorant()->Density()) : "";
}

bool TCalibrationPageLogic::VolumeMode() const { return FLogic->Settings()->ShowVolumeInCalibration(); }

std::vector<std::string> TCalibrationPageLogic::ColumnCaptions() const {
  const TUnit* small = FLogic->Settings()->SmallVolUnit();
  std::vector<std::string> c = {"Steps",
                                small ? small->TextWithCode("Amount") : "Amount",
                                TextWithPercent("Avg. Error"),
                                TextWithPercent("Std. Dev."),
                                "Dispenses",
                                ">>Enabled"};
  // In volume mode the first column shows amounts, so it takes the amount caption; columns 0 and 1
  // then share it.
  if (VolumeMode()) c[0] = c[1];
  return c;
}

std::string TCalibrationPageLogic::GroupCaption() const {
  TMeasurementSession* s = FSessions.RefToSession();
  return s ? std::string("Measurement session") + ": " + s->GetName() : "Measurement session";
}

std::vector<TCalibrationRow> TCalibrationPageLogic::Rows() const {
  std::vector<TCalibrationRow> rows;
  TMeasurementSession* s = FSessions.RefToSession();
  if (!s) return rows;
  const TUnit* small = FLogic->Settings()->SmallVolUnit();
  for (int i = 0; i < s->Steps().Count(); ++i) {
    const TSessionStep& p = *s->Steps().Items(i);
    TCalibrationRow r;
    r.Caption = VolumeMode() ? p.getAmountStr(small, s->RefToPumpCurve()) : std::to_string(p.DispenseSteps());
    r.Average = p.getAvgAmountStr(small);
    r.AvgError = p.getAvgErrorStr();
    r.StdDev = p.getStdDevStr();
    r.Dispenses = std::to_string(p.GetDispense());
    r.Enabled = "Enabled";
    rows.push_back(r);
  }
  return rows;
}

// Only ever sets the flag; nothing here clears it once it is set.
void TCalibrationPageLogic::DrawSession() {
  // Without a session the update button keeps its state (pressing it then does nothing).
  if (FSessions.RefToSession()) FUpdateEnabled = true;
}

void TCalibrationPageLogic::Message(const std::string& sText) {
  Log(ltError, SOURCE, sText);
  Ask(*FLogic, sText, lmtError, BTNS_OK, 0);
}

// The operator is asked only while the session is unsaved. A save failure is shown to the operator
// and not thrown.
void TCalibrationPageLogic::AskSaveUnsaved() {
  if (FSessions.isMeasurementSessionSaved()) return;
  if (Ask(*FLogic, UNSAVED_TEXT, lmtConfirmation, BTNS_YES_NO, 0) != lbYes) return;
  try {
    FSessions.SaveSession();
  } catch (const std::exception& e) {
    Message(e.what());
  }
}

// The template must be an existing regular file; the error_code overload avoids exceptions.
// Otherwise the current session is freed and the page has none.
bool TCalibrationPageLogic::NewSession(const std::string& sTemplateFile) {
  std::error_code ec;
  if (!sTemplateFile.empty() && std::filesystem::is_regular_file(sTemplateFile, ec)) {
    FSessions.NewSession(sTemplateFile, SelectedCanister(), VolumeMode());
    DrawSession();
    return true;
  }
  FSessions.FreeSession();
  DrawSession();
  return false;
}

bool TCalibrationPageLogic::OpenSession(const std::string& sSessionFile) {
  std::string error;
  // A load failure with an empty error text shows no message.
  if (!FSessions.LoadSession(sSessionFile, &error)) {
    if (!error.empty()) Message(error);
    DrawSession();
    return false;
  }
  TMeasurementSession& s = *FSessions.RefToSession();
  IZarnMachine* m = FLogic->Dispenser();
  TCanister* c = m && m->Canisters() ? m->Canisters()->FindByID(s.PumpId()) : nullptr;
  const int n = s.Steps().Count();
  // The points of a saved session are pump steps; the nominal amounts come from the curve.
  if (c && (n == 0 || (s.Steps().Items(0)->DefaultAmount() == 0 && s.Steps().Items(n - 1)->DefaultAmount() == 0)))
    s.AssignFromCanister(c, false);
  DrawSession();
  return true;
}

void TCalibrationPageLogic::DetailsClosed() {
  if (FSessions.RefToSession()) {
    try {
      FSessions.SaveSession();
    } catch (const std::exception& e) {
      Message(e.what());
    }
  }
  DrawSession();
}

// Nothing happens without both a session and a selected canister. With fewer than MIN_CURVE_POINTS
// points the operator may abort. The default index 1 picks Abort, the second offered button in
// ordinal order (OK is 2, Abort is 4).
void TCalibrationPageLogic::UpdateCalibration() {
  TMeasurementSession* s = FSessions.RefToSession();
  TCanister* c = SelectedCanister();
  if (!s || !c) return;
  if (s->Steps().Count() < MIN_CURVE_POINTS &&
      Ask(*FLogic, FEW_POINTS_TEXT, lmtWarning, BTNS_OK_ABORT, 1) == lbAbort)
    return;
  if (s->EqualToZero()) {
    // Default index -1 is no offered position, so the default falls to lbAbort; the answer is
    // ignored.
    Ask(*FLogic, ZERO_TEXT, lmtWarning, BTNS_OK, -1);
    return;
  }
  const std::string code = c->Colorant() ? c->Colorant()->Code() : "";
  const bool bSame = s->PumpId() == c->Id();
  const std::string q = bSame ? Format(SAME_PUMP_TEXT, {code}) : Format(OTHER_PUMP_TEXT, {code, s->ColourantName()});
  // The default is OK (index 0) when the session comes from the same pump, and Abort (index 1)
  // when another pump's curve would overwrite this one.
  if (Ask(*FLogic, q, lmtWarning, BTNS_OK_ABORT, bSame ? 0 : 1) == lbAbort) return;
  LogFmt(ltStatus, "Update Calibration", "Updating calibration curve %d", {c->Id()});
  try {
    s->AssignToCanister(c, VolumeMode());
  } catch (const EDispenserConfig& e) {
    Message(e.Message());
  }
}
