// The service window's logic (see ServiceLogic.h).
#include "ServiceLogic.h"

#include <filesystem>

#include "Dispenser.h"
#include "EventLoop.h"
#include "Format.h"
#include "ORVANE_PROTOCOL.h"
#include "QivAscii.h"
#include "QivParameter.h"
#include "QivSerial.h"
#include "QivText.h"
#include "StrUtils.h"
#include "uDispenserConfiguration.h"

namespace {

constexpr uint32_t COLOR_GREY = 0x808080;
constexpr uint32_t COLOR_LIME = 0x00FF00;
constexpr uint32_t COLOR_RED = 0x0000FF;
// Reported table positions from 1 to this value are shown as numbers; any other position shows
// "N/A".
constexpr int TABLE_POSITION_MAX = 36;
// Index of parameter 43 that holds each version of the "General" sub-page.
constexpr int VERSION_MAIN = 0, VERSION_COPROC = 67, VERSION_EXPANSION = 69;
// Indices of parameter 43 for the bootloader versions, which are shown in hexadecimal rather than
// as a dotted version.
constexpr int BOOT_MAIN = 100, BOOT_COPROC = 99, BOOT_EXPANSION = 101;
// Strokes of one "Repeat (5x)" run of the dispensing test, over all pumps together.
constexpr int DISPENSE_REPEAT_COUNT = 5;

// True for result codes that TQivBinary::Error classes as errors. A read that returns such a code
// is handled below as a lost link rather than as an answer from the controller.
bool IsLink(uint16_t code) { return TQivBinary::Error(code); }

// Groups that are not listed here need only the operator level, the lowest level that SetUserLevel
// accepts.
TUserLevel MinimumLevel(TServiceGroup group) {
  switch (group) {
    case sgValves: case sgPositionTable: case sgEmptyCanister: case sgDispensing:
      return ulExternalService;
    case sgFeatures: case sgTestModeShown: case sgPcsGroup:
      return ulOrvaneService;
    case sgCrashFind: case sgTestModeEnabled:
      return ulDeveloper;
    default:
      return ulOperator;
  }
}

}  // namespace

TServiceLogic::TServiceLogic(TQivAscii& client, TEventLoop& loop, TQivParameters& params, TDispenser* dispenser)
    : m_Client(client), m_Loop(loop), m_Params(params), m_Dispenser(dispenser) {}

TServiceLogic::~TServiceLogic() = default;

// ---- user levels -----------------------------------------------------------------------------

void TServiceLogic::SetUserLevel(int level) {
  // Out-of-range levels, ulUnknown included, fall back to ulOperator, so LevelNames is always
  // indexed within its range.
  if (level <= ulUnknown || level > ulDeveloper) level = ulOperator;
  m_Level = static_cast<TUserLevel>(level);
}

std::string TServiceLogic::LevelText() const { return Format("Level: %s", {std::string(LevelNames[m_Level])}); }

bool TServiceLogic::Allows(TServiceGroup group) const { return m_Level >= MinimumLevel(group); }

// The password is checked against the current level; whatever getUserLevel returns is
// range-checked by SetUserLevel.
void TServiceLogic::ChangeLevel(const std::string& password) { SetUserLevel(getUserLevel(password, m_Level)); }

// ---- opening and closing ---------------------------------------------------------------------

void TServiceLogic::Open() {
  // Opened right after registering, the start-up exchange has just read every parameter and
  // nothing was sent since: those values fill the pages instead of a second pass.
  m_Fresh.clear();
  // TakeFreshDownload empties the dispenser's copy, so only this first opening can use those
  // values.
  if (m_Dispenser)
    for (const TQivUploadValue& v : m_Dispenser->TakeFreshDownload()) m_Fresh[{v.id, v.index}] = v.value;
  int32_t canisters = 0;
  // A silent controller costs its time-outs per request: one request is enough to know.
  const uint16_t read = ReadValue(PAR_CANISTER_COUNT, 0, canisters);
  // E_OK stores the canister count in the configuration. A link error marks the controller as gone
  // and skips the parameter pass. Any other result changes nothing.
  if (read == E_OK)
    gDispenserConfig().Sensors().CanisterCount = canisters;
  else if (IsLink(read))
    m_Link = false;
  // The catalogue's reads go through ReadValue, so the first pass is served from the fresh values.
  // Its writes use the retried set.
  m_Params.m_GetParameterProc = [this](int id, int index, int32_t& value) { return ReadValue(id, index, value); };
  m_Params.m_SetParameterProc = [this](int id, int index, int32_t value) {
    return m_Client.SetParameterRetried(id, index, value);
  };
  Status("Retrieve DCB parameters");
  if (m_Link) ReadParameters();
  Status("DCB parameters retrieved");
}

// The feature word is read first. A link error returns before autotasks are touched, so
// m_AutotaskTimer stays false.
void TServiceLogic::HoldAutotasks() {
  m_FeaturesChanged = false;
  int32_t word = 0;
  const uint16_t read = m_Client.GetParameterRetried(PAR_MACHINE_FEATURES, 0, word);
  if (read == E_OK) {
    gDispenserConfig().setFeatures(word);
    m_FeatureWord = static_cast<uint32_t>(word);
  } else if (IsLink(read)) {
    return;  // no controller: nothing to hold, nothing to give back
  }
  int32_t count = 0;
  // E_PROCESSING leaves autotasks as they are: no baseline is recorded and no timer runs.
  if (m_Client.CmdDisableAutotasks(AM_DISABLE_WAIT, count) == E_PROCESSING) return;
  m_Client.CmdGetStatus(true);
  // The count reported after the disable becomes the baseline that GiveBackAutotasks enables down
  // from.
  m_Client.CmdDisableAutotasks(AM_INFO, count);
  m_AutotaskCount = count;
  m_AutotaskTimer = true;
}

