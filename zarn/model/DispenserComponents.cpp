// Colorants, canisters, circuits and the canister list of the dispenser model
// (see DispenserComponents.h).
#include "DispenserComponents.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "Format.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "QivUnits.h"

namespace {

// Clears the re-entry mark of the colour lookups (code <-> name) when a lookup returns.
struct TClearOnLeave {
  // Held by reference so that the destructor clears the list's own member, both on a normal return
  // and when the lookup throws.
  bool& flag;
  ~TClearOnLeave() { flag = false; }
};

// Source name for log entries and configuration errors about reading the levels file.
constexpr const char* NOTE_SOURCE_LEVELS = "ReadIniLevel";
// Size of each read block; the file is scanned block by block, so files larger than this are still
// checked in full.
constexpr int LEVELS_READ_CHUNK = 4096;
// Text of "#n" that is no number.
constexpr int HASH_NUMBER_NOT_A_NUMBER = -99;

// The levels file must be readable as text before anything is read from or written to it:
// a file that cannot be read, or that holds bytes no ini text has, is left for the technician.
bool LevelsFileReadable(const std::string& sPath, std::string& sWhy) {
  // Opened read-only and close-on-exec; once open, the descriptor is closed after the loop
  // whatever the loop found.
  const int fd = open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;  // a new installation: every amount is "not set"
    sWhy = std::strerror(errno);
    return false;
  }
  char buf[LEVELS_READ_CHUNK];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried rather than reported as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sWhy = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    // A NUL byte anywhere in a block marks the file as binary and stops the scan.
    if (std::memchr(buf, '\0', static_cast<size_t>(n)) != nullptr) {
      sWhy = "the file holds binary data";
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

// Logs before throwing, so the reason reaches the log even when a caller catches the exception;
// the message names the file and the reason found by the caller.
[[noreturn]] void RaiseLevelsUnreadable(const std::string& sSource, const std::string& sPath, const std::string& sWhy) {
  const std::string msg = "Levels file " + sPath + " cannot be read: " + sWhy;
  ModelLogError(sSource, msg);
  throw EDispenserConfig(msg, E_CONFIG_ERROR);
}

// Raises the configuration error (after logging it) unless the levels file is readable.
void RequireLevelsReadable(const char* sSource, const std::string& sPath) {
  std::string why;
  if (!LevelsFileReadable(sPath, why)) RaiseLevelsUnreadable(sSource, sPath, why);
}

// The amounts of canisters 1..nCount must be readable before the first canister reads its
// own: reading one tidies its entry in the file (note, "not set"), and a file refused by a
// later canister must stay as it was.
void CheckLevelsFile(TIniFile& lv, const std::string& sPath, int nCount) {
  // Ids run 1..nCount, the canisters about to be built; with nCount 0 nothing is checked.
  for (int id = 1; id <= nCount; ++id) {
    const std::string sec = SectionName(SEC_CANISTER_FMT, id);
    const std::string text = lv.ReadString(sec, KEY_AMOUNT, "");
    double amount = 0;
    // Whitespace-only text counts as "not set", as in ReadIniLevelFrom; only text with content
    // that LevelFromText rejects fails. Example: "abc" raises, "  " passes.
    if (text.find_first_not_of(" \t") != std::string::npos && !LevelFromText(text, amount))
      RaiseLevelsUnreadable(NOTE_SOURCE_LEVELS, sPath, "\"" + std::string(KEY_AMOUNT) + "\" of " + sec + " is no number");
  }
}

// Used for size, minimum and warning levels; an absent, blank or non-numeric entry gives
// LEVEL_NOT_SET, so a failed parse never leaves a partial value behind.
double ReadLevel(TIniFile& f, const std::string& sec, const char* key) {
  double v = LEVEL_NOT_SET;
  // Whole numbers as the file has them, and decimals that a unit conversion left.
  if (!LevelFromText(f.ReadString(sec, key, ""), v)) v = LEVEL_NOT_SET;
  return v;
}

// Saturates instead of wrapping: 3e9 becomes INT_MAX and -3e9 becomes INT_MIN.
int ClampToInt(double v) {
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// steps * 1000 / 184 with the product checked against the 32-bit range.
double StepsToVolume(int nSteps) {
  int product = 0;
  // The product is formed in int and checked, so a step count beyond INT_MAX/1000 throws
  // overflow_error instead of wrapping.
  if (__builtin_mul_overflow(nSteps, 1000, &product)) throw std::overflow_error("Integer overflow");
  return static_cast<double>(product) / C_STEPS_PER_ML;
}

int RoundToSteps(double v) {
  // Rounds half to even: 2.5 gives 2, 3.5 gives 4.
  const double r = static_cast<double>(RoundHalfEven(v));
  // Written as a negated range test so that NaN, which fails both comparisons, is refused as well.
  if (!(r >= static_cast<double>(INT_MIN) && r <= static_cast<double>(INT_MAX)))
    throw std::out_of_range("Steps out of range");
  return static_cast<int>(r);
}

// Bookings whose levels entry could not be written (a full disk, a file size limit): the amount
// stays booked for as long as the process lives, whichever canister objects come and go, and
// goes to the disk with the next save of any level of the same levels file.
class TPendingLevels {
 public:
  // One book per process, created on first use; the static local is initialised once even when
  // several threads arrive together.
  static TPendingLevels& Book() {
    static TPendingLevels book;
    return book;
  }
  // A later booking for the same file and canister replaces the earlier one; only the latest
  // amount is kept.
  void Put(const std::string& sFile, int nId, int nAmount) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Amounts[sFile][nId] = nAmount;
  }
  // Returns false and leaves nAmount untouched when nothing is booked for that file and canister.
  bool Get(const std::string& sFile, int nId, int& nAmount) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto f = m_Amounts.find(sFile);
    if (f == m_Amounts.end()) return false;
    auto a = f->second.find(nId);
    if (a == f->second.end()) return false;
    nAmount = a->second;
    return true;
  }
  // Returns a copy taken under the lock, so the caller can walk it while other threads book.
  std::map<int, int> Of(const std::string& sFile) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto f = m_Amounts.find(sFile);
    return f == m_Amounts.end() ? std::map<int, int>() : f->second;
  }
  // The canisters whose amounts reached the disk.
  void Written(const std::string& sFile, const std::map<int, int>& written) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto f = m_Amounts.find(sFile);
    if (f == m_Amounts.end()) return;
    // Removes the listed canisters whatever amount they carry, and drops the file's entry once it
    // is empty, so Of and PendingLevelCount then see nothing for it.
    for (const auto& entry : written) f->second.erase(entry.first);
    if (f->second.empty()) m_Amounts.erase(f);
  }

 private:
  mutable std::mutex m_Lock;
  std::map<std::string, std::map<int, int>> m_Amounts;
};

