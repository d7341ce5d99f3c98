// The controller parameter catalogue: entries with range, choices and help, retrieval of
// all values, change tracking and the overview file.
#include "QivParameter.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "EventLoop.h"
#include "GeneralUtils.h"
#include "ORVANE_PROTOCOL.h"
#include "QivText.h"

namespace {

// One catalogue entry as Load copies it into a TQivParameter. A min and max of both 0 means
// MinMaxViolation skips the range check.
struct TCatalogueRow {
  int id;
  bool indexed;
  TUserLevel level;
  uint32_t min, max;
  const char* choices;  // nullptr: typed in
  // True when the stored value is the position of the chosen item rather than its text; see
  // ValueOfChoice.
  bool byItemIndex;
  const char* hint;
  const char* description;
};

// Short aliases so the catalogue rows below stay on one line each.
constexpr TUserLevel L2 = ulOperator, L3 = ulExternalService, L4 = ulOrvaneService, L5 = ulDeveloper;

// clang-format off
const TCatalogueRow CATALOGUE[] = {
  {41, false, L4, 0, 0, nullptr, false, "Serial number of the controller board",
   "The serial number of the dispenser controller board. The device library uses it to find the board among the serial ports."},
  {42, false, L5, 0, 0, nullptr, false, "Program type of the controller",
   "Kind of program running on the board: 68 dispenser controller board, 83 scale board, 85 user interface board, 73 I/O board."},
  {43, false, L5, 0, 0, nullptr, false, "Program version of the controller",
   "Version of the program running on the board."},
  {44, false, L5, 0, 0, nullptr, false, "Default parameters in use. Press F1",
   "1 when the controller runs on its default parameter set, for example after its memory was cleared. The machine should then be configured and its parameters uploaded from a backup."},
  {45, false, L5, 0, 0, nullptr, false, "Number of table turns",
   "Usage counter: the number of turns the table has made."},
  {46, true, L5, 0, 0, nullptr, false, "Number of strokes per pump",
   "Usage counter: the number of dispense strokes each pump has made."},
  {47, true, L5, 0, 0, nullptr, false, "Number of valve openings per pump",
   "Usage counter: how often the valve of each pump was opened."},
  {48, false, L5, 0, 0, nullptr, false, "Number of table overshoots",
   "Usage counter: how often the table passed its target position."},
  {49, false, L5, 0, 0, nullptr, false, "Number of slow table breaks",
   "Usage counter: how often the table had to brake slowly."},
  {50, false, L5, 0, 0, nullptr, false, "Number of sensors",
   "The number of sensor inputs of the controller."},
  {51, true, L4, 0, 0, nullptr, false, "Invert sensor input. Press F1",
   "1 inverts the reading of a sensor input, for sensors that report active low. One value per sensor input."},
  {52, false, L4, 0, 255, nullptr, false, "Number of table positions",
   "The number of index positions on the table."},
  {53, false, L5, 0, 0, nullptr, false, "Table positions found",
   "The number of table positions the controller found during its last table initialisation."},
  {54, false, L2, 0, 900, nullptr, false, "Delay before automatic cleaning (s)",
   "Idle time in seconds after which the nozzle is cleaned automatically. 0 switches automatic cleaning off."},
  {55, false, L2, 0, 300, nullptr, false, "Duration of automatic cleaning (s)",
   "How long in seconds the cleaning brush runs for an automatic cleaning."},
  {56, false, L3, 0, 255, nullptr, false, "Table offset of the cleaning brush",
   "Table positions between the dispense position and the cleaning brush."},
  {57, false, L3, 0, 60000, nullptr, false, "Brush turn time to the left (ms)",
   "Time in milliseconds the cleaning brush turns to the left during one cleaning."},
  {58, false, L3, 0, 60000, nullptr, false, "Brush turn time to the right (ms)",
   "Time in milliseconds the cleaning brush turns to the right during one cleaning."},
  {59, false, L3, 0, 100, nullptr, false, "Number of pumps",
   "The number of pumps of the machine. The per-pump parameters show this many items."},
  {60, false, L3, 0, 11000, nullptr, false, "Maximum steps of a pump",
   "Largest number of motor steps of one pump movement."},
  {61, false, L3, 2500, 4000, nullptr, false, "Stepper motor speed",
   "Speed of the pump stepper motors."},
  {62, false, L3, 0, 1000, nullptr, false, "Motor control top",
   "Top setting of the pump motor control."},
  {63, false, L3, 0, 1000, nullptr, false, "Motor control bottom",
   "Bottom setting of the pump motor control."},
  {64, false, L3, 0, 100, nullptr, false, "Step tolerance",
   "Number of motor steps a pump may deviate before a step error is reported."},
  {65, false, L2, 0, 3600, nullptr, false, "Delay before automatic recirculation (s)",
   "Idle time in seconds after which the pumps recirculate colorant automatically."},
  {66, false, L3, 0, 300, nullptr, false, "Stepper motor cool time (s)",
   "Time in seconds a stepper motor rests between long movements."},
  {67, true, L2, 0, 1000, nullptr, false, "Recirculation interval (min). Press F1",
   "Minutes between two automatic recirculations of a pump. One value per pump."},
  {68, true, L2, 0, 900, nullptr, false, "Recirculation amount (%)",
   "Amount recirculated per automatic recirculation, as a percentage of a stroke. One value per pump."},
  {69, true, L2, 2000, 4000, nullptr, false, "Recirculation suck speed",
   "Speed of the suck stroke while recirculating. One value per pump."},
  {70, true, L2, 2000, 4000, nullptr, false, "Recirculation press speed",
   "Speed of the press stroke while recirculating. One value per pump."},
  {71, true, L3, 0, 255, nullptr, false, "Table position of the pump",
   "The table position at which each pump stands at the nozzle. One value per pump."},
  {72, true, L3, 0, 100, nullptr, false, "Pump flow correction",
   "Correction of the flow of each pump. One value per pump."},
  {73, false, L3, 50, 170, nullptr, false, "Table high speed (%)",
   "Speed of the table for long moves, as a percentage."},
  {74, false, L3, 35, 70, nullptr, false, "Table braking speed (%)",
   "Speed of the table while braking, as a percentage."},
  {75, false, L3, 45, 100, nullptr, false, "Table low speed (%)",
   "Speed of the table for short moves, as a percentage."},
  {76, false, L3, 35, 70, nullptr, false, "Table minimum speed (%)",
   "Lowest speed of the table before it stops, as a percentage."},
  {77, false, L3, 1000, 10000, nullptr, false, "Table start time (ms)",
   "Time in milliseconds the table takes to reach its speed."},
  {78, false, L3, 500, 10000, nullptr, false, "Table slow-down time (ms)",
   "Time in milliseconds the table takes to slow down before its target."},
  {79, false, L3, 0, 100, nullptr, false, "Table inrush time (ms)",
   "Time in milliseconds the table motor may draw its starting current."},
  {80, false, L3, 0, 100, nullptr, false, "Number of canisters",
   "The number of canisters of the machine. The per-canister parameters show this many items."},
  {81, false, L2, 0, 255, nullptr, false, "Filling offset, inner ring",
   "Table positions between the dispense position and the filling position for canisters of the inner ring."},
  {120, false, L2, 0, 255, nullptr, false, "Filling offset, outer ring",
   "Table positions between the dispense position and the filling position for canisters of the outer ring."},
  {121, false, L2, 0, 255, nullptr, false, "Filling offset, middle ring",
   "Table positions between the dispense position and the filling position for canisters of the middle ring."},
  {82, false, L3, 0, 255, nullptr, false, "Stirring offset, inner ring",
   "Table positions between the dispense position and the stirring position for canisters of the inner ring."},
  {83, false, L3, 0, 255, nullptr, false, "Stirring offset, outer ring",
   "Table positions between the dispense position and the stirring position for canisters of the outer ring."},
  {119, false, L3, 0, 255, nullptr, false, "Stirring offset, middle ring",
   "Table positions between the dispense position and the stirring position for canisters of the middle ring."},
  {84, false, L2, 0, 900, nullptr, false, "Delay before automatic stirring (s)",
   "Idle time in seconds after which the canisters are stirred automatically."},
  {85, false, L3, 0, 300, nullptr, false, "Stirring motor cool time (s)",
   "Time in seconds a stirring motor rests between two stirrings."},
  {86, true, L3, 0, 255, nullptr, false, "Table position of the canister",
   "The table position of each canister. One value per canister."},
  {87, true, L3, 0, 2, nullptr, false, "Ring of the canister. Press F1",
   "The ring in which each canister stands: 0 inner, 1 outer, 2 middle. One value per canister."},
  {88, true, L2, 1, 1440, nullptr, false, "Stirring interval (min)",
   "Minutes between two automatic stirrings of a canister. One value per canister."},
  {89, true, L2, 0, 300, nullptr, false, "Stirring time (s)",
   "How long in seconds a canister is stirred. One value per canister."},
  {90, true, L2, 60, 100, nullptr, false, "Stirring speed (%)",
   "Speed of the stirrer of a canister, as a percentage. One value per canister."},
  {91, false, L2, 0, 255, "\"No scale attached\",\"Mettler\",\"Sartorius\",\"Kern\",\"Denver\"", true,
   "Type of the scale under the can", "The scale connected to the controller, or none."},
  {92, false, L2, 1200, 19200, "\"1200\",\"2400\",\"4800\",\"9600\",\"19200\"", false,
   "Baud rate of the scale", "Speed of the serial line between the controller and the scale."},
  {93, false, L2, 6, 8, "\"6\",\"7\",\"8\"", false, "Data bits of the scale line",
   "Number of data bits on the serial line to the scale."},
  {94, false, L2, 0, 2, nullptr, false, "Stop bits of the scale line",
   "Number of stop bits on the serial line to the scale."},
  {95, false, L2, 0, 2, "\"None\",\"Odd\",\"Even\"", true, "Parity of the scale line",
   "Parity on the serial line to the scale."},
  {96, false, L3, 1, 1000000, nullptr, false, "Weight factor of the scale (mg)",
   "Milligrams per unit of the scale reading."},
  {97, false, L2, 0, 3, nullptr, false, "Maximum weight of the scale",
   "Largest weight the scale may carry."},
  {98, false, L2, 1, 1000000, nullptr, false, "Decimals of the scale",
   "Number of decimals in the scale's reading."},
  {99, false, L5, 0, 0, nullptr, false, "Table type", "Kind of table of the machine, set at the factory."},
  {100, false, L3, 1, 3, nullptr, false, "Scale readings per weighing",
   "How many readings of the scale make up one weighing."},
  {101, false, L4, 1, 1000, nullptr, false, "Step ramp-up period",
   "Period over which a stepper motor accelerates."},
  {102, false, L4, 1, 1000, nullptr, false, "Step ramp-down period",
   "Period over which a stepper motor slows down."},
  {103, false, L3, 60, 260, nullptr, false, "Gripper free movement",
   "Free movement of the pump gripper."},
  {104, false, L3, 0, 100, nullptr, false, "Valve inrush time (ms)",
   "Time in milliseconds the valve motor may draw its starting current."},
  {105, false, L4, 60, 240, nullptr, false, "Automatic tasks re-enable time (min). Press F1",
   "When the automatic tasks stay disabled this many minutes, for example because the host program stopped, the controller enables them again."},
  {106, false, L4, 60, 90, nullptr, false, "Stepper running current (%)",
   "Current of a stepper motor while it runs, as a percentage."},
  {107, false, L4, 10, 25, nullptr, false, "Stepper holding current (%)",
   "Current of a stepper motor while it holds its position, as a percentage."},
  {108, false, L4, 150, 400, nullptr, false, "Overcurrent dead time (ms)",
   "Time in milliseconds an overcurrent is tolerated before the motor is stopped."},
  {109, false, L4, 1500, 2500, nullptr, false, "Stepper toggle frequency",
   "Switching frequency of the stepper motor drivers."},
  {111, false, L4, 0, 0, nullptr, false, "", ""},
  {112, false, L4, 0, 0, nullptr, false, "", ""},
  {113, false, L4, 100, 500, nullptr, false, "Bottom steps",
   "Motor steps between the bottom of a stroke and the pump's home position."},
  {117, false, L4, 0, 0, nullptr, false, "Maximum steps of a stroke",
   "Largest number of motor steps of one dispense stroke."},
  {118, false, L3, 0, 300, nullptr, false, "Cleaning motor cool time (s)",
   "Time in seconds the cleaning motor rests between two cleanings."},
  {122, false, L2, 1, 1440, nullptr, false, "Delay before automatic washing (min)",
   "Idle time in minutes after which the nozzle is washed automatically."},
  {123, false, L2, 0, 300, nullptr, false, "Duration of automatic washing (s)",
   "How long in seconds one automatic washing lasts."},
  {124, false, L2, 0, 10000, nullptr, false, "Automatic washing interval (min)",
   "Minutes between two automatic washings."},
  {125, false, L4, 0, 2, "\"Free\",\"Left\",\"Right\"", true, "Free table direction. Press F1",
   "The direction in which the table may turn: free (the shortest way), only to the left or only to the right."},
  {126, false, L2, 0, 0, nullptr, false, "Immediate cleaning time (s)",
   "How long in seconds the brush runs for a cleaning started by hand."},
  {127, false, L2, 0, 100, nullptr, false, "Stirring motor inrush time (ms)",
   "Time in milliseconds a stirring motor may draw its starting current."},
  {128, false, L3, 0, 0, nullptr, false, "Stepper home inrush",
   "Starting current allowance of a stepper motor when it moves home."},
};
// clang-format on

// Counting parameters and the indexed entries whose items they count, in retrieval order.
struct TCounted {
  // Id of the parameter whose value gives the number of items to create.
  int counter;
  // Ids of indexed catalogue entries. Each one gets that many items, created in this order during
  // retrieval.
  std::vector<int> entries;
};
// With a pump count of 3, each of the eight pump entries gets items 1..3, so proc is called 24
// times for this row.
const TCounted COUNTED[] = {
    {PAR_PUMP_COUNT, {71, 67, 68, 69, 70, 72, 46, 47}},
    {PAR_CANISTER_COUNT, {86, 87, 88, 89, 90}},
    {PAR_SENSOR_COUNT, {51}},
};

// Gives the enumerator's own name for the overview file. The final return covers values outside
// the enumeration.
const char* LevelName(TUserLevel level) {
  switch (level) {
    case ulUnknown: return "ulUnknown";
    case ulApprentice: return "ulApprentice";
    case ulOperator: return "ulOperator";
    case ulExternalService: return "ulExternalService";
    case ulOrvaneService: return "ulOrvaneService";
    case ulDeveloper: return "ulDeveloper";
  }
  return "ulUnknown";
}

// False when the text is not a number, which callers treat as "no value" rather than as an error.
bool ParseInt64(const std::string& text, int64_t& value) { return TQivText::IsNumber(text, &value); }

std::unique_ptr<TQivParameters> g_QivParameters;

}  // namespace

