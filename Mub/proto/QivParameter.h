// The catalogue of controller parameters that the service window shows, checks and edits:
// identifier, per-item indexing, the level allowed to change it, range, choices and help.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrvaneTypes.h"

class TEventLoop;
class TQivParameters;

// Reads or writes one controller value; the result is 0 or a controller or link error code.
using TGetParameterProc = std::function<uint16_t(int id, int index, int32_t& value)>;
using TSetParameterProc = std::function<uint16_t(int id, int index, int32_t value)>;

// Size in bytes of every catalogue value.
constexpr int QIV_PARAMETER_SIZE = 4;
// The overview file written next to the host program after the catalogue is built.
constexpr const char* QIV_PARAMETER_OVERVIEW_FILE = "Params.txt";

class TQivParameter {
 public:
  TQivParameter(int id, bool isIndex, TUserLevel readLevel);
  ~TQivParameter();

  bool m_isString = false;
  int m_Id = 0;
  int m_Index = 0;  // 0: plain parameter; 1..n: item of an indexed parameter
  bool m_IsIndex = false;
  std::string m_Value;
  std::string m_OldValue;  // the value before the first unsaved edit; empty: no edit
  std::string m_Hint;
  std::string m_Description;
  TUserLevel m_ReadLevel = ulDeveloper;
  uint32_t m_MinValue = 0;  // both 0: no range check
  uint32_t m_MaxValue = 0;
  int m_Size = QIV_PARAMETER_SIZE;
  std::string m_EnumString;    // choices: "\"a\",\"b\""; empty when typed in
  bool m_byItemIndex = false;  // with choices: the value is the item's position, else its text
  std::unique_ptr<TQivParameters> m_Parameters;  // items of an indexed parameter

  bool IsIndex() const { return m_IsIndex; }
  TUserLevel ReadLevel() const { return m_ReadLevel; }
  const std::string& EnumString() const { return m_EnumString; }
  bool byItemIndex() const { return m_byItemIndex; }
  TQivParameters& IndexedItems() { return *m_Parameters; }
  const TQivParameters& IndexedItems() const { return *m_Parameters; }
  // The protocol name of the identifier (its number when it has none).
  std::string Name() const;

  // Changes the value, remembering the value before the first unsaved edit.
  void Edit(const std::string& value);
  // The edit is written or declined: the current value stays, no edit is pending.
  void EndEdit() { m_OldValue.clear(); }
  bool getIsChanged() const;
  // The value breaks the range or the size. A text that is no number is no violation. A size
  // other than 1, 2 or 4 counts as a violation, with "Undefined size %d" in error.
  bool MinMaxViolation(std::string* error = nullptr) const;
  bool isWritable(int userLevel) const { return m_ReadLevel < userLevel; }

  // Choices: the item texts, the value that an item stands for, the item of the value (-1).
  std::vector<std::string> Choices() const;
  std::string ValueOfChoice(int item) const;
  int ChoiceOfValue() const;
};

class TQivParameters {
 public:
  using TEntryProc = std::function<void(void* context, TQivParameter& entry)>;

  TQivParameters();
  ~TQivParameters();

  // Builds the catalogue and writes the overview file into overviewFolder (none when empty).
  void Load(const std::string& overviewFolder);
  TQivParameter& AddInit(int nId, bool bIndex, TUserLevel iUserLevel);
  TQivParameter& Add(std::unique_ptr<TQivParameter> entry);
  TQivParameter* getItem(int index) const;
  int getCount() const { return int(m_List.size()); }
  TQivParameter* FindById(int id) const;
  void Clear() { m_List.clear(); }

  // Calls proc for every entry that is not indexed.
  void forEach(const TEntryProc& proc, void* context);
  // Reads every value through proc: plain entries first, then the items of the indexed ones,
  // as many as their counting parameter says (rebuilt on every retrieval).
  void RetrieveFromDCB(const TEntryProc& proc, void* context, const TEventLoop& loop);
  void RefreshParameters() { m_RetrievedAllParams = false; }
  // Reads one value through m_GetParameterProc; the value is taken on success.
  uint16_t ReadFromDCB(TQivParameter& entry);
  bool getIsChanged() const;
  void DischargeChanges();
  void ApplyChanges(const TEntryProc& proc, void* context) { forEach(proc, context); }
  bool WriteOverview(const std::string& fileName) const;

  bool m_RetrievedAllParams = false;
  double m_RetrievedParamsDate = 0;
  TGetParameterProc m_GetParameterProc;
  TSetParameterProc m_SetParameterProc;

 private:
  std::vector<std::unique_ptr<TQivParameter>> m_List;
};

// The process-wide catalogue, built on first use (overview next to the host program).
TQivParameters& gQivParameters();
void DestroyQivParametersInstance();