// Saves a levels file into which the caller wrote the amounts `mine` (canister -> amount as
// written): every amount still kept in memory for the file goes with it. When the save fails,
// the caller's amounts are kept too and the error is raised.
void SaveLevelsFile(TIniFile& lv, const std::string& sFile, const std::map<int, int>& mine) {
  // Starts from every booking of this file; after a successful save these and the caller's amounts
  // leave the book together.
  std::map<int, int> written = TPendingLevels::Book().Of(sFile);
  int earlier = 0;
  for (const auto& [id, amount] : written) {
    // The caller's fresh amount, already written into lv, wins over an older booking of the same
    // canister.
    if (mine.count(id)) continue;
    const std::string sec = SectionName(SEC_CANISTER_FMT, id);
    lv.WriteInteger(sec, KEY_AMOUNT, amount);
    // A booked -1 stands for "not set", so the note is updated as for an invalid amount.
    TIniBasedObject::UpdateNoteOnSave(lv, sec, amount != -1);
    ++earlier;
  }
  try {
    lv.UpdateFile();
  } catch (const std::exception& e) {
    // The bookings stand: what went out of a canister is gone whatever the disk says.
    for (const auto& [id, amount] : mine) {
      // Only the caller's amounts are booked here; the earlier bookings were never removed, so
      // they stay booked as well.
      TPendingLevels::Book().Put(sFile, id, amount);
      ModelLogError("SaveIniLevel", Format("Level of canister %d (%d uL) kept in memory, to be written with the next save: %s",
                                           {id, amount, std::string(e.what())}));
    }
    // Rethrows the original exception after booking, so callers still see the failure.
    throw;
  }
  // Example: bookings {2:500} and mine {3:700} give written {2:500, 3:700}, and both leave the
  // book.
  for (const auto& [id, amount] : mine) written[id] = amount;
  TPendingLevels::Book().Written(sFile, written);
  if (earlier > 0) ModelLogWarning("SaveIniLevel", Format("%d level(s) kept in memory written to %s", {earlier, sFile}));
}

}  // namespace

// Number of amounts for this levels file still waiting to reach the disk; 0 when none are booked.
int PendingLevelCount(const std::string& sLevelsFile) {
  return static_cast<int>(TPendingLevels::Book().Of(sLevelsFile).size());
}

// Replaces the extension of the last path part with LEVELS_FILE_EXT, or appends it when that part
// has none. Example: "/etc/m.d/disp.ini" gives "/etc/m.d/disp" plus the extension, while in
// "/etc/m.d/disp" the last dot comes before the last slash, so the extension is appended.
std::string LevelsFileOf(const std::string& sDispenserFile) {
  const size_t slash = sDispenserFile.find_last_of('/');
  const size_t dot = sDispenserFile.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return sDispenserFile + LEVELS_FILE_EXT;
  return sDispenserFile.substr(0, dot) + LEVELS_FILE_EXT;
}

// ---- TColorant ----

TColorant::TColorant(int nId, std::string sIniFileName) : TIniBasedBaseClass(nId, std::move(sIniFileName)) {
  FBufferedSave = true;
}

void TColorant::AfterConstruction() {
  m_Color = -1;
  // The curve is created from the same file and id as the colorant, before the base class finishes
  // the colorant itself.
  FPumpCurve = CreateIniBased<TPumpCurve>(FId, FIniFileName);
  TIniBasedBaseClass::AfterConstruction();
}

// Variant for a file the canister already has open: curve and colorant read from f instead of
// opening the file again.
void TColorant::AfterConstructionFrom(TIniFile& f) {
  m_Color = -1;
  FPumpCurve = std::make_unique<TPumpCurve>(FId, FIniFileName);
  FPumpCurve->ReadIniItems(f);
  ReadIniItems(f);
}