// ---- TQivParameter -------------------------------------------------------------------------

TQivParameter::TQivParameter(int id, bool isIndex, TUserLevel readLevel)
    : m_Id(id), m_IsIndex(isIndex), m_ReadLevel(readLevel), m_Parameters(std::make_unique<TQivParameters>()) {}

TQivParameter::~TQivParameter() = default;

std::string TQivParameter::Name() const { return TQivText::GetParameterById(m_Id); }

void TQivParameter::Edit(const std::string& value) {
  // Only the first edit records the previous value, so repeated edits still restore the value from
  // before the first edit. A non-empty m_OldValue is what marks the entry as changed.
  if (m_OldValue.empty()) m_OldValue = m_Value;
  m_Value = value;
}

// An indexed entry counts as changed when any of its items does, even if its own value was never
// edited.
bool TQivParameter::getIsChanged() const {
  if (!m_OldValue.empty()) return true;
  for (int i = 0; i < m_Parameters->getCount(); ++i)
    if (m_Parameters->getItem(i)->getIsChanged()) return true;
  return false;
}

// Returns true when the value is out of range or too wide for m_Size. A value that does not parse
// returns false, so it is never reported here. A negative number wraps when cast, so -1 becomes
// 4294967295 and fails any non-zero maximum. For example, with size 1 and no range, 300 is a
// violation.
bool TQivParameter::MinMaxViolation(std::string* error) const {
  int64_t parsed = 0;
  if (!ParseInt64(m_Value, parsed)) return false;
  const uint32_t value = uint32_t(uint64_t(parsed));
  if (!(m_MinValue == 0 && m_MaxValue == 0) && (value < m_MinValue || value > m_MaxValue)) return true;
  switch (m_Size) {
    case 1: return value > 255;
    case 2: return value > 65535;
    case 4: return false;
    // Any size other than 1, 2 or 4 counts as a violation, and the reason is written to error when
    // one is given.
    default:
      if (error) *error = "Undefined size " + std::to_string(m_Size);
      return true;
  }
}