void TServiceLogic::AutotaskTick() {
  int32_t count = 0;
  // Periodic info query while autotasks are held; its result and count are not used.
  m_Client.CmdDisableAutotasks(AM_INFO, count);
}

void TServiceLogic::GiveBackAutotasks() {
  int32_t count = 0;
  uint16_t result = m_Client.CmdDisableAutotasks(AM_INFO, count);
  // Without a link there is nothing to enable; the catalogue is still refreshed and the timer
  // stopped.
  if (IsLink(result)) {
    m_Params.RefreshParameters();
    m_AutotaskTimer = false;
    return;
  }
  m_Client.CmdGetStatus(true);
  // A controller that stops answering never lowers its count: the rounds are bounded.
  for (int round = 0; round < SERVICE_GIVE_BACK_MAX_ROUNDS && count >= m_AutotaskCount && count > 0; ++round) {
    int32_t left = 0;
    result = m_Client.CmdDisableAutotasks(AM_ENABLE, left);
    if (IsLink(result)) break;
    m_Client.CmdGetStatus(true);
    count = left;
  }
  m_Params.RefreshParameters();
  m_AutotaskTimer = false;
}

// ---- the catalogue ---------------------------------------------------------------------------

bool TServiceLogic::CommValid() { return !IsLink(m_Client.GetStatusRetried()); }

// Fresh start-up values take precedence over the controller until ReadParameters clears them.
uint16_t TServiceLogic::ReadValue(int id, int index, int32_t& value) {
  const auto fresh = m_Fresh.find({id, index});
  if (fresh != m_Fresh.end()) {
    value = fresh->second;
    return E_OK;
  }
  return m_Client.GetParameterRetried(id, index, value);
}

bool TServiceLogic::ReadParameters() {
  // Returns false without reading when the status request fails on the link.
  if (!CommValid()) return false;
  if (!m_Params.m_RetrievedAllParams) {
    // A value is FAILED when the controller does not answer it even when asked again; after
    // SERVICE_UNANSWERED_READS such values in a row the controller is gone, and the rest is
    // FAILED without the time-outs of every single one.
    int unanswered = 0;
    m_Params.RetrieveFromDCB(
        [this, &unanswered](void*, TQivParameter& p) {
          // Once the limit of unanswered reads is reached, the remaining parameters get a time-out
          // result without asking the controller.
          const uint16_t result = unanswered < SERVICE_UNANSWERED_READS ? m_Params.ReadFromDCB(p) : QIVBINARY_ERR_TIMEOUT;
          if (result != E_OK) p.m_Value = "FAILED";
          // Any answer that is not a link error, even an error code from the controller, restarts
          // the count of unanswered reads.
          unanswered = IsLink(result) ? unanswered + 1 : 0;
          p.EndEdit();
        },
        nullptr, m_Loop);
  }
  // The start-up values serve the first reading only; later reads ask the controller.
  m_Fresh.clear();
  return true;
}

TQivParameter* TServiceLogic::Find(int id) const { return m_Params.FindById(id); }

TQivParameter* TServiceLogic::Item(int id, int index) const {
  TQivParameter* p = Find(id);
  if (!p || !p->IsIndex()) return nullptr;
  // Indexed items are numbered from 1 for callers and stored from 0. A parameter that is not
  // indexed gives null.
  return p->IndexedItems().getItem(index - 1);
}

bool TServiceLogic::IsWritable(const TQivParameter& p) const { return p.isWritable(m_Level); }

bool TServiceLogic::Edit(TQivParameter& p, const std::string& value) {
  if (!IsWritable(p)) return false;
  // Entering the current value again is accepted but changes nothing.
  if (value == p.m_Value) return true;
  // m_OldValue keeps the value from before the first edit. Returning to that value clears it, and
  // ApplyOne then treats the item as unchanged.
  if (p.m_OldValue.empty())
    p.m_OldValue = p.m_Value;
  else if (value == p.m_OldValue)
    p.m_OldValue.clear();
  p.m_Value = value;
  UpdateApplyEnabled(p.getIsChanged());
  return true;
}

bool TServiceLogic::EditChoice(TQivParameter& p, int item) {
  if (item < 0) return false;
  // A negative item means no choice was made. Parameters chosen by item index store the index as a
  // number; the others store the choice's text.
  return Edit(p, p.byItemIndex() ? std::to_string(item) : p.ValueOfChoice(item));
}

void TServiceLogic::UpdateApplyEnabled(bool thisChanged) {
  // Edits never disable Apply; only Apply itself does.
  if (!m_ApplyEnabled) m_ApplyEnabled = thisChanged || m_Params.getIsChanged() || m_FeaturesChanged;
}

// True while any catalogue value or the feature word still waits to be applied.
bool TServiceLogic::HasPending() const { return m_Params.getIsChanged() || m_FeaturesChanged; }