// Without a valid pump curve a linear fallback applies: the volume is clamped to at most
// FALLBACK_MAX_VOLUME_UL and divided by FALLBACK_UL_PER_STEP, and a negative volume gives 0 steps.
double TColorant::StepsByVolume(double nVol_uL) const {
  if (FPumpCurve && FPumpCurve->Valid()) return FPumpCurve->calcStep(nVol_uL);
  return std::max(std::min(nVol_uL, FALLBACK_MAX_VOLUME_UL) / FALLBACK_UL_PER_STEP, 0.0);
}

// Inverse of StepsByVolume: without a valid curve the steps are capped at FALLBACK_MAX_STEPS,
// scaled linearly and never below 0.
double TColorant::VolumeBySteps(double nSteps) const {
  if (FPumpCurve && FPumpCurve->Valid()) return FPumpCurve->calcVolume(nSteps);
  return std::max(FALLBACK_UL_PER_STEP * std::min(nSteps, FALLBACK_MAX_STEPS), 0.0);
}

// Copies the colour data only, not the id, file name or pump curve.
void TColorant::Assign(const TColorant& Source) {
  m_Code = Source.m_Code;
  m_Description = Source.m_Description;
  m_Density_gL = Source.m_Density_gL;
  m_Color = Source.GetColor();
}

// Not a pure check: a missing code takes the description and a missing description takes the code,
// so only a colorant with both empty is invalid.
bool TColorant::IniValid() {
  if (m_Description.empty()) m_Description = m_Code;
  if (m_Code.empty()) m_Code = m_Description;
  return !m_Code.empty() && !m_Description.empty();
}

void TColorant::ReadIniItems(TIniFile& f) {
  const std::string sec = SectionName(SEC_COLORANT_FMT, FId);
  m_Code = f.ReadString(sec, KEY_CODE, "");
  m_Description = f.ReadString(sec, KEY_NAME, "");
  m_Density_gL = f.ReadInteger(sec, KEY_DENSITY, DEFAULT_DENSITY_GL);
  m_Color = f.ReadInteger(sec, KEY_COLOR, 0);
  // Validity is judged after reading, so the note reflects the values just read, including a code
  // or name filled in by IniValid.
  UpdateNoteOnRead(f, sec, IniValid());
}

void TColorant::SaveIniItems(TIniFile& f) {
  const std::string sec = SectionName(SEC_COLORANT_FMT, FId);
  f.WriteString(sec, KEY_CODE, m_Code);
  f.WriteString(sec, KEY_NAME, m_Description);
  f.WriteInteger(sec, KEY_DENSITY, m_Density_gL);
  f.WriteInteger(sec, KEY_COLOR, m_Color);
  UpdateNoteOnSave(f, sec, IniValid());
}

// ---- TCanisterBase ----

TCanisterBase::TCanisterBase(int nId, std::string sDispenserFile)
    : TIniBasedBaseClass(nId, std::move(sDispenserFile)), FIniDispLevels(LevelsFileOf(FIniFileName)) {
  FBufferedSave = true;
}

// The default refill factor is set first; ReadCanisterSection then overrides it with the file's
// value.
void TCanisterBase::AfterConstruction() {
  FRefillFactor = DEFAULT_REFILL_FACTOR;
  // Without a file name each part is created through CreateIniBased and the base class finishes
  // construction; no levels file is touched.
  if (FIniFileName.empty()) {
    FPump = CreateIniBased<TPump>(FId, FIniFileName);
    FColorant = CreateIniBased<TColorant>(FId, FIniFileName);
    TIniBasedBaseClass::AfterConstruction();
    return;
  }
  // Pump, curve, colorant and canister all come from one file: it is read once for all of
  // them, in that order (the canister's own read takes the pump and colorant as read here;
  // a later ReadIniItems reads all of them again).
  TIniFile f(FIniFileName);
  ReadComponentsFrom(f);
  ReadCanisterSection(f);
  // Opens the levels file on its own, so it is checked here and may have its entry tidied.
  ReadIniLevel();
}

// Used by TCanisters::ReadIniItems, which opens both files once for all canisters and has already
// checked every amount in lv.
void TCanisterBase::AfterConstructionFrom(TIniFile& f, TIniFile& lv) {
  FRefillFactor = DEFAULT_REFILL_FACTOR;
  ReadComponentsFrom(f);
  ReadCanisterSection(f);
  ReadIniLevelFrom(lv);
}

// Replaces any existing pump and colorant with new ones read from f.
void TCanisterBase::ReadComponentsFrom(TIniFile& f) {
  FPump = std::make_unique<TPump>(FId, FIniFileName);
  FPump->ReadIniItems(f);
  FColorant = std::make_unique<TColorant>(FId, FIniFileName);
  FColorant->AfterConstructionFrom(f);
}

void TCanisterBase::SetMaxLevel_uL(double v) {
  // A value of 0 skips the check. Example: with warning 300, max 200 raises and max 500 is taken;
  // the negated test also refuses NaN.
  if (v != 0 && !(v > m_WarningLevel_uL)) RaiseModelError("Maximum Level must be bigger than Warning Level ");
  m_MaxLevel_uL = v;
}

