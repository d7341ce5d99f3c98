// The session details window's logic.
#include "MeasurementSessionDetailsLogic.h"

#include <cmath>

#include "DispCalibrate.h"
#include "Dispenser.h"
#include "DispenserComponents.h"
#include "Format.h"
#include "GeneralUtils.h"
#include "MeasurementSessionMgr.h"
#include "ORVANE_PROTOCOL.h"
#include "PromptTypes.h"
#include "QivLogFunctions.h"
#include "QivUnits.h"
#include "StrUtils.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"

namespace {
const char* const SOURCE = "TMeasurementSessionDetailsForm";

// Trims, then parses. The whole text must be used and the value must fit in int32. " 12 " gives
// 12; "12a" stops after 2 of 3 characters, so false; "3000000000" is out of range. stoll throws on
// text with no digits, which is caught as false.
bool TextToInt(const std::string& s, int& v) {
  try {
    size_t used = 0;
    const std::string t = Trim(s);
    const long long x = std::stoll(t, &used);
    if (used != t.size() || x < INT32_MIN || x > INT32_MAX) return false;
    v = static_cast<int>(x);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
}  // namespace

// A null session throws. Small, Large, VolumeMode and SessionCanister allow a null logic and
// answer without a unit or canister.
TSessionDetailsLogic::TSessionDetailsLogic(TZarnLogic* Logic, TMeasurementSession* Session)
    : FLogic(Logic), FSession(Session) {
  if (!FSession) throw std::logic_error("Session not assigned");
}

const TUnit* TSessionDetailsLogic::Small() const { return FLogic ? FLogic->Settings()->SmallVolUnit() : nullptr; }
const TUnit* TSessionDetailsLogic::Large() const { return FLogic ? FLogic->Settings()->LargeVolUnit() : nullptr; }
bool TSessionDetailsLogic::VolumeMode() const { return FLogic && FLogic->Settings()->ShowVolumeInCalibration(); }

std::string TSessionDetailsLogic::Caption() const {
  return std::string("Measurement session details") + ": " + FSession->GetName();
}

std::string TSessionDetailsLogic::CanSizeLabel() const {
  return Large() ? Large()->TextWithCode("Can size") : "Can size";
}

std::string TSessionDetailsLogic::PumpText() const {
  // The session keeps the colorant's code; the field names the colorant, as its canister has it.
  // A canister that now holds another colorant (or none) leaves the code.
  std::string name = FSession->ColourantName();
  if (const TCanister* c = SessionCanister()) {
    const TColorant* colorant = c->Colorant();
    if (colorant && colorant->Code() == name && !colorant->Description().empty()) name = colorant->Description();
  }
  return Format("%d: %s", {FSession->PumpId(), name});
}

std::string TSessionDetailsLogic::CreatedText() const { return FSession->DateToStr(); }
std::string TSessionDetailsLogic::DensityText() const { return DensityToString(FSession->ColourantDensity()); }

// Without a unit, or with a zero factor, the base value is shown with no decimals. Otherwise the
// converted value is cut to whole units, so 3.7 large units shows as 3 written with the unit's
// decimals.
std::string TSessionDetailsLogic::CanSizeText() const {
  const TUnit* u = Large();
  if (!u || u->Factor() == 0) return DoubleToString(0, FSession->CanSize());
  // Whole large units, shown with the unit's decimals.
  return DoubleToString(u->Decimals(), std::trunc(u->ConvertFromBase(FSession->CanSize())));
}

std::string TSessionDetailsLogic::NoteHint() const { return FSession->Note().empty() ? "Enter note." : FSession->Note(); }
bool TSessionDetailsLogic::FieldsEditable() const { return FSession->State() == ssNew; }
bool TSessionDetailsLogic::CanSizeVisible() const { return FSession->State() != ssOpened; }

// Text that fails to parse, or parses to 0, leaves the density as it was.
void TSessionDetailsLogic::SetDensityText(const std::string& s) {
  try {
    const int d = StringToDensity(Trim(s));
    if (d != 0) FSession->SetColourantDensity(d);
  } catch (const std::exception&) {
  }
}

// Text that is not a whole int32 is ignored and the previous value stays; the same holds for the
// three setters below.
void TSessionDetailsLogic::SetSpeedUpText(const std::string& s) {
  if (int v; TextToInt(s, v)) FSession->SetPumpSpeedUp(v);
}
void TSessionDetailsLogic::SetSpeedDownText(const std::string& s) {
  if (int v; TextToInt(s, v)) FSession->SetPumpSpeedDown(v);
}
void TSessionDetailsLogic::SetDelayTopText(const std::string& s) {
  if (int v; TextToInt(s, v)) FSession->SetPumpDelayTop(v);
}
void TSessionDetailsLogic::SetDelayBottomText(const std::string& s) {
  if (int v; TextToInt(s, v)) FSession->SetPumpDelayBottom(v);
}

// Unparsable text is ignored. The typed value is in large units and is stored in base units.
void TSessionDetailsLogic::SetCanSizeText(const std::string& s) {
  double v = 0;
  if (!TryStrToFloatMultinational(Trim(s), v)) return;
  const TUnit* u = Large();
  FSession->SetCanSize(u ? u->ConvertToBase(v) : v);
}

void TSessionDetailsLogic::SetNote(const std::string& s) { FSession->SetNote(s); }

// The fixed columns plus the most dispenses of any point; RowCount adds one header row.
int TSessionDetailsLogic::ColumnCount() const { return FixedColumns() + FSession->Steps().BiggestStep(); }
int TSessionDetailsLogic::RowCount() const { return 1 + FSession->Steps().Count(); }

std::vector<std::string> TSessionDetailsLogic::Headers() const {
  const TUnit* u = Small();
  auto withCode = [u](const std::string& s) { return u ? u->TextWithCode(s) : s; };
  std::vector<std::string> h;
  if (VolumeMode())
    h = {withCode("Amount"), "Range [%]", withCode("Average"), "Std. Dev. [%]"};
  else
    h = {"Steps", withCode("Average"), "Std. Dev. [%]"};
  // Dispense columns are numbered from 0.
  for (int i = 0; i < FSession->Steps().BiggestStep(); ++i) h.push_back(withCode(Format("Disp. %d", {i})));
  return h;
}

// The grid width minus the margin is split among the dispense columns. With 400 left and 4
// columns, each is 100. With no dispense columns, one column gets all of it.
int TSessionDetailsLogic::DispenseColumnWidth(int GridWidth) const {
  const int n = FSession->Steps().BiggestStep();
  return n > 0 ? (GridWidth - DISPENSE_AREA_MARGIN) / n : GridWidth - DISPENSE_AREA_MARGIN;
}

// Row 0 holds the headers, and row r shows point r-1. The two columns just before the dispense
// area are the average and the standard deviation, as in Headers. A dispense the point does not
// have is blank.
std::string TSessionDetailsLogic::Cell(int Row, int Col) const {
  if (Row == 0) {
    const auto h = Headers();
    return Col >= 0 && Col < static_cast<int>(h.size()) ? h[static_cast<size_t>(Col)] : "";
  }
  if (Row < 1 || Row > FSession->Steps().Count()) return "";
  const TSessionStep& p = *FSession->Steps().Items(Row - 1);
  const int fixed = FixedColumns();
  if (Col == 0) return VolumeMode() ? p.getAmountStr(Small(), FSession->RefToPumpCurve()) : std::to_string(p.DispenseSteps());
  if (VolumeMode() && Col == 1) return p.getRangeStr(FSession->RefToPumpCurve());
  if (Col == fixed - 2) return p.getAvgAmountStr(Small());
  if (Col == fixed - 1) return p.getStdDevStr();
  const int i = Col - fixed;
  return i >= 0 && i < p.GetDispense() ? p.ResultStr(i, Small()) : "";
}

// Only dispense results the point actually has can be selected.
bool TSessionDetailsLogic::CellSelectable(int Row, int Col) const {
  if (Row < 1 || Row > FSession->Steps().Count()) return false;
  const int i = Col - FixedColumns();
  return i >= 0 && i < FSession->Steps().Items(Row - 1)->GetDispense();
}

// Returns true only when a stored amount changed. The not-measured text, unparsable text, or a
// value outside 0..INT32_MAX stores NOT_MEASURED. Otherwise the typed value goes from the small
// unit to base µL and is rounded; in base units "12.4" stores 12.
bool TSessionDetailsLogic::SetCellText(int Row, int Col, const std::string& sText) {
  if (!CellSelectable(Row, Col)) return false;
  // A cell that was only passed through keeps the value it holds (it may show fewer decimals).
  if (sText == Cell(Row, Col)) return false;
  TSessionStep& p = *FSession->Steps().Items(Row - 1);
  const int i = Col - FixedColumns();
  int value = TSessionStep::NOT_MEASURED;
  double typed = 0;
  const std::string t = Trim(sText);
  if (t != NOT_MEASURED_TEXT && TryStrToFloatMultinational(t, typed)) {
    const double uL = Small() ? Small()->ConvertToBase(typed) : typed;
    if (uL >= 0 && uL <= INT32_MAX) value = static_cast<int>(std::lround(uL));
  }
  if (value == p.GetAmount_uL(i)) return false;
  p.UpdateAmount_ul(i, value);
  return true;
}

// Moves to the next cell to the right if it is selectable. Otherwise the search wraps through the
// rows, starting after the current one, to the first dispense column. With 3 points and Row 3 it
// tries rows 1, 2, 3. With no points the loop is skipped; {0, 0} means none found.
std::pair<int, int> TSessionDetailsLogic::NextDispenseCell(int Row, int Col) const {
  if (CellSelectable(Row, Col + 1)) return {Row, Col + 1};
  const int points = FSession->Steps().Count();
  for (int step = 1; step <= points; ++step) {
    const int r = (Row - 1 + step) % points + 1;
    if (CellSelectable(r, FixedColumns())) return {r, FixedColumns()};
  }
  return {0, 0};
}

void TSessionDetailsLogic::Start(bool bTareBeforeDispense, std::function<void()> OnUpdate,
                                 const TSessionPictureWriter& Picture) {
  // The guard clears the session's update callback when Start returns or throws, so the session
  // never keeps the caller's callback.
  struct TClear {
    TMeasurementSession& S;
    ~TClear() { S.SetOnUpdate(nullptr); }
  } clear{*FSession};
  FLogic->SetScaleTareBeforeDispense(bTareBeforeDispense);
  FSession->SetOnUpdate(std::move(OnUpdate));
  DoCalibrate(*FLogic, *FSession);
  ExportSessionReports(*FSession, FLogic, Picture);
}

// Finds the canister by list position PumpId-1, not by ID lookup. A position out of range gives
// null.
TCanister* TSessionDetailsLogic::SessionCanister() const {
  IZarnMachine* m = FLogic ? FLogic->Dispenser() : nullptr;
  TCanisters* list = m ? m->Canisters() : nullptr;
  const int index = FSession->PumpId() - 1;
  return list && index >= 0 && index < list->Count() ? list->GetItem(index) : nullptr;
}

// Moves the table to the session's canister and stirs it. A QivException is logged and shown to
// the operator, not passed on.
void TSessionDetailsLogic::Stir() {
  TDispenser* d = FLogic->Dispenser() ? FLogic->Dispenser()->DispenserFacade() : nullptr;
  TCanister* c = SessionCanister();
  if (!d || !c) return;
  try {
    d->MoveTableToStirCanister(c, MA_FREE);
    d->TriggerStirring(c, STIR_TIME_S, STIR_PERCENT);
  } catch (const QivException& e) {
    Log(ltError, SOURCE, e.Message());
    FLogic->ShowDlg(e.UDCPMsg(), e.Message(), e.ErrorCode(), lmtError, BTNS_OK, 0, true);
  }
}

void TSessionDetailsLogic::AirRemove() {
  TDispenser* m = FLogic->Dispenser() ? FLogic->Dispenser()->DispenserFacade() : nullptr;
  TCanister* c = SessionCanister();
  if (!m || !c || !m->Canisters()) return;
  TDispenser& d = *m;
  try {
    d.MoveTableToDispenseCanister(c, MA_FREE);
    d.BeforeDispense();
    // A negative purge volume is clamped to 0 and rounded before the purge dispense.
    const double purge = std::max(d.Canisters()->PurgeVolume_uL(), 0.0);
    d.Dispense(c->DispenseColorant(UV_PURGE, std::round(purge)));
    d.AfterDispense();
  } catch (const QivException& e) {
    Log(ltError, SOURCE, e.Message());
    FLogic->ShowDlg(e.UDCPMsg(), e.Message(), e.ErrorCode(), lmtError, BTNS_OK, 0, true);
  }
}