void TServiceLogic::DiscardChanges() {
  // DischargeChanges resets the catalogue. Indexed items are restored here from their m_OldValue
  // one by one.
  m_Params.DischargeChanges();
  for (int i = 0; i < m_Params.getCount(); ++i) {
    TQivParameter* p = m_Params.getItem(i);
    if (!p->IsIndex()) continue;
    for (int k = 0; k < p->IndexedItems().getCount(); ++k) {
      TQivParameter* item = p->IndexedItems().getItem(k);
      if (item->m_OldValue.empty()) continue;
      item->m_Value = item->m_OldValue;
      item->EndEdit();
    }
  }
  m_FeaturesChanged = false;
}

bool TServiceLogic::ApplyOne(TQivParameter& p, const TConfirmProc& confirm, TServiceApplyReport& report, bool grid) {
  // An empty m_OldValue means no edit: nothing is written and nothing is counted.
  if (p.m_OldValue.empty()) return true;
  // Nothing reaches the controller that the catalogue refuses: out of range, or above the level.
  std::string why;
  int64_t number = 0;
  const bool numeric = TQivText::IsNumber(p.m_Value, &number);
  // A refused value stays edited and pending. The report line has the form "Name (id) index:
  // value".
  if (!IsWritable(p) || !numeric || p.MinMaxViolation(&why)) {
    report.refused.push_back(Format("%s (%d) %d: %s", {p.Name(), p.m_Id, p.m_Index, p.m_Value}));
    return false;
  }
  // Without a confirm callback every write is declined. A declined value is restored and counted,
  // and the call still returns true.
  if (!m_YesToAll) {
    const TServiceConfirm answer =
        confirm ? confirm(Format("Would you like to update the value of parameter %s (%d) from %s to %s?",
                                 {p.Name(), p.m_Id, p.m_OldValue, p.m_Value}))
                : scNo;
    // Yes-to-all holds for the rest of this Apply only; Apply resets it at its start.
    if (answer == scYesToAll) m_YesToAll = true;
    if (answer == scNo) {
      p.m_Value = p.m_OldValue;
      p.EndEdit();
      ++report.declined;
      return true;
    }
  }
  const int32_t value = static_cast<int32_t>(number);
  const uint16_t result = m_Client.SetParameterRetried(p.m_Id, p.m_Index, value);
  if (m_Dispenser)
    m_Dispenser->ParameterLog().Write(ltStatus, "SET_PARAMETER",
                                      Format("%d|%d|%d|%d", {p.m_Id, p.m_Index, value, int(result)}));
  // Single parameters are accepted on E_OK or E_PARAM_INDEX. Indexed items, and any other result,
  // are confirmed by reading the value back: a write that timed out but reads back equal still
  // counts as written.
  bool done = !grid && (result == E_OK || result == E_PARAM_INDEX);
  if (!done) {
    int32_t back = 0;
    done = m_Client.GetParameterRetried(p.m_Id, p.m_Index, back) == E_OK && back == value;
  }
  if (done) {
    p.EndEdit();
    ++report.written;
  } else {
    // A failed item keeps its m_OldValue, so it stays pending and Apply remains enabled.
    ++report.failed;
    if (grid)
      Status(Format("Actie gefaald, parameter niet gewijzigd. Probeer opnieuw. Resultaat '%s'",
                    {TQivText::GetErrorById(result)}));
  }
  return done;
}

TServiceApplyReport TServiceLogic::Apply(const TConfirmProc& confirm) {
  TServiceApplyReport report;
  m_Applied = true;
  // The scale type's changed state is taken before the writes below.
  const TQivParameter* scaleType = Find(PAR_SCALE_TYPE);
  const bool scaleTypeChanged = scaleType && scaleType->getIsChanged();
  m_YesToAll = false;
  for (int i = 0; i < m_Params.getCount(); ++i) {
    TQivParameter& p = *m_Params.getItem(i);
    if (!p.IsIndex()) {
      ApplyOne(p, confirm, report, false);
      continue;
    }
    for (int k = 0; k < p.IndexedItems().getCount(); ++k)
      ApplyOne(*p.IndexedItems().getItem(k), confirm, report, true);
  }
  // The feature word is written after all parameters, because ApplyFeatures resets the controller.
  ApplyFeatures();
  // A new scale type needs a controller reset without waiting. Autotasks are then disabled again,
  // with a status wait when that is not answered E_OK.
  if (scaleTypeChanged) {
    m_Client.CmdReset(false, RT_INITIALIZE);
    int32_t count = 0;
    if (m_Client.CmdDisableAutotasks(AM_DISABLE_WAIT, count) != E_OK) m_Client.CmdGetStatus(true);
  }
  // Apply stays enabled while refused or failed values are still pending.
  m_ApplyEnabled = HasPending();
  if (!report.refused.empty())
    Status(Format("%d value(s) out of range or not changeable, not written", {int(report.refused.size())}));
  return report;
}

// ---- features --------------------------------------------------------------------------------