void TCanisterBase::SetMinLevel_uL(double v) {
  // The minimum may equal the warning level; only a larger non-zero minimum is refused.
  if (v != 0 && v > m_WarningLevel_uL) RaiseModelError("Minimum Level must be lower than Warning Level");
  m_MinLevel_uL = v;
}

void TCanisterBase::SetWarningLevel_uL(double v) {
  // Keeps min <= warning < max: with min 100 and max 1000, 100 and 999 pass and 1000 raises; 0 is
  // always accepted.
  if (v != 0 && (v < m_MinLevel_uL || !(v < m_MaxLevel_uL)))
    RaiseModelError("Warning Level must be between Minimum and Maximum Level");
  m_WarningLevel_uL = v;
}

void TCanisterBase::AddAmount(double rAmount) {
  // The refill factor is a percentage applied only to additions: with factor 95, adding 1000 books
  // 950, while a negative amount (a withdrawal) goes through unchanged.
  if (rAmount > 0) rAmount = rAmount * FRefillFactor / 100.0;
  AddAmountAbs(rAmount);
}

// A negative stored amount, such as "not set", counts as empty, so the first refill starts from 0.
void TCanisterBase::AddAmountAbs(double rAmount) { SetAmount(std::max(0.0, m_Amount_uL) + rAmount); }

void TCanisterBase::SetAmount(double rAmount) {
  // A result below 0 clamps to 0, so a withdrawal larger than the content leaves an empty
  // canister.
  if (rAmount < 0) {
    m_Amount_uL = 0;
  } else if (m_MaxLevel_uL > 0 && rAmount > m_MaxLevel_uL) {
    // A size that is not set (-1) caps nothing: the content must not turn into "not set".
    m_Amount_uL = m_MaxLevel_uL;
  } else {
    m_Amount_uL = rAmount;
  }
}

// Negative when the amount is below the minimum level.
double TCanisterBase::AvailableAmount() const { return m_Amount_uL - m_MinLevel_uL; }

// A fraction, not a percentage: amount 600, minimum 100 and size 1000 give 0.5; without a positive
// size it is 0.
double TCanisterBase::Available_Perc() const {
  return m_MaxLevel_uL > 0 ? AvailableAmount() / m_MaxLevel_uL : 0;
}

double TCanisterBase::calcContents() const {
  // Example: amount 1500 with size 1000 gives 1.0, and amount 250 gives 0.25; no size or no
  // content gives 0.
  if (m_MaxLevel_uL <= 0 || m_Amount_uL <= 0) return 0;
  return std::min(m_Amount_uL / m_MaxLevel_uL, 1.0);
}

bool TCanisterBase::isBelowWarningLevel() const {
  // A warning level of 0 or below turns the warning off.
  return m_WarningLevel_uL > 0 && m_Amount_uL <= m_WarningLevel_uL;
}

// Uses pump and colorant without the existence checks that DispenseColorant makes.
double TCanisterBase::MaxStrokeVol_uL() const { return FColorant->VolumeBySteps(FPump->MaxSteps()); }

// Checks pump, colorant and colorant validity in that order, then converts the volume to steps
// through the colorant and lets the pump build the stroke for dType.
TPumpStroke TCanisterBase::DispenseColorant(int dType, double nVol_uL) {
  if (!FPump) RaiseModelError("Pump is not assigned in canister " + std::to_string(FId));
  if (!FColorant) RaiseModelError("Colorant is not assigned in canister " + std::to_string(FId));
  if (!FColorant->IniValid()) RaiseModelCode(E_NOVALIDCOLORANT_INCANISTER, {std::to_string(FId)});
  const double steps = FColorant->StepsByVolume(nVol_uL);
  ModelLogDebug(ClassName(), "Dispense " + FormatFixedHalfUp(steps, 6) + " steps. Type: " + std::to_string(dType));
  return FPump->DispenseStroke(dType, steps);
}

// Takes steps directly, with no volume conversion, and always uses the recirculation stroke type.
TPumpStroke TCanisterBase::RecirculateColorant(double nSteps) {
  if (!FPump) RaiseModelError("Pump is not assigned in canister " + std::to_string(FId));
  if (!FColorant) RaiseModelError("Colorant is not assigned in canister " + std::to_string(FId));
  if (!FColorant->IniValid()) RaiseModelCode(E_NOVALIDCOLORANT_INCANISTER, {std::to_string(FId)});
  ModelLogDebug(ClassName(), "Recirculate " + FormatFixedHalfUp(nSteps, 6) + " steps. Type: 0");
  return FPump->DispenseStroke(UV_RECIRCULATE, nSteps);
}

bool TCanisterBase::IniValid() {
  // Any exception from the pump or colorant checks counts as invalid instead of propagating; the
  // colorant's check may also fill in its code or name.
  try {
    return FPump && FColorant && m_MaxLevel_uL != LEVEL_NOT_SET && m_MinLevel_uL != LEVEL_NOT_SET &&
           m_WarningLevel_uL != LEVEL_NOT_SET && FPump->IniValid() && FColorant->IniValid();
  } catch (...) {
    return false;
  }
}