// Splits the quoted, comma-separated choice string. Commas inside quotes stay in the item and the
// quotes themselves are dropped. For example "\"None\",\"Odd\",\"Even\"" yields None, Odd and
// Even. An empty string yields no items.
std::vector<std::string> TQivParameter::Choices() const {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false, any = false;
  for (char c : m_EnumString) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ',' && !quoted) {
      items.push_back(item);
      item.clear();
      any = false;
    } else {
      item.push_back(c);
    }
  }
  // The flag keeps a final item that was written as "" even though its text is empty.
  if (any || !item.empty()) items.push_back(item);
  return items;
}

// Turns a list position into the value to store. For the scale type, position 2 gives "2". For the
// baud rate, position 3 gives "9600". A position out of range leaves the current value unchanged.
std::string TQivParameter::ValueOfChoice(int item) const {
  std::vector<std::string> items = Choices();
  if (item < 0 || item >= int(items.size())) return m_Value;
  return m_byItemIndex ? std::to_string(item) : items[size_t(item)];
}

// Reverse of ValueOfChoice. It returns -1 when the current value matches no item, for example for
// a typed-in parameter with no choices.
int TQivParameter::ChoiceOfValue() const {
  std::vector<std::string> items = Choices();
  for (int i = 0; i < int(items.size()); ++i)
    if (ValueOfChoice(i) == m_Value) return i;
  return -1;
}