const std::vector<TServiceFeature>& TServiceLogic::Features() {
  // Each entry names its group caption, its text and its bit in the machine feature word.
  static const std::vector<TServiceFeature> features = {
      {"Disable machine features", "Disable table motor control (QS)", 0},
      {"Disable machine features", "Disable brush (enable Jet-cleaning)", 1},
      {"Disable machine features", "Disable control of all stirring motors", 2},
      {"Disable machine features", "Use only one stirring motor (QS)", 3},
      {"Disable machine features", "Disable can detection sensor", 4},
      {"Disable machine features", "Disable normal operation (TEST mode)", 28},
      {"Enable machine features", "Position Control System (QS-PCS)", 16},
      {"Enable machine features", "Jet-cleaning with air-valve control", 17},
      {"Enable machine features", "Half-brush cleaning (disables can-lift)", 20},
      {"Enable machine features", "Enable safety switch (disables can-lift)", 18},
      {"Enable machine features", "Enable electrical can-lift control (QA)", 19},
      {"Enable machine features", "Excenter control (QP, disables can-lift)", 30},
      {"Enable machine features", "Debugging (disables weighing scale!)", 31},
      {"Enable machine features", "Check value (DCB 1.10.00)", 21},
      {"Enable machine features", "Stop safety switch (DCB 1.10.00)", 22},
  };
  return features;
}

void TServiceLogic::SetFeatureBit(int bit, bool on) {
  // Feature changes need the feature level. Bit 28 (test mode) also needs the developer level; a
  // refused change is ignored without a message.
  if (!Allows(sgFeatures) || (bit == 28 && !Allows(sgTestModeEnabled))) return;
  const uint32_t mask = 1u << bit;
  m_FeatureWord = on ? (m_FeatureWord | mask) : (m_FeatureWord & ~mask);
  m_FeaturesChanged = true;
  m_ApplyEnabled = true;
  // Example: bit 16 set on a word of 0 gives "Machine features: 00010000 (65536)".
  Status(Format("Machine features: %8.8X (%u)", {unsigned(m_FeatureWord), unsigned(m_FeatureWord)}));
}

bool TServiceLogic::ReadFeatures() {
  int32_t word = 0;
  const uint16_t result = m_Client.GetParameterRetried(PAR_MACHINE_FEATURES, 0, word);
  // Only a link error clears the word; any other result keeps the word as read.
  if (IsLink(result)) {
    Status(Format("Error %d reading machine features", {int(result)}));
    m_FeatureWord = 0;
    return false;
  }
  m_FeatureWord = static_cast<uint32_t>(word);
  Status(Format("Machine features: %8.8X", {unsigned(m_FeatureWord)}));
  return true;
}

void TServiceLogic::ApplyFeatures() {
  if (!m_FeaturesChanged) return;
  // On a link error the reset is skipped. Otherwise the controller is reset with a wait, and a
  // failed reset shows "command -> result".
  const uint16_t result = m_Client.SetParameterRetried(PAR_MACHINE_FEATURES, 0, static_cast<int32_t>(m_FeatureWord));
  if (IsLink(result)) {
    Status(Format("Error %d writing machine features", {int(result)}));
  } else {
    Status("Resetting machine...");
    const uint16_t reset = m_Client.CmdReset(true, RT_INITIALIZE);
    Status(reset != E_OK ? Format("%d -> %d", {int(m_Client.GetCommand()), int(reset)}) : std::string());
  }
  // The configuration takes the new word whatever the write returned.
  gDispenserConfig().setFeatures(static_cast<int32_t>(m_FeatureWord));
  m_FeaturesChanged = false;
}

// ---- sensors and versions --------------------------------------------------------------------

TServiceSensorsView TServiceLogic::RedrawSensorState() {
  TServiceSensorsView view;
  int32_t position = 0, word = 0;
  const uint16_t result = m_Client.CmdGetInfo(MT_PUMP_TO_DISPENSE, position, word);
  const TSensors& sensors = gDispenserConfig().Sensors();
  for (int k = 0; k < sensors.Count(); ++k) {
    const TSensor& s = *sensors[k];
    TServiceSensorView v{s.Name(), "???", COLOR_GREY};
    if (result <= E_BUSY) {
      const bool on = (static_cast<uint32_t>(word) & s.Mask()) != 0;
      v.state = on ? "ON" : "OFF";
      v.color = on ? COLOR_LIME : COLOR_RED;
    }
    view.inputs.push_back(v);
  }
  // The table position is filled only on an answer; E_OK with an in-range position shows the
  // number.
  if (result <= E_BUSY)
    view.tablePosition =
        result == E_OK && position >= 1 && position <= TABLE_POSITION_MAX ? std::to_string(position) : "N/A";
  return view;
}

std::string TServiceLogic::VersionText(int32_t v) {
  // Example: 11000 gives "1.10.00" and 10203 gives "1.02.03".
  return Format("%d.%2.2d.%2.2d", {int(v / 10000), int((v % 10000) / 100), int(v % 100)});
}

std::vector<std::pair<std::string, std::string>> TServiceLogic::VersionFields() {
  // After the first link error the remaining fields show "-" without asking again.
  bool link = true;
  auto read = [this, &link](int id, int index, int32_t& v) {
    if (!link) return false;
    const uint16_t result = m_Client.GetParameterRetried(id, index, v);
    link = !IsLink(result);
    return result == E_OK;
  };
  std::vector<std::pair<std::string, std::string>> fields;
  int32_t v = 0;
  // The program type is shown as the single character whose code the controller returns.
  fields.emplace_back("Program type", read(PAR_PROGRAM_TYPE, 0, v) ? std::string(1, char(v)) : "-");
  const struct {
    const char* caption;
    int index;
    bool hex;
  } rows[] = {{"Main program version", VERSION_MAIN, false},    {"Co-proc. program version", VERSION_COPROC, false},
              {"Expansion program version", VERSION_EXPANSION, false}, {"Main bootloader version", BOOT_MAIN, true},
              {"Co-proc. bootloader version", BOOT_COPROC, true},   {"Expansion bootloader version", BOOT_EXPANSION, true}};
  for (const auto& row : rows) {
    if (!read(PAR_PROGRAM_VERSION, row.index, v))
      fields.emplace_back(row.caption, "-");
    else
      fields.emplace_back(row.caption, row.hex ? Format("%X", {unsigned(v)}) : VersionText(v));
  }
  // A failed read shows "No", the same as a value of 0.
  fields.emplace_back("Default params used", read(PAR_DEFAULT_PARAMS_USED, 0, v) && v != 0 ? "Yes" : "No");
  return fields;
}