void TCanisterBase::Assign(const TCanisterBase& Source) {
  // The id is copied too, so the target takes over the source's levels section; pump and colorant
  // are copied only when both sides have them.
  FId = Source.FId;
  FRefillFactor = Source.FRefillFactor;
  m_MaxLevel_uL = Source.m_MaxLevel_uL;
  m_Amount_uL = Source.m_Amount_uL;
  m_MinLevel_uL = Source.m_MinLevel_uL;
  m_WarningLevel_uL = Source.m_WarningLevel_uL;
  if (FPump && Source.FPump) FPump->Assign(*Source.FPump);
  if (FColorant && Source.FColorant) FColorant->Assign(*Source.FColorant);
}

void TCanisterBase::ReadIniLevel() {
  // Refuses an unreadable or binary levels file before opening it, so no entry is tidied in a file
  // left for the technician.
  RequireLevelsReadable(NOTE_SOURCE_LEVELS, FIniDispLevels);
  TMemIniFile lv(FIniDispLevels);
  ReadIniLevelFrom(lv);
}

void TCanisterBase::ReadIniLevelFrom(TIniFile& lv) {
  const std::string sec = SectionName(SEC_CANISTER_FMT, FId);
  double amount = LEVEL_NOT_SET;
  const std::string text = lv.ReadString(sec, KEY_AMOUNT, "");
  // An empty value says "not set" as an absent key does; any other text must be a number.
  if (text.find_first_not_of(" \t") != std::string::npos && !LevelFromText(text, amount))
    RaiseLevelsUnreadable(NOTE_SOURCE_LEVELS, FIniDispLevels,
                          "\"" + std::string(KEY_AMOUNT) + "\" of " + sec + " is no number");
  // LEVEL_NOT_SET when the entry is absent or blank.
  m_Amount_uL = amount;
  int pending = 0;
  if (TPendingLevels::Book().Get(FIniDispLevels, FId, pending)) {
    // A booking that has not reached the disk yet outranks what the disk still says.
    m_Amount_uL = pending == -1 ? LEVEL_NOT_SET : pending;
    ModelLogWarning(NOTE_SOURCE_LEVELS, Format("Level of canister %d taken from memory (%d uL): not yet written", {FId, pending}));
    try {
      // The booked amount goes back through SaveLevelsFile, which also writes the other bookings
      // of this file and clears them all on success.
      SaveIniLevelTo(lv);
      WriteLevels(lv);
    } catch (const std::exception&) {
      // Still not writable: it stays booked and goes with a later save.
    }
  } else if (m_Amount_uL == LEVEL_NOT_SET) {
    // A missing amount is written as -1 with its note, so the file shows which canisters have no
    // level yet.
    SaveIniLevelTo(lv);
    WriteLevels(lv);
  } else if (lv.ValueExists(sec, KEY_NOTE)) {
    // A valid amount needs no note; this update goes straight to the file, without the pending
    // bookings.
    lv.DeleteKey(sec, KEY_NOTE);
    lv.UpdateFile();
  }
}

void TCanisterBase::SaveIniLevel() {
  // The check comes first, so a refused file is never overwritten.
  RequireLevelsReadable("SaveIniLevel", FIniDispLevels);
  TMemIniFile lv(FIniDispLevels);
  SaveIniLevelTo(lv);
  WriteLevels(lv);
}

int TCanisterBase::AmountForFile() const {
  return m_Amount_uL == LEVEL_NOT_SET ? -1 : ClampToInt(static_cast<double>(RoundHalfEven(m_Amount_uL)));
}

// Saves lv with this canister's amount as the caller's; on failure the amount is booked in memory
// and the exception passes on.
void TCanisterBase::WriteLevels(TIniFile& lv) { SaveLevelsFile(lv, FIniDispLevels, {{FId, AmountForFile()}}); }

void TCanisterBase::SaveIniLevelTo(TIniFile& lv) const {
  const std::string sec = SectionName(SEC_CANISTER_FMT, FId);
  // Writes into lv only; the file reaches the disk when the caller saves it.
  const int amount = AmountForFile();
  lv.WriteInteger(sec, KEY_AMOUNT, amount);
  UpdateNoteOnSave(lv, sec, amount != -1);
}

void TCanisterBase::ReadCanisterSection(TIniFile& f) {
  const std::string sec = SectionName(SEC_CANISTER_FMT, FId);
  // Read without the setter checks, so the file may hold levels that SetMaxLevel_uL and its
  // siblings would refuse.
  m_MaxLevel_uL = ReadLevel(f, sec, KEY_SIZE);
  m_MinLevel_uL = ReadLevel(f, sec, KEY_MIN_LEVEL);
  m_WarningLevel_uL = ReadLevel(f, sec, KEY_WARN_LEVEL);
  // The refill factor comes from the dispenser's general section, shared by all canisters.
  FRefillFactor = f.ReadFloat(SEC_DISPENSER_GENERAL, KEY_REFILL_FACTOR, DEFAULT_REFILL_FACTOR);
  // Runs after pump and colorant are read in the construction paths, since IniValid checks them as
  // well.
  UpdateNoteOnRead(f, sec, IniValid());
}

// Reads into the existing pump and colorant, which must already be there.
void TCanisterBase::ReadSectionsFrom(TIniFile& f) {
  ReadCanisterSection(f);
  FPump->ReadIniItems(f);
  FColorant->ReadIniItems(f);
}