// ---- TQivParameters ------------------------------------------------------------------------

TQivParameters::TQivParameters() = default;
TQivParameters::~TQivParameters() = default;

// Adds a bare entry with no range, choices or texts; Load fills those in afterwards.
TQivParameter& TQivParameters::AddInit(int nId, bool bIndex, TUserLevel iUserLevel) {
  return Add(std::make_unique<TQivParameter>(nId, bIndex, iUserLevel));
}

// The returned reference stays valid while the list holds the entry, because entries are stored
// behind unique_ptr.
TQivParameter& TQivParameters::Add(std::unique_ptr<TQivParameter> entry) {
  m_List.push_back(std::move(entry));
  return *m_List.back();
}

TQivParameter* TQivParameters::getItem(int index) const {
  return index >= 0 && index < getCount() ? m_List[size_t(index)].get() : nullptr;
}

// Linear search that returns the first entry with this id, or nullptr when none is found.
TQivParameter* TQivParameters::FindById(int id) const {
  for (const auto& entry : m_List)
    if (entry->m_Id == id) return entry.get();
  return nullptr;
}

// Replaces the whole list with the catalogue in table order, not id order. This discards any
// values and edits. The overview file is written only when a folder is given.
void TQivParameters::Load(const std::string& overviewFolder) {
  m_List.clear();
  for (const TCatalogueRow& row : CATALOGUE) {
    TQivParameter& entry = AddInit(row.id, row.indexed, row.level);
    entry.m_MinValue = row.min;
    entry.m_MaxValue = row.max;
    entry.m_EnumString = row.choices ? row.choices : "";
    entry.m_byItemIndex = row.byItemIndex;
    entry.m_Hint = row.hint;
    entry.m_Description = row.description;
  }
  if (!overviewFolder.empty())
    WriteOverview((std::filesystem::path(overviewFolder) / QIV_PARAMETER_OVERVIEW_FILE).string());
}