// ---- closing ---------------------------------------------------------------------------------

std::string TServiceLogic::BackupFile() const {
  if (!m_Dispenser) return {};
  // Example: configuration "disp1.ini" gives backup "disp1.par".
  return std::filesystem::path(m_Dispenser->ConfigFile()).replace_extension(".par").string();
}

bool TServiceLogic::Backup(std::string& message) {
  // Only a session in which Apply ran takes a backup; otherwise there is nothing to save and the
  // result is true.
  if (!m_Applied || !m_Dispenser) return true;
  Status("Starting backup DCB parameters.");
  std::string result;
  const bool ok = m_Dispenser->ParameterDownload(BackupFile(), result);
  // An empty result text from the download counts as success for the message.
  message = result.empty() ? "Parameters successfully downloaded" : result;
  Status(message);
  Status(ok ? "Backup DCB parameters finished." : "Backup DCB parameters failed.");
  return ok;
}

// ---- maintenance and diagnostics -------------------------------------------------------------

void TServiceLogic::Status(const std::string& text) {
  // Both hooks are optional; without them status texts and message pumping are dropped.
  if (OnStatus) OnStatus(text);
}

void TServiceLogic::ProcessMessages() {
  if (OnProcessMessages) OnProcessMessages();
}

void TServiceLogic::ShowResult(uint16_t result) { Status(TQivText::GetErrorById(result)); }

// Shows the command's own result, then waits for the controller's status, shows it and returns
// that status.
uint16_t TServiceLogic::Settle(uint16_t result) {
  ShowResult(result);
  const uint16_t status = m_Client.CmdGetStatus(true);
  ShowResult(status);
  return status;
}

void TServiceLogic::Prepare() {
  // A controller that is not idle with E_OK is reset with a wait before the next action.
  if (m_Client.CmdGetStatus(false) != E_OK) m_Client.CmdReset(true, RT_INITIALIZE);
}

bool TServiceLogic::PortOpen() const {
  // Without a dispenser there is no port to check, and the port is taken as open.
  if (!m_Dispenser) return true;
  return m_Dispenser->Serial() != nullptr && m_Dispenser->Serial()->IsOpen();
}

void TServiceLogic::ResetSoft() {
  if (!PortOpen()) return;
  m_Client.CmdReset(true, RT_INITIALIZE);
  ShowResult(m_Client.CmdGetStatus(true));
}

void TServiceLogic::ResetHard() {
  if (!PortOpen()) return;
  int32_t before = 0, current = 0;
  m_Client.CmdDisableAutotasks(AM_INFO, before);
  m_Client.CmdGetStatus(true);
  // The autotask count before the reboot is the target to rebuild. It is capped at
  // SERVICE_HARD_RESET_MAX_STACK and the cap is logged.
  if (before > SERVICE_HARD_RESET_MAX_STACK) {
    if (m_Dispenser)
      m_Dispenser->MainLog().Write(ltStatus, "TFrmService",
                                   Format("Stack before was %d. Limited to %d", {int(before), SERVICE_HARD_RESET_MAX_STACK}));
    before = SERVICE_HARD_RESET_MAX_STACK;
  }
  m_Client.CmdReset(true, RT_REBOOT);
  ShowResult(m_Client.CmdGetStatus(true));
  int32_t defaults = 0;
  // When the controller loaded its defaults, the old count no longer applies, and no rebuild is
  // done.
  if (m_Client.CmdGetParameter(PAR_DEFAULT_PARAMS_USED, 0, defaults) == E_OK && defaults == 1) before = 0;
  m_Client.CmdDisableAutotasks(AM_DISABLE_WAIT, current);
  m_Client.CmdGetStatus(true);
  m_Client.CmdDisableAutotasks(AM_INFO, current);
  m_Client.CmdGetStatus(true);
  // Each round raises the count by one; a silent controller ends the rebuild.
  for (int round = 0; current < before && round <= SERVICE_HARD_RESET_MAX_STACK; ++round) {
    if (IsLink(m_Client.CmdDisableAutotasks(AM_DISABLE_WAIT, current))) break;
    m_Client.CmdGetStatus(true);
    m_Client.CmdDisableAutotasks(AM_INFO, current);
    m_Client.CmdGetStatus(true);
  }
}

void TServiceLogic::MoveValve(int valve) {
  if (!PortOpen()) return;
  Settle(m_Client.CmdMoveValve(valve));
}

std::string TServiceLogic::MoveTo(int direction, int position, int type) {
  if (!m_Dispenser || !PortOpen()) return {};
  Prepare();
  // The move is sent as a text command through the dispenser's Execute rather than straight
  // through the client.
  const std::string answer =
      m_Dispenser->Execute(Format("%u|%u|%u|%u|%u", {unsigned(CMD_MOVE_ABSOLUTE), unsigned(direction),
                                                     unsigned(position), unsigned(type), 0u}));
  Status(answer);
  ShowResult(m_Client.CmdGetStatus(true));
  return answer;
}