void TCanisterBase::ReadIniItems(TIniFile& f) {
  ReadSectionsFrom(f);
  ReadIniLevel();
}

void TCanisterBase::SaveIniItems(TIniFile& f) {
  // The levels check runs before anything is written to f, so a refused levels file stops the
  // whole save.
  RequireLevelsReadable("SaveIniLevel", FIniDispLevels);
  TMemIniFile lv(FIniDispLevels);
  SaveIniItemsTo(f, lv);
  WriteLevels(lv);
}

// Writes into both files in memory and saves neither; saving is left to the callers.
void TCanisterBase::SaveIniItemsTo(TIniFile& f, TIniFile& lv) {
  const std::string sec = SectionName(SEC_CANISTER_FMT, FId);
  // Levels go out as text through LevelToText, so a decimal or "not set" level survives the round
  // trip through ReadLevel.
  f.WriteString(sec, KEY_SIZE, LevelToText(m_MaxLevel_uL));
  f.WriteString(sec, KEY_MIN_LEVEL, LevelToText(m_MinLevel_uL));
  f.WriteString(sec, KEY_WARN_LEVEL, LevelToText(m_WarningLevel_uL));
  UpdateNoteOnSave(f, sec, IniValid());
  SaveIniLevelTo(lv);
  FColorant->SaveIniItems(f);
  FPump->SaveIniItems(f);
}

// ---- TCanister ----

TCanister::TCanister(int nId, std::string sDispenserFile, int nColorantDisplayVariant)
    : TCanisterBase(nId, std::move(sDispenserFile)), FColorantDisplayVariant(nColorantDisplayVariant) {}

// Example for canister 7 with code "C" and name "N": variant 2 gives "C", 3 "N", 4 "C (N)", 5 "#7
// - C (N)", any other "#7"; without a colorant it is always "#7".
std::string TCanister::FormatDescription() const {
  const std::string number = std::to_string(FId);
  if (!FColorant) return "#" + number;
  const std::string& code = FColorant->Code();
  const std::string& name = FColorant->Description();
  switch (FColorantDisplayVariant) {
    case 2:
      return code;
    case 3:
      return name;
    case 4:
      return code + " (" + name + ")";
    case 5:
      return "#" + number + " - " + code + " (" + name + ")";
    default:
      return "#" + number;
  }
}

// ---- TCircuits ----

TCircuits::TCircuits(std::string sIniFileName) : TIniBasedListItemBaseClass(-1, std::move(sIniFileName)) {
  FBufferedSave = true;
}

// Circuit number first, canister id second.
void TCircuits::AddCircuit(int nCircuit, int nCanisterID) { Add(std::make_unique<TCircuit>(nCircuit, nCanisterID)); }

// Returns every pair of that circuit, empty for an unknown circuit; the pointers stay owned by the
// list.
TCircuitList TCircuits::FindByID(int ID) const {
  TCircuitList list;
  for (const auto& c : FItems)
    if (c->Circuit() == ID) list.push_back(c.get());
  return list;
}

void TCircuits::ReadIniItems(TIniFile& f) {
  Clear();
  // Keys are canister ids and values circuit numbers; a key that is no integer is skipped, and an
  // absent value gives circuit 0.
  for (const std::string& key : f.ReadSection(SEC_CIRCUITS)) {
    int canister = 0;
    if (!IniTextToInt(key, canister)) continue;
    AddCircuit(f.ReadInteger(SEC_CIRCUITS, key, 0), canister);
  }
}

void TCircuits::SaveIniItems(TIniFile& f) {
  // The section is erased first, so pairs removed from the list vanish from the file too.
  f.EraseSection(SEC_CIRCUITS);
  for (const auto& c : FItems) f.WriteInteger(SEC_CIRCUITS, std::to_string(c->caniterID()), c->Circuit());
}

// ---- TCanisters ----

TCanisters::TCanisters(std::string sDispenserFile, int nColorantDisplayVariant)
    : TIniBasedListItemBaseClass(-1, std::move(sDispenserFile)), FColorantDisplayVariant(nColorantDisplayVariant) {
  FBufferedSave = true;
}

TCanisters::~TCanisters() = default;

void TCanisters::AfterConstruction() {
  // An empty circuit list is created first; if nothing fills it, DefaultCircuits pairs each
  // canister with the circuit of the same number.
  FCircuits = std::make_unique<TCircuits>("");
  TIniBasedListItemBaseClass::AfterConstruction();
  if (FCircuits->Empty()) DefaultCircuits();
}

TCanister* TCanisters::GetItem(int Index) const {
  // The index is zero-based while the error reports it one-based, so a bad index 0 is reported as
  // canister 1.
  if (Index < 0 || Index >= Count()) RaiseModelCode(E_CANISTER_NOT_AVAILABLE, {std::to_string(Index + 1)});
  return FItems[static_cast<size_t>(Index)].get();
}

TCanister* TCanisters::FindByID(int ID) const {
  for (const auto& c : FItems)
    if (c->Id() == ID) return c.get();
  return nullptr;
}

void TCanisters::SortOnId() {
  // Stable, so canisters with equal ids keep their order.
  std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) { return a->Id() < b->Id(); });
}

