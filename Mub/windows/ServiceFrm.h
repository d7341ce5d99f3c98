// The device service window: the technicians' window of the device library with the
// controller's parameter pages, maintenance and diagnostics. Its logic is TServiceLogic.
#pragma once

#include <QDialog>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "ServiceLogic.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QWidget;
class QSpinBox;
class QCheckBox;
class QGroupBox;
class TDispenser;
class TEventLoop;

class TFrmService : public QDialog {
  Q_OBJECT
 public:
  TFrmService(TDispenser& dispenser, TEventLoop& loop, QWidget* parent = nullptr);
  ~TFrmService() override;

  void SetUserLevel(int level);
  // The opening steps: lists, catalogue, captions, parameters (progress in the progress window).
  void Initialise();
  // First activation: features, autotasks held, progress window closed.
  void FirstActivation();
  void ReInitForm();
  void RefreshParamScreen();
  void SetStatus(int panel, const QString& text);
  QString StatusText(int panel) const;
  // "&Apply" and "&Close" as the buttons run them.
  void ApplyClicked();
  void CloseClicked();
  // Shows the main page (0..3) and sub-page (0..7) of the parameter pages.
  void ShowPage(int page, int subPage = -1);
  TServiceLogic& Logic() { return *m_Logic; }
  QWidget* BoundControl(int id) const;
  QTableWidget* Grid(int which) const { return m_Grids[which]; }
  QPushButton* ApplyButton() const { return m_Apply; }
  QLabel* SensorState(int k) const { return m_SensorState[k]; }
  QLabel* HelpLabel() const { return m_HelpLabel; }
  QTabWidget* SubPages() const { return m_SubPages; }
  void RedrawSensorState();

  // Answers of the questions of Apply and Close, taken one by one instead of asking (tests).
  static void SetNextAnswers(std::deque<int> answers);

 protected:
  void reject() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* BuildGeneralPage();
  QWidget* BuildParameterPages();
  QWidget* BuildMaintenancePage();
  QWidget* BuildDiagnosticsPage();
  QWidget* BuildBoundGroup(const char* page, const char* group, QWidget* parent);
  QWidget* BuildSensorsPage();
  QWidget* BuildFeaturesPage();
  QTableWidget* BuildGrid(const char* header);
  void FillGrid(int which);
  void FillGrids();
  void FillLists();
  void FillPositionList();
  void ShowBound(QWidget* control, const TQivParameter& p);
  void ParameterChanged(QWidget* control);
  void GridChanged(QTableWidgetItem* item);
  void DcbPageShown();
  void SubPageShown(int index);
  void RefreshSensorInvert();
  void FeaturesShown();
  void ChangeLevel();
  void ShowHelp();
  void RunAction(QPushButton* button, const std::function<void()>& action);
  // A Start and Stop pair in a group's form: Start runs action, Stop runs stop in between.
  void StartStopPair(QWidget* group, const std::function<void()>& action, const std::function<void()>& stop);
  void FillList(QComboBox* list, int count, const char* all, const char* none);
  int Ask(const QString& text, int buttons);
  void Group(TServiceGroup group, QWidget* widget) { m_Groups[group].push_back(widget); }

  TDispenser& m_Dispenser;
  TEventLoop& m_Loop;
  std::unique_ptr<TServiceLogic> m_Logic;
  QTabWidget* m_Pages = nullptr;
  QTabWidget* m_SubPages = nullptr;
  QLabel* m_HelpLabel = nullptr;
  QLabel* m_Status[2] = {};
  QPushButton* m_Apply = nullptr;
  QPushButton* m_Close = nullptr;
  QTimer* m_SensorTimer = nullptr;
  QTimer* m_AutotaskTimer = nullptr;
  std::map<int, QWidget*> m_Bound;
  std::map<QString, QLineEdit*> m_Versions;
  QTableWidget* m_Grids[3] = {};
  QLabel* m_SensorName[11] = {};
  QComboBox* m_SensorInvert[11] = {};
  QLabel* m_SensorState[11] = {};
  QLineEdit* m_TablePosition = nullptr;
  std::vector<QCheckBox*> m_FeatureBoxes;
  QComboBox* m_PosType = nullptr;
  QComboBox* m_Position = nullptr;
  QComboBox* m_Direction = nullptr;
  QComboBox* m_DispensePump = nullptr;
  QSpinBox* m_Amount = nullptr;
  QSpinBox* m_Speed = nullptr;
  QCheckBox* m_RecircOnly = nullptr;
  QCheckBox* m_Repeat = nullptr;
  QPushButton* m_DispenseStop = nullptr;
  QComboBox* m_AirPump = nullptr;
  QComboBox* m_StirCanister = nullptr;
  QComboBox* m_CleanPump = nullptr;
  QComboBox* m_EmptyCanister = nullptr;
  QSpinBox* m_AirDispenses = nullptr;
  QSpinBox* m_StirTime = nullptr;
  QSpinBox* m_StirSpeed = nullptr;
  QSpinBox* m_CleanTime = nullptr;
  QSpinBox* m_EmptyStrokes = nullptr;
  std::vector<QPushButton*> m_StopButtons;
  QTableWidget* m_ErrorGrid = nullptr;
  QCheckBox* m_ShowPcs = nullptr;
  std::map<TServiceGroup, std::vector<QWidget*>> m_Groups;
  bool m_Filling = false;
  bool m_Running = false;
  bool m_Activated = false;
  bool m_Closing = false;
  int m_PaintTimer = 0;
  bool m_InExchangeWait = false;
};

// Runs the service window modally for a dispenser; the modal result (1: closed with OK).
int RunServiceWindow(TDispenser& dispenser, TEventLoop& loop, int userLevel);