void TServiceLogic::GetStatus() {
  if (!PortOpen()) return;
  ShowResult(m_Client.CmdGetStatus(false));
}

void TServiceLogic::GetInfo() {
  if (!PortOpen()) return;
  int32_t position = 0, word = 0;
  const uint16_t result = m_Client.CmdGetInfo(MT_PUMP_TO_DISPENSE, position, word);
  Status(Format("%s|%d|%d", {TQivText::GetErrorById(result), int(position), int(word)}));
}

void TServiceLogic::Tare(bool& ok) {
  ok = false;
  if (!PortOpen()) return;
  ok = Settle(m_Client.CmdScaleTare()) == E_OK;
}

void TServiceLogic::Weigh(int32_t& weight, bool& ok) {
  ok = false;
  weight = 0;
  if (!PortOpen()) return;
  ShowResult(m_Client.CmdScaleWeigh(WT_SINGLE));
  const uint16_t result = m_Client.CmdGetStatus(true, &weight);
  Status(Format("%d [mg] %s", {int(weight), TQivText::GetErrorById(result)}));
  ok = result == E_OK;
}

void TServiceLogic::Dispense(int pump, int steps, int speed, bool recirculate, bool repeat) {
  if (!PortOpen()) return;
  m_Stop = false;
  // The repeat counter is shared by all pumps. With repeat on, five strokes end the whole run, so
  // an all-pumps repeat only strokes the first pump.
  int counter = DISPENSE_REPEAT_COUNT;
  const int first = pump > 0 ? pump : 1;
  // Pump 0 or less means every pump, counted from the catalogue's pump count.
  const int last = pump > 0 ? pump : Count(PAR_PUMP_COUNT);
  for (int p = first; p <= last && !m_Stop; ++p) {
    Prepare();
    m_Client.CmdGetStatus(true);
    MoveTo(MA_FREE, p, MT_PUMP_TO_DISPENSE);
    Status(Format("Empty pump: %d", {p}));
    Settle(m_Client.CmdBeforeDispense());
    do {
      ProcessMessages();
      const uint16_t r = Settle(m_Client.CmdDispenseStroke(recirculate ? UV_RECIRCULATE : UV_DISPENSE, steps, speed,
                                                           speed, 0, 0));
      // A failed stroke is closed with an after-dispense, and the loop goes on.
      if (r != E_OK) Settle(m_Client.CmdAfterDispense());
      ProcessMessages();
      --counter;
    } while (repeat && !m_Stop && counter != 0);
    ProcessMessages();
    Settle(m_Client.CmdAfterDispense());
    if (repeat && counter == 0) break;
  }
}

bool TServiceLogic::CrashFind() {
  if (!PortOpen()) return false;
  m_Stop = false;
  constexpr int SETTINGS = 5;  // parameters 91..95
  int32_t kept[SETTINGS] = {};
  for (int k = 0; k < SETTINGS; ++k) m_Client.CmdGetParameter(PAR_SCALE_TYPE + k, 0, kept[k]);
  auto choices = [this](int id) {
    const TQivParameter* p = Find(id);
    return p ? p->Choices() : std::vector<std::string>{};
  };
  auto numbers = [&choices](int id) {
    std::vector<int> values;
    for (const std::string& c : choices(id)) values.push_back(StrToIntDef(c, 0));
    return values;
  };
  const int types = int(choices(PAR_SCALE_TYPE).size());
  const std::vector<int> bauds = numbers(PAR_SCALE_TYPE + 1), dataBits = numbers(PAR_SCALE_TYPE + 2);
  const int parities = int(choices(PAR_SCALE_TYPE + 4).size());
  constexpr int STOP_BITS_MAX = 2;
  // -1 forces the first combination to write all five settings. Later combinations write only the
  // settings that differ from the last ones written.
  int written[SETTINGS] = {-1, -1, -1, -1, -1};
  bool lost = false;
  // Returns true when the combination tares.
  auto tryOne = [&](const int (&v)[SETTINGS]) {
    for (int k = 0; k < SETTINGS; ++k)
      if (written[k] != v[k]) {
        // Once set, a link error stays set and ends the search before the next combination.
        lost = lost || IsLink(m_Client.CmdSetParameter(PAR_SCALE_TYPE + k, 0, v[k]));
        written[k] = v[k];
      }
    Status(Format("Scale:%d, %d, %d, %d, %d.", {v[0], v[1], v[2], v[3], v[4]}));
    m_Client.CmdReset(true, RT_INITIALIZE);
    if (m_Client.CmdScaleTare() == E_OK) {
      Status(Format("Scale Found:%d, %d, %d, %d, %d.", {v[0], v[1], v[2], v[3], v[4]}));
      return true;
    }
    ProcessMessages();
    return false;
  };
  // Scale type starts at 1. Baud rates and data bits are the catalogue's choices read as numbers;
  // stop bits run 0..2, and parity runs over the choice indices.
  for (int t = 1; t < types; ++t)
    for (int b : bauds)
      for (int d : dataBits)
        for (int stop = 0; stop <= STOP_BITS_MAX; ++stop)
          for (int parity = 0; parity < parities; ++parity) {
            // A controller that stops answering ends the search (each step would time out).
            if (m_Stop || lost) goto restore;
            // A combination that tares is kept: the search returns without restoring the saved
            // settings.
            if (tryOne({t, b, d, stop, parity})) return true;
          }
restore:
  // Stopped, lost or exhausted: the five settings read at the start are written back.
  for (int k = 0; k < SETTINGS; ++k) m_Client.CmdSetParameter(PAR_SCALE_TYPE + k, 0, kept[k]);
  return false;
}

