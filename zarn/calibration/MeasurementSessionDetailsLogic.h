// What the session details window shows and does, without widgets: the session's settings as
// texts, the grid of points and dispenses with its editing rules, and Start, Stir and Air Remove.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "uExportSessionToCSV.h"

class TZarnLogic;
class TMeasurementSession;
class TUnit;
class TCanister;

class TSessionDetailsLogic {
 public:
  static constexpr int FIXED_COLUMN_WIDTH = 90;
  // The grid's width less this is shared by the dispense columns.
  static constexpr int DISPENSE_AREA_MARGIN = 320;
  static constexpr int STIR_TIME_S = 15;
  static constexpr int STIR_PERCENT = 50;
  static constexpr const char* NOT_MEASURED_TEXT = "--";

  TSessionDetailsLogic(TZarnLogic* Logic, TMeasurementSession* Session);

  TMeasurementSession& Session() const { return *FSession; }
  TZarnLogic* Logic() const { return FLogic; }

  // ---- captions and fields
  std::string Caption() const;
  std::string CanSizeLabel() const;
  std::string PumpText() const;
  std::string CreatedText() const;
  std::string DensityText() const;
  std::string CanSizeText() const;
  std::string NoteHint() const;
  // Density, speeds, delays and can size are editable only for a new session; the can size is
  // hidden for an opened one.
  bool FieldsEditable() const;
  bool CanSizeVisible() const;
  // Every change of a field's text goes into the session at once; an unreadable text keeps the
  // old value.
  void SetDensityText(const std::string& s);
  void SetSpeedUpText(const std::string& s);
  void SetSpeedDownText(const std::string& s);
  void SetDelayTopText(const std::string& s);
  void SetDelayBottomText(const std::string& s);
  void SetCanSizeText(const std::string& s);
  void SetNote(const std::string& s);

  // ---- the grid (row 0 and the fixed columns are headers)
  bool VolumeMode() const;
  int FixedColumns() const { return VolumeMode() ? 4 : 3; }
  int ColumnCount() const;
  int RowCount() const;
  std::vector<std::string> Headers() const;
  int DispenseColumnWidth(int GridWidth) const;
  std::string Cell(int Row, int Col) const;
  bool CellSelectable(int Row, int Col) const;
  // Stores an edited dispense cell ("--": not measured; "." or "," as separator, in the small
  // volume unit). True when the stored value changed. An unreadable text stores "not measured".
  bool SetCellText(int Row, int Col, const std::string& sText);
  // Where Enter moves while editing: the next dispense cell of the row, after the row's last
  // one the first dispense cell of the next row with dispenses, after the last row back to the
  // first. {0, 0} when no point has dispenses.
  std::pair<int, int> NextDispenseCell(int Row, int Col) const;

  // ---- actions
  // The run with the tare setting, then the reports (also after an error or an abort).
  void Start(bool bTareBeforeDispense, std::function<void()> OnUpdate, const TSessionPictureWriter& Picture = {});
  void Stir();
  void AirRemove();

 private:
  const TUnit* Small() const;
  const TUnit* Large() const;
  TCanister* SessionCanister() const;

  TZarnLogic* FLogic;
  TMeasurementSession* FSession;
};