// Visits only non-indexed entries, which includes the counting parameters; per-item entries are
// handled by RetrieveFromDCB.
void TQivParameters::forEach(const TEntryProc& proc, void* context) {
  for (const auto& entry : m_List)
    if (!entry->m_IsIndex) proc(context, *entry);
}

// Runs in two passes. Whatever proc stores in the counters' values during the first pass decides
// how many items each indexed entry gets in the second.
void TQivParameters::RetrieveFromDCB(const TEntryProc& proc, void* context, const TEventLoop& loop) {
  forEach(proc, context);
  for (const TCounted& counted : COUNTED) {
    int64_t count = 0;
    const TQivParameter* counter = FindById(counted.counter);
    // A missing, non-numeric or negative count gives zero items, so the entry's earlier items are
    // cleared and none are added.
    if (!counter || !ParseInt64(counter->m_Value, count) || count < 0) count = 0;
    for (int id : counted.entries) {
      TQivParameter* entry = FindById(id);
      // Ids in COUNTED that are absent from the catalogue, or not marked indexed, are skipped
      // silently.
      if (!entry || !entry->m_IsIndex) continue;
      entry->m_Parameters->Clear();
      // Items are numbered from 1, and each one copies the parent's range, size, choices and texts
      // so it can be validated on its own.
      for (int index = 1; index <= count; ++index) {
        auto item = std::make_unique<TQivParameter>(entry->m_Id, false, entry->m_ReadLevel);
        item->m_Index = index;
        item->m_MinValue = entry->m_MinValue;
        item->m_MaxValue = entry->m_MaxValue;
        item->m_Size = entry->m_Size;
        item->m_EnumString = entry->m_EnumString;
        item->m_byItemIndex = entry->m_byItemIndex;
        item->m_Hint = entry->m_Hint;
        item->m_Description = entry->m_Description;
        proc(context, entry->m_Parameters->Add(std::move(item)));
      }
    }
  }
  // The flag and the loop's time are set even when a count was zero.
  m_RetrievedAllParams = true;
  m_RetrievedParamsDate = loop.Now();
}