int TServiceLogic::ReadCount(int id) {
  int32_t n = 0;
  // A failed read or a negative count gives 0, so the loops that use it run no times.
  if (m_Client.CmdGetParameter(id, 0, n) != E_OK || n < 0) n = 0;
  return n;
}

void TServiceLogic::StartValues(int& stirSeconds, int& stirSpeed, int& cleanSeconds) const {
  auto value = [this](int id, int index, int fallback) {
    // Stir values come from the catalogue's first indexed item; a missing, non-numeric or zero
    // value uses the default.
    const TQivParameter* p = index > 0 ? Item(id, index) : Find(id);
    int64_t v = 0;
    return p && TQivText::IsNumber(p->m_Value, &v) && v != 0 ? int(v) : fallback;
  };
  stirSeconds = value(PAR_CANISTER_STIR_TIME, 1, SERVICE_DEFAULT_STIR_TIME);
  stirSpeed = value(PAR_CANISTER_STIR_SPEED_PCT, 1, SERVICE_DEFAULT_STIR_SPEED);
  int32_t clean = 0;
  cleanSeconds = m_Client.CmdGetParameter(PAR_AUTOCLEAN_TIME, 1, clean) == E_OK && clean != 0
                     ? clean
                     : SERVICE_DEFAULT_CLEAN_TIME;
}

void TServiceLogic::WaitUntilStopped(int state, int seconds) {
  int32_t version = 0;
  m_Client.CmdGetParameter(PAR_PROGRAM_VERSION, 0, version);
  m_Loop.Sleep(1000);
  // Older firmware cannot report the autotask state. It waits a fixed seconds + 1 seconds after
  // the first second: for 10 seconds that is 1 + 11 s.
  if (version < SERVICE_AUTOTASK_STATE_FIRMWARE) {
    for (int i = 0; i <= seconds && !m_Stop; ++i) {
      m_Loop.Sleep(1000);
      ProcessMessages();
    }
    return;
  }
  while (!m_Stop) {
    int32_t current = 0, a = 0, b = 0, c = 0;
    // A controller that stops answering ends the wait as well.
    if (IsLink(m_Client.CmdGetAutotaskState(current, a, b, c)) || current != state) return;
    ProcessMessages();
    m_Loop.Sleep(SERVICE_STATE_POLL_MS);
  }
}

void TServiceLogic::Purge(int dispenses) {
  if (dispenses <= 0) return;
  int32_t maxSteps = 0;
  m_Client.CmdGetParameter(PAR_STROKE_MAX_STEPS, 0, maxSteps);
  // A tenth of the full stroke, rounded half to even. Example: 4005 steps gives 400.5, which
  // rounds to 400.
  const int steps = static_cast<int>(RoundHalfEven(maxSteps / 10.0));
  Settle(m_Client.CmdBeforeDispense());
  for (int i = 0; i < dispenses; ++i) {
    Settle(m_Client.CmdDispenseStroke(UV_PURGE, steps, SERVICE_PURGE_SPEED, SERVICE_PURGE_SPEED, 1, 1));
    ProcessMessages();
    if (m_Stop) break;
  }
  Settle(m_Client.CmdAfterDispense());
}

void TServiceLogic::AirRemoval(int item, int dispenses, const std::function<bool(const std::string&)>& confirm) {
  if (!PortOpen()) return;
  m_Stop = false;
  Prepare();
  int32_t position = 0, word = 0;
  m_Client.CmdGetInfo(MT_PUMP_TO_DISPENSE, position, word);
  auto one = [&](int pump) {
    MoveTo(MA_FREE, pump, MT_PUMP_TO_DISPENSE);
    Status(Format("Air removal pump: %d", {pump}));
    Purge(dispenses);
  };
  // A single pump is purged without asking.
  if (item >= 1) {
    one(item);
    return;
  }
  const int pumps = ReadCount(PAR_PUMP_COUNT);
  if (dispenses > 0) {
    // Example: 16 pumps × 2 dispenses gives 16 × 2 × 15 × 1.1 = 528, shown as 0.528 L.
    const double litres = RoundHalfEven(pumps * dispenses * 15 * 1.1) / 1000.0;
    const std::string question = Format(
        "You selected all pumps to be purged. All colorant will be dispensed in one can. The dispensed colorant "
        "cannot be used afterwards. Place a can - larger than %8.3f [L] - and press OK to continue.",
        {litres});
    // Without a confirm callback, or when the operator declines, no pump is moved.
    if (!confirm || !confirm(question)) return;
  }
  for (int pump = 1; pump <= pumps; ++pump) {
    one(pump);
    if (m_Stop) break;
  }
}

bool TServiceLogic::StartMaintenance() {
  if (!PortOpen()) return false;
  m_Stop = false;
  Prepare();
  int32_t position = 0, word = 0;
  m_Client.CmdGetInfo(MT_PUMP_TO_DISPENSE, position, word);
  return true;
}