void TCanisters::SortOnLevel() {
  // Fullest first by available fraction; ties keep their order.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return a->Available_Perc() > b->Available_Perc(); });
}

bool TCanisters::MatchHashNumber(const std::string& sCode, TCanister*& Found) {
  // Sorting first makes the fallback index follow id order, and leaves FItems sorted by id for
  // later callers.
  SortOnId();
  int n = HASH_NUMBER_NOT_A_NUMBER;
  // "#" alone or "#x" gives no number and ends in false. Example: "#3" with 5 canisters returns
  // canister 3, or the third in id order when no id is 3; "#9" with 5 canisters returns false.
  if (!IniTextToInt(sCode.substr(1), n)) n = HASH_NUMBER_NOT_A_NUMBER;
  if (n >= 1 && n <= Count()) {
    Found = FindByID(n);
    if (Found == nullptr) Found = FItems[static_cast<size_t>(n - 1)].get();
    return true;
  }
  return false;
}

TCanister* TCanisters::GetBestCanisterForColor(const std::string& sCode, double DispVolume_uL) {
  // Each public lookup clears the re-entry mark on leaving, so the next lookup may again try code
  // and name both ways.
  TClearOnLeave leave{bEntered};
  if (sCode.empty()) RaiseModelError("A colour code must not be empty");
  TCanister* found = nullptr;
  if (sCode[0] == '#' && MatchHashNumber(sCode, found)) return found;
  // By code, then by available fraction descending, so among canisters of one code the fullest
  // comes first.
  std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
    const int c = CompareText(a->Colorant()->Code(), b->Colorant()->Code());
    if (c != 0) return c < 0;
    return a->Available_Perc() > b->Available_Perc();
  });
  for (const auto& c : FItems)
    if (c->Colorant()->Code() == sCode && c->AvailableAmount() >= DispVolume_uL) return c.get();
  return CanisterWithColorCode(sCode);
}

TCanister* TCanisters::CanisterWithColorCode(const std::string& sCode) {
  TClearOnLeave leave{bEntered};
  if (sCode.empty()) RaiseModelError("A colour code must not be empty");
  TCanister* found = nullptr;
  if (sCode[0] == '#' && MatchHashNumber(sCode, found)) return found;
  // "$n" names a circuit and returns its fullest canister; an unknown circuit or a non-number
  // falls through to the code match.
  if (sCode[0] == '$') {
    int circuit = 0;
    if (FCircuits && IniTextToInt(sCode.substr(1), circuit)) {
      const TCircuitList pairs = FCircuits->FindByID(circuit);
      if (!pairs.empty()) {
        // Sorting by level makes the first match the fullest canister of the circuit; FItems stays
        // reordered for later callers.
        SortOnLevel();
        for (const auto& c : FItems)
          for (const TCircuit* p : pairs)
            if (p->caniterID() == c->Id()) return c.get();
      }
    }
  }
  // Only canisters with a valid colorant take part, unlike the volume search in
  // GetBestCanisterForColor.
  for (const auto& c : FItems)
    if (c->Colorant()->IniValid() && c->Colorant()->Code() == sCode) return c.get();
  // The name lookup runs at most once per outer call: with the mark set, CanisterWithColorName
  // returns nullptr instead of calling back.
  if (!bEntered) {
    bEntered = true;
    return CanisterWithColorName(sCode);
  }
  return nullptr;
}

TCanister* TCanisters::CanisterWithColorName(const std::string& Name) {
  TClearOnLeave leave{bEntered};
  for (const auto& c : FItems)
    if (c->Colorant()->IniValid() && c->Colorant()->Description() == Name) return c.get();
  // The same guard from the other side: a name lookup that starts the chain tries the code once,
  // and that code lookup does not call back.
  if (!bEntered) {
    bEntered = true;
    return CanisterWithColorCode(Name);
  }
  return nullptr;
}

double TCanisters::PurgeVolume_uL() const {
  // A negative step count passes through unchanged as the volume, so SetPurgeVolume_uL turns it
  // back into the same steps.
  return FPurgeSteps >= 0 ? StepsToVolume(FPurgeSteps) : static_cast<double>(FPurgeSteps);
}

void TCanisters::SetPurgeVolume_uL(double v) {
  // Non-negative volumes convert to steps; a negative value is kept, rounded, as a step count.
  FPurgeSteps = v >= 0 ? RoundToSteps(v * C_STEPS_PER_ML / 1000.0) : RoundToSteps(v);
}

double TCanisters::AirRemovalVolume_uL() const {
  return FAirRemovalSteps >= 0 ? StepsToVolume(FAirRemovalSteps) : static_cast<double>(FAirRemovalSteps);
}

// No pass-through here: a negative step count gives a negative volume.
double TCanisters::MinimumVolume_uL() const { return StepsToVolume(FMinimumSteps); }

void TCanisters::SetMinimumVolume_uL(double v) { FMinimumSteps = RoundToSteps(v * C_STEPS_PER_ML / 1000.0); }

// Also stored, so canisters built later by ReadIniItems get the same factor.
void TCanisters::SetRefillFactor(double Value) {
  FRefillFactor = Value;
  for (const auto& c : FItems) c->SetRefillFactor(Value);
}

void TCanisters::SetColorantDisplayVariant(int i) {
  FColorantDisplayVariant = i;
  for (const auto& c : FItems) c->SetColorantDisplayVariant(i);
}