// Returns E_FAILED when no read callback is set. Otherwise it passes on the callback's result. The
// value is stored as decimal text only on E_OK, so on any other result the old value stays.
uint16_t TQivParameters::ReadFromDCB(TQivParameter& entry) {
  if (!m_GetParameterProc) return E_FAILED;
  int32_t value = 0;
  const uint16_t result = m_GetParameterProc(entry.m_Id, entry.m_Index, value);
  if (result == E_OK) entry.m_Value = std::to_string(value);
  return result;
}

// Checks top-level entries only; each of those also checks its own items.
bool TQivParameters::getIsChanged() const {
  for (const auto& entry : m_List)
    if (entry->getIsChanged()) return true;
  return false;
}

// Restores each edited top-level entry to its value from before the first edit and clears the
// marker, so getIsChanged becomes false for it.
void TQivParameters::DischargeChanges() {
  for (const auto& entry : m_List) {
    if (entry->m_OldValue.empty()) continue;
    entry->m_Value = entry->m_OldValue;
    entry->m_OldValue.clear();
  }
}

bool TQivParameters::WriteOverview(const std::string& fileName) const {
  std::string text = "Parameters overzicht\r\n\r\nId\tName\tMin\tMax\tSize\tReadLevel\r\n\r\n";
  char line[512];
  for (const auto& e : m_List) {
    // Each row is limited to the 512-byte buffer, and snprintf truncates anything longer. Min and
    // max are printed as signed int.
    std::snprintf(line, sizeof line, "%d\t%s\t%d\t%d\t%d\t%s\r\n", e->m_Id, e->Name().c_str(), int(e->m_MinValue),
                  int(e->m_MaxValue), e->m_Size, LevelName(e->m_ReadLevel));
    text += line;
    // Entries with empty texts, such as ids 111 and 112, get a placeholder line instead of an
    // empty field.
    text += e->m_Hint.empty() ? "No Hint" : "Hint:\t" + e->m_Hint;
    text += "\r\n";
    text += e->m_Description.empty() ? "No Description" : "Description:\t" + e->m_Description;
    text += "\r\n";
    text += e->m_EnumString.empty() ? "No EnumString" : "EnumString:\t" + e->m_EnumString;
    text += "\r\n\r\n";
  }
  // Replaces an earlier overview in one step.
  return ReplaceFileText(fileName, text);
}

// On first use it builds and loads the catalogue, writing the overview next to the executable. If
// the executable path is empty, the overview is skipped.
TQivParameters& gQivParameters() {
  if (!g_QivParameters) {
    g_QivParameters = std::make_unique<TQivParameters>();
    const std::string program = GetExecutablePath();
    g_QivParameters->Load(program.empty() ? std::string() : std::filesystem::path(program).parent_path().string());
  }
  return *g_QivParameters;
}

// The next gQivParameters call builds a new list and reloads the catalogue, so values read earlier
// are gone.
void DestroyQivParametersInstance() { g_QivParameters.reset(); }