void TServiceLogic::ForEachItem(int item, int countId, const std::function<void(int)>& Step) {
  const int first = item >= 1 ? item : 1;
  const int last = item >= 1 ? item : ReadCount(countId);
  for (int n = first; n <= last; ++n) {
    Step(n);
    ProcessMessages();
    if (m_Stop) break;
  }
}

void TServiceLogic::Stir(int item, int speed, int seconds) {
  if (!StartMaintenance()) return;
  ForEachItem(item, PAR_CANISTER_COUNT, [&](int canister) {
    // The canister is kept so that StopStirring can address it.
    m_Stirring = canister;
    MoveTo(MA_FREE, canister, MT_CANISTER_TO_STIR);
    Status(Format("Stir canister: %d", {canister}));
    m_Client.CmdTriggerStirring(canister, speed, seconds);
    WaitUntilStopped(AS_STIRRING, seconds);
  });
}

void TServiceLogic::Clean(int item, int seconds) {
  if (!StartMaintenance()) return;
  ForEachItem(item, PAR_PUMP_COUNT, [&](int pump) {
    MoveTo(MA_FREE, pump, MT_PUMP_TO_BRUSH);
    Status(Format("Clean pump: %d", {pump}));
    m_Client.CmdTriggerCleaning(seconds);
    WaitUntilStopped(AS_CLEANING, seconds);
  });
}

void TServiceLogic::EmptyCanister(int item, int strokes) {
  if (!StartMaintenance()) return;
  int32_t full = 0;
  m_Client.CmdGetParameter(PAR_STROKE_MAX_STEPS, 0, full);
  // Only an all-pumps run checks for stop between strokes; a single pump always runs all its
  // strokes.
  const bool all = item < 1;
  const int first = all ? 1 : item;
  const int last = all ? ReadCount(PAR_PUMP_COUNT) : item;
  for (int pump = first; pump <= last; ++pump) {
    MoveTo(MA_FREE, pump, MT_PUMP_TO_DISPENSE);
    Status(Format("Empty pump: %d", {pump}));
    Settle(m_Client.CmdBeforeDispense());
    for (int s = 0; s < strokes; ++s) {
      if (Settle(m_Client.CmdDispenseStroke(UV_PURGE, full, SERVICE_PURGE_SPEED, SERVICE_PURGE_SPEED, 1, 1)) != E_OK)
        Settle(m_Client.CmdAfterDispense());
      if (all) {
        ProcessMessages();
        if (m_Stop) break;
      }
    }
    Settle(m_Client.CmdAfterDispense());
    if (all && m_Stop) return;
  }
}

void TServiceLogic::CommonStop() {
  // Cancels any pending acknowledge and resets without waiting. It then disables autotasks again
  // so the service hold stays in place.
  m_Client.CmdAcknowledge(AT_CANCEL);
  m_Client.CmdReset(false, RT_INITIALIZE);
  m_Stop = true;
  m_Client.CmdGetStatus(true);
  int32_t count = 0;
  m_Client.CmdDisableAutotasks(AM_DISABLE_WAIT, count);
}

void TServiceLogic::StopStirring() {
  // Speed 0 and time 0 stop the canister last started by Stir.
  m_Client.CmdTriggerStirring(m_Stirring, 0, 0);
  WaitUntilStopped(AS_STIRRING, 0);
  m_Stirring = 0;
  CommonStop();
}

void TServiceLogic::StopCleaning() {
  m_Client.CmdTriggerCleaning(0);
  WaitUntilStopped(AS_CLEANING, 0);
  CommonStop();
}

void TServiceLogic::StopAirRemoval() { CommonStop(); }

void TServiceLogic::Stop() {
  // Same as CommonStop, but autotasks are not disabled again afterwards.
  m_Client.CmdAcknowledge(AT_CANCEL);
  m_Client.CmdReset(false, RT_INITIALIZE);
  m_Stop = true;
  m_Client.CmdGetStatus(true);
}

std::vector<std::pair<int, std::string>> TServiceLogic::ErrorList() {
  std::vector<std::pair<int, std::string>> rows;
  for (int code = 0; code < SERVICE_ERROR_LIST_COUNT; ++code) rows.emplace_back(code, TQivText::GetErrorById(code));
  return rows;
}

std::string TServiceLogic::ErrorInfo(int code) {
  std::string text = Format("%s (%d)", {TQivText::GetErrorById(code), code}) + "\n\r\n\r";
  if (m_Dispenser) text += m_Dispenser->getErrorDescription(code, 0);
  auto replaceFirst = [&text](std::string_view from, std::string_view to) {
    const size_t at = PosText(from, text);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  // Only the first occurrence of each pattern is replaced. The three-space form goes first, since
  // ".  " also matches inside ".   ". Example: "A.   B" becomes "A\n\r\n\rB".
  replaceFirst(".   ", "\n\r\n\r");
  replaceFirst(".  ", "\n\r");
  for (size_t at; (at = PosText("<brk>", text)) != std::string::npos;) text.replace(at, 5, "\n\r");
  return text;
}

// Reads the catalogue's value, not the controller; a missing, non-numeric or negative value gives
// 0.
int TServiceLogic::Count(int id) const {
  const TQivParameter* p = Find(id);
  int64_t n = 0;
  if (!p || !TQivText::IsNumber(p->m_Value, &n) || n < 0) return 0;
  return static_cast<int>(n);
}