void TCanisters::DefaultCircuits() {
  // Creates the list with the current circuit file if none exists; any existing pairs are dropped.
  if (!FCircuits) FCircuits = std::make_unique<TCircuits>(FCircuitFile);
  FCircuits->Clear();
  for (const auto& c : FItems) FCircuits->AddCircuit(c->Id(), c->Id());
}

void TCanisters::SetCircuitFile(const std::string& sFileName) {
  FCircuitFile = sFileName;
  ReloadCircuits();
}

void TCanisters::ReloadCircuits() {
  // Replaces the list; a file without pairs, or no file, gives one circuit per canister.
  FCircuits = CreateIniBased<TCircuits>(FCircuitFile);
  if (FCircuits->Empty()) DefaultCircuits();
}

void TCanisters::ReadIniItems(TIniFile& f) {
  // -1 marks an absent count.
  int count = f.ReadInteger(SEC_CANISTERS, KEY_COUNT, -1);
  // Without a count in the current section, the count of the older section is moved into it in f
  // in memory; it reaches the disk only when f is saved.
  if (!f.ValueExists(SEC_CANISTERS, KEY_COUNT) && f.SectionExists(SEC_CANISTER_OLD)) {
    count = f.ReadInteger(SEC_CANISTER_OLD, KEY_COUNT, -1);
    if (count >= 0) {
      f.EraseSection(SEC_CANISTER_OLD);
      f.WriteInteger(SEC_CANISTERS, KEY_COUNT, count);
    }
  }
  // A missing or negative count is a configuration error; 0 is accepted and gives an empty list.
  if (count < 0) RaiseModelCode(E_CONFIG_ERROR, {});
  SetRefillFactor(f.ReadFloat(SEC_DISPENSER_GENERAL, KEY_REFILL_FACTOR, DEFAULT_REFILL_FACTOR));
  FPumpStrokeAfterRefillPerc = f.ReadFloat(SEC_DISPENSER_GENERAL, KEY_STROKE_AFTER_REFILL, DEFAULT_STROKE_AFTER_REFILL);
  FPurgeSteps = f.ReadInteger(SEC_DISPENSER_GENERAL, KEY_PREF_PURGE_STEPS, 0);
  FAirRemovalSteps = f.ReadInteger(SEC_DISPENSER_GENERAL, KEY_PREF_AIR_REMOVAL_STEPS, 0);
  FMinimumSteps = f.ReadInteger(SEC_DISPENSER_GENERAL, KEY_PREF_MINIMUM_STEPS, 0);
  // Canisters are rebuilt only when the count changes; with the same count the existing canisters
  // keep their state and are not read again here.
  if (count != Count()) {
    // The levels file is read once for all canisters, and every amount in it is checked
    // before the first canister tidies its entry.
    const std::string levelsFile = LevelsFileOf(FIniFileName);
    RequireLevelsReadable(NOTE_SOURCE_LEVELS, levelsFile);
    TMemIniFile lv(levelsFile);
    // Every amount is checked before Clear, so a refused levels file leaves the current canisters
    // and the file untouched.
    CheckLevelsFile(lv, levelsFile, count);
    Clear();
    for (int i = 1; i <= count; ++i) {
      auto c = std::make_unique<TCanister>(i, FIniFileName, FColorantDisplayVariant);
      c->AfterConstructionFrom(f, lv);
      c->SetRefillFactor(FRefillFactor);
      Add(std::move(c));
    }
    // Circuits follow the new canisters (pairs of the file, else one circuit per canister).
    if (FCircuits) ReloadCircuits();
  }
}

void TCanisters::SaveIniItems(TIniFile& f) {
  f.WriteInteger(SEC_CANISTERS, KEY_COUNT_WRITTEN, Count());
  f.WriteString(SEC_DISPENSER_GENERAL, KEY_REFILL_FACTOR, IniFloatToText(FRefillFactor));
  f.WriteString(SEC_DISPENSER_GENERAL, KEY_STROKE_AFTER_REFILL, IniFloatToText(FPumpStrokeAfterRefillPerc));
  f.WriteInteger(SEC_DISPENSER_GENERAL, KEY_PREF_PURGE_STEPS, FPurgeSteps);
  f.WriteInteger(SEC_DISPENSER_GENERAL, KEY_PREF_AIR_REMOVAL_STEPS, FAirRemovalSteps);
  f.WriteInteger(SEC_DISPENSER_GENERAL, KEY_PREF_MINIMUM_STEPS, FMinimumSteps);
  // All amounts go to the levels file in one replace, so that it never holds half a save.
  const std::string levelsFile = LevelsFileOf(FIniFileName);
  RequireLevelsReadable("SaveIniLevel", levelsFile);
  TMemIniFile lv(levelsFile);
  std::map<int, int> amounts;
  // Each canister writes its sections into f and its amount into lv; the amounts are collected so
  // that SaveLevelsFile books them all if the save fails.
  for (const auto& c : FItems) {
    c->SaveIniItemsTo(f, lv);
    amounts[c->Id()] = c->AmountForFile();
  }
  // Saves the levels file only; f is left to the caller.
  SaveLevelsFile(lv, levelsFile, amounts);
}
