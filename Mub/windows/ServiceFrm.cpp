// The device service window (see ServiceFrm.h).
#include "ServiceFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "Dispenser.h"
#include "EventLoop.h"
#include "GeneralUtils.h"
#include "ORVANE_PROTOCOL.h"
#include "QivAscii.h"
#include "QivLogDlg.h"
#include "QivParameter.h"
#include "QivText.h"
#include "SimpleSplashFrm.h"
#include "uDispenserConfiguration.h"
#include "uOneTimeLogin.h"

namespace {

// The status bar has two panels: panel 0 for messages, panel 1 (STATUS_PANEL_LEVEL) for the user
// level, with at least the given width.
constexpr int STATUS_LEVEL_WIDTH = 250;
constexpr int STATUS_PANEL_LEVEL = 1;
constexpr int MIN_WIDTH = 450, MIN_HEIGHT = 350;
constexpr int START_WIDTH = 900, START_HEIGHT = 640;
constexpr int GRID_CAPTION_WIDTH = 200, GRID_ROW_HEIGHT = 18, GRID_COLUMN_WIDTH = 35, GRID_VALUE_WIDTH = 100;
constexpr int ERROR_CODE_WIDTH = 60;
// While an exchange waits for its reply, the window is repainted this often (user input waits
// for the end of the exchange, so no second exchange starts on the same port).
constexpr int PAINT_WHILE_WAITING_MS = 50;
// Background of a value the current level may not change.
const char* const COLOR_INFOTIP = "#FFFFE1";
// Text colours: changed values blue, changed values out of range red, unchanged items of indexed
// parameters dark green.
const QColor COLOR_CHANGED(Qt::blue), COLOR_VIOLATION(Qt::red), COLOR_SHARED(Qt::darkGreen);
// Roles of a grid cell: identifier and item position of the item it shows.
constexpr int ROLE_ID = Qt::UserRole, ROLE_INDEX = Qt::UserRole + 1;
// Dynamic property holding the parameter id on each bound control. The focus hint in eventFilter
// and the F1 help look for it.
constexpr const char* PROP_ID = "parameterId";

// Page numbers follow the addTab order in the constructor; sub-page numbers follow the addTab
// order in BuildParameterPages.
enum { PAGE_GENERAL, PAGE_DCB, PAGE_MAINTENANCE, PAGE_DIAGNOSTICS };
enum { SUB_GENERAL, SUB_SCALE, SUB_TABLE, SUB_SENSORS, SUB_PUMPS, SUB_CANISTERS, SUB_AUTOTASKS, SUB_FEATURES };

// The bound edit boxes and lists: sub-page, group, caption, parameter.
struct TBound {
  // page and group must equal, character for character, the strings passed to BuildBoundGroup, or
  // the entry is never shown.
  const char* page;
  const char* group;
  const char* caption;
  int id;
};
// Each entry yields one control; inside a group the controls appear in this table's order.
const TBound BOUND[] = {
    {"General", "Machine ID", "Serial number", 41}, {"General", "Machine ID", "Code", 111},
    {"General", "Machine ID", "Tag", 112},
    {"Scale", "Communication", "Type", 91}, {"Scale", "Communication", "Baudrate", 92},
    {"Scale", "Communication", "Databits", 93}, {"Scale", "Communication", "Stopbits", 94},
    {"Scale", "Communication", "Parity", 95},
    {"Scale", "Settings", "Weight fact. [1/mg]", 96}, {"Scale", "Settings", "Max weight [g]", 97},
    {"Scale", "Settings", "Decimals", 98}, {"Scale", "Settings", "Multi-reads", 100},
    {"Table", "Common", "High speed [%]", 73}, {"Table", "Common", "Low speed [%]", 75},
    {"Table", "Common", "Break speed [%]", 74}, {"Table", "Common", "Min speed [%]", 76},
    {"Table", "Common", "Starttime [ms]", 77}, {"Table", "Common", "Slowtime [ms]", 78},
    {"Table", "Common", "Inrush [ms]", 79}, {"Table", "Common", "Over current dead time [ms]", 108},
    {"Table", "Common", "Table type", 99}, {"Table", "Common", "Direction during autotask", 125},
    {"Table", "Statistics", "Turns", 45}, {"Table", "Statistics", "Overshoots", 48},
    {"Table", "Statistics", "Slowbreaks", 49}, {"Table", "Statistics", "Indexes found", 53},
    {"Table", "Count", "Pumps", 59}, {"Table", "Count", "Canisters", 80}, {"Table", "Count", "Index positions", 52},
    {"Pumps", "Common", "Max steps [steps]", 60}, {"Pumps", "Common", "MC speed [steps/s]", 61},
    {"Pumps", "Common", "MC top [steps]", 62}, {"Pumps", "Common", "MC bottom [steps]", 63},
    {"Pumps", "Common", "Stroke max steps [steps]", 117}, {"Pumps", "Common", "Stepper cooltime [s]", 66},
    {"Pumps", "Common", "Stepper running current [%]", 106}, {"Pumps", "Common", "Stepper hold current [%]", 107},
    {"Pumps", "Common", "Gripper move free [steps]", 103}, {"Pumps", "Common", "Bottom steps [steps]", 113},
    {"Pumps", "Common", "Step tolerance [steps]", 64}, {"Pumps", "Common", "Stepper toggle freq [steps/s]", 109},
    {"Pumps", "Common", "Step ramp up period [ms/step]", 101},
    {"Pumps", "Common", "Step ramp down period [ms/step]", 102}, {"Pumps", "Common", "Valve inrush time [ms]", 104},
    {"Pumps", "Common", "Stepper HOME inrush", 128},
    {"Canisters", "Common", "Fill offset inner", 81}, {"Canisters", "Common", "Fill offset outer", 120},
    {"Canisters", "Common", "Fill offset middle", 121}, {"Canisters", "Common", "Stir offset inner", 82},
    {"Canisters", "Common", "Stir offset outer", 83}, {"Canisters", "Common", "Stir offset middle", 119},
    {"Canisters", "Common", "Stirmotor cooltime [s]", 85}, {"Canisters", "Common", "Stirmotor inrush [ms]", 127},
    {"Autotasks", "Common", "Autotask disabled timeout [minutes]", 105}, {"Autotasks", "Common", "Autostir delay [s]", 84},
    {"Autotasks", "Common", "Autorecirc delay [s]", 65},
    {"Autotasks", "Cleaning", "Autoclean delay [s]", 54}, {"Autotasks", "Cleaning", "Autoclean time [s]", 55},
    {"Autotasks", "Cleaning", "Clean offset", 56}, {"Autotasks", "Cleaning", "Clean motor cool time [s]", 118},
    {"Autotasks", "Cleaning", "Clean after dispense [s]", 126}, {"Autotasks", "Cleaning", "Left turntime [ms]", 57},
    {"Autotasks", "Cleaning", "Right turntime [ms]", 58},
    {"Autotasks", "Autowash pumps [0=DISABLED]", "Autowash delay [min]", 122},
    {"Autotasks", "Autowash pumps [0=DISABLED]", "Autowash time [s]", 123},
    {"Autotasks", "Autowash pumps [0=DISABLED]", "Autowash interval [min]", 124},
};

// The three grids of indexed parameters.
struct TGridDef {
  // header captions column 0; countId is the parameter whose value gives the number of item
  // columns; rows pairs a row caption with its parameter id.
  const char* header;
  int countId;
  std::vector<std::pair<const char*, int>> rows;
};
// Index g belongs to the g-th page of gridPages in BuildParameterPages (Pumps, Canisters,
// Autotasks); the Autotasks grid is sized by the pump count too.
const TGridDef GRIDS[3] = {
    {"Pump ID", PAR_PUMP_COUNT,
     {{"Position", 71}, {"Flow correction [% of stroke]", 72}, {"# of strokes", 46}, {"# of valve operations", 47}}},
    {"Canister ID", PAR_CANISTER_COUNT,
     {{"Position", 86}, {"Side", 87}, {"Stir interval [minutes]", 88}, {"Stir time [s]", 89}, {"Stir speed [%]", 90}}},
    {"Pump ID", PAR_PUMP_COUNT,
     {{"Recirc interval [minutes]", 67}, {"Recirc amount [% of stroke]", 68}, {"Recirc suck speed [steps/s]", 69},
      {"Recirc press speed [steps/s]", 70}}},
};

// Shown for reading only at every level: the machine's identity and the table statistics.
bool ShownReadOnly(int id) {
  // In ShowBound this applies only to plain values (index 0); RefreshParamScreen also makes these
  // edits read-only.
  for (int fixed : {41, 111, 112, 45, 48, 49, 53})
    if (id == fixed) return true;
  return false;
}

// A function-local queue shared by every window. Ask takes its front answer, when there is one,
// instead of showing a box.
std::deque<int>& NextAnswers() {
  static std::deque<int> answers;
  return answers;
}

// Converts std::string to QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Lower-case names of an enumeration's values without their three-character prefix.
QStringList EnumNames(const std::vector<const char*>& names) {
  // The first three characters are dropped and underscores become spaces: "MT_PUMP_TO_DISPENSE"
  // gives "pump to dispense". A list's position is later passed on as the enumeration value.
  QStringList list;
  for (const char* n : names) list << QString(n).mid(3).toLower().replace('_', ' ');
  return list;
}

}  // namespace

// Replaces the whole queue; an empty deque makes Ask show real boxes again.
void TFrmService::SetNextAnswers(std::deque<int> answers) { NextAnswers() = std::move(answers); }

// Window flow: the constructor builds every page, SetUserLevel and Initialise fill them, exec runs
// the window, and Close or Escape ends it through CloseClicked.
TFrmService::TFrmService(TDispenser& dispenser, TEventLoop& loop, QWidget* parent)
    : QDialog(parent), m_Dispenser(dispenser), m_Loop(loop) {
  setObjectName("FrmService");
  // The logic must exist before the pages are built, because BuildBoundGroup asks it for each
  // parameter to choose between a list and an edit box.
  m_Logic = std::make_unique<TServiceLogic>(*dispenser.Client(), loop, gQivParameters(), &dispenser);
  m_Logic->OnStatus = [this](const std::string& text) { SetStatus(0, Q(text)); };
  // Lets the logic's long-running loops keep the window responsive, which is how the Stop buttons
  // can act.
  m_Logic->OnProcessMessages = [] { QApplication::processEvents(); };
  setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  resize(START_WIDTH, START_HEIGHT);
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

  auto* layout = new QVBoxLayout(this);
  m_Pages = new QTabWidget(this);
  m_Pages->addTab(BuildGeneralPage(), "General");
  // This call also creates m_SubPages, which the connect below and the timer lambdas use.
  m_Pages->addTab(BuildParameterPages(), "DCB Parameters");
  m_Pages->addTab(BuildMaintenancePage(), "Maintenance");
  m_Pages->addTab(BuildDiagnosticsPage(), "Diagnostics");
  layout->addWidget(m_Pages, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  m_Apply = new QPushButton("&Apply", this);
  m_Apply->setEnabled(false);
  m_Close = new QPushButton("&Close", this);
  buttons->addWidget(m_Apply);
  buttons->addWidget(m_Close);
  layout->addLayout(buttons);
  connect(m_Apply, &QPushButton::clicked, this, &TFrmService::ApplyClicked);
  connect(m_Close, &QPushButton::clicked, this, &TFrmService::CloseClicked);
  // Group registers the widget under a service group; ReInitForm shows or enables it according to
  // the level.
  Group(sgApply, m_Apply);

  auto* bar = new QStatusBar(this);
  bar->setSizeGripEnabled(true);
  m_Status[0] = new QLabel(bar);
  m_Status[1] = new QLabel(bar);
  m_Status[1]->setFixedWidth(STATUS_LEVEL_WIDTH);
  bar->addWidget(m_Status[0], 1);
  bar->addPermanentWidget(m_Status[1]);
  // The filters route a double-click on the bar or either panel to ChangeLevel.
  bar->installEventFilter(this);
  for (QLabel* l : m_Status) l->installEventFilter(this);
  layout->addWidget(bar);

  // This timer runs on the dispensers' event loop, not the toolkit's, so it also fires while an
  // exchange waits there. m_InExchangeWait stops re-entry and tells the sensor and autotask timers
  // to stay quiet, and user input is left queued.
  m_PaintTimer = m_Loop.StartTimer(PAINT_WHILE_WAITING_MS, [this] {
    if (m_InExchangeWait) return;
    m_InExchangeWait = true;
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_InExchangeWait = false;
  });
  m_SensorTimer = new QTimer(this);
  m_SensorTimer->setInterval(SERVICE_SENSOR_TIMER_MS);
  // The timer is stopped on each tick and restarted only while the Sensors sub-page is current, so
  // a slow redraw never stacks ticks.
  connect(m_SensorTimer, &QTimer::timeout, this, [this] {
    m_SensorTimer->stop();
    // Nothing is sent while an action or an exchange runs, so only one exchange uses the link at a
    // time.
    if (!m_Running && !m_InExchangeWait) {
      if (!m_Logic->CommValid())
        SetStatus(0, "No communication with dispenser.");
      else if (m_SubPages->currentIndex() == SUB_SENSORS && m_Pages->currentIndex() == PAGE_DCB)
        RedrawSensorState();
    }
    if (m_SubPages->currentIndex() == SUB_SENSORS) m_SensorTimer->start();
  });
  m_AutotaskTimer = new QTimer(this);
  m_AutotaskTimer->setInterval(SERVICE_AUTOTASK_TIMER_MS);
  connect(m_AutotaskTimer, &QTimer::timeout, this, [this] {
    // Started by FirstActivation, and only when the logic asks for it.
    if (!m_Running && !m_InExchangeWait) m_Logic->AutotaskTick();
  });
  connect(m_Pages, &QTabWidget::currentChanged, this, [this](int page) {
    // Apply is shown only on the parameter page and only when the level allows it.
    m_Apply->setVisible(page == PAGE_DCB && m_Logic->Allows(sgApply));
    if (page == PAGE_DCB) DcbPageShown();
  });
  connect(m_SubPages, &QTabWidget::currentChanged, this, &TFrmService::SubPageShown);
  m_Pages->setCurrentIndex(PAGE_GENERAL);
  m_SubPages->setCurrentIndex(SUB_GENERAL);
}

// Timers stop first so that nothing new is sent. The autotasks held in FirstActivation are then
// given back, and the shared catalogue is dropped so the next window builds and reads it again.
TFrmService::~TFrmService() {
  m_Loop.StopTimer(m_PaintTimer);
  m_SensorTimer->stop();
  m_AutotaskTimer->stop();
  m_Logic->GiveBackAutotasks();
  DestroyQivParametersInstance();
}

// ---- building the pages ----------------------------------------------------------------------

QWidget* TFrmService::BuildGeneralPage() {
  auto* page = new QWidget(this);
  auto* layout = new QHBoxLayout(page);
  auto* common = new QGroupBox("Common", page);
  auto* form = new QFormLayout(common);
  // The object names equal the captions; Initialise finds these fields by the same strings, so
  // both must change together.
  for (const char* caption : {"Mub version", "Root directory", "Configuration"}) {
    auto* edit = new QLineEdit(common);
    edit->setReadOnly(true);
    edit->setObjectName(caption);
    form->addRow(caption, edit);
  }
  layout->addWidget(common, 1);
  auto* picture = new QLabel(page);
  picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(96, 96));
  picture->setAlignment(Qt::AlignTop);
  layout->addWidget(picture);
  Group(sgGeneralPage, common);
  return page;
}

// A parameter with a choices string gets a list; any other parameter, including an id missing from
// the catalogue, gets an edit box.
QWidget* TFrmService::BuildBoundGroup(const char* page, const char* group, QWidget* parent) {
  auto* box = new QGroupBox(group, parent);
  auto* form = new QFormLayout(box);
  for (const TBound& b : BOUND) {
    if (std::string(b.page) != page || std::string(b.group) != group) continue;
    const TQivParameter* p = m_Logic->Find(b.id);
    QWidget* control = nullptr;
    if (p && !p->EnumString().empty()) {
      auto* list = new QComboBox(box);
      // activated and textEdited fire only on user input, not on setCurrentIndex or setText, so
      // refilling the screen does not count as an edit.
      connect(list, &QComboBox::activated, this, [this, list] { ParameterChanged(list); });
      control = list;
    } else {
      auto* edit = new QLineEdit(box);
      connect(edit, &QLineEdit::textEdited, this, [this, edit] { ParameterChanged(edit); });
      control = edit;
    }
    control->setProperty(PROP_ID, b.id);
    control->setObjectName(QString("par%1").arg(b.id));
    control->installEventFilter(this);
    // One control per id; a second table entry with the same id would replace the first in the
    // map.
    m_Bound[b.id] = control;
    form->addRow(b.caption, control);
  }
  return box;
}

QTableWidget* TFrmService::BuildGrid(const char* header) {
  auto* grid = new QTableWidget(this);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(GRID_ROW_HEIGHT);
  grid->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The context-menu action copies the current cell's text into every value column of its row.
  // Each setText fires itemChanged, so GridChanged checks and edits every item separately.
  auto* copy = new QAction("Copy Value to entire Row", grid);
  grid->addAction(copy);
  connect(copy, &QAction::triggered, this, [this, grid] {
    QTableWidgetItem* current = grid->currentItem();
    if (!current) return;
    const QString text = current->text();
    // Column 0 holds the caption and is skipped.
    for (int c = 1; c < grid->columnCount(); ++c)
      if (QTableWidgetItem* cell = grid->item(current->row(), c)) cell->setText(text);
  });
  connect(grid, &QTableWidget::itemChanged, this, &TFrmService::GridChanged);
  grid->setProperty("header", header);
  return grid;
}

QWidget* TFrmService::BuildSensorsPage() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout(page);
  grid->addWidget(new QLabel("<b>Input</b>"), 0, 0);
  grid->addWidget(new QLabel("<b>Name</b>"), 0, 1);
  grid->addWidget(new QLabel("<b>Invert</b>"), 0, 2);
  grid->addWidget(new QLabel("<b>Status</b>"), 0, 3);
  // Row 0 holds the headings; input k sits in row k+1, and its label counts from 1 (IN1 for k =
  // 0).
  for (int k = 0; k < SENSOR_INPUT_COUNT; ++k) {
    grid->addWidget(new QLabel(QString("IN%1").arg(k + 1), page), k + 1, 0);
    m_SensorName[k] = new QLabel(page);
    grid->addWidget(m_SensorName[k], k + 1, 1);
    m_SensorInvert[k] = new QComboBox(page);
    m_SensorInvert[k]->addItems({"NO", "YES"});
    grid->addWidget(m_SensorInvert[k], k + 1, 2);
    // The sensor in configuration slot k uses item Bit()+1 of the invert parameter, since items
    // count from 1: bit 0 is item 1. A refused choice redraws the whole column from the catalogue.
    connect(m_SensorInvert[k], &QComboBox::activated, this, [this, k](int item) {
      const TSensor* s = gDispenserConfig().Sensors()[k];
      TQivParameter* p = s ? m_Logic->Item(PAR_SENSOR_INVERT, s->Bit() + 1) : nullptr;
      if (!p || !m_Logic->EditChoice(*p, item)) {
        RefreshSensorInvert();
        return;
      }
      ShowBound(m_SensorInvert[k], *p);
      m_Apply->setEnabled(m_Logic->ApplyEnabled());
    });
    m_SensorState[k] = new QLabel("???", page);
    m_SensorState[k]->setAlignment(Qt::AlignCenter);
    m_SensorState[k]->setMinimumWidth(60);
    m_SensorState[k]->setAutoFillBackground(true);
    grid->addWidget(m_SensorState[k], k + 1, 3);
  }
  // The table position takes the row after the last input; the stretched row below keeps the grid
  // at the top.
  grid->addWidget(new QLabel("Table position", page), SENSOR_INPUT_COUNT + 1, 0);
  m_TablePosition = new QLineEdit(page);
  m_TablePosition->setReadOnly(true);
  grid->addWidget(m_TablePosition, SENSOR_INPUT_COUNT + 1, 1);
  grid->setRowStretch(SENSOR_INPUT_COUNT + 2, 1);
  return page;
}

QWidget* TFrmService::BuildFeaturesPage() {
  auto* page = new QWidget(this);
  auto* layout = new QHBoxLayout(page);
  std::map<std::string, QVBoxLayout*> groups;
  // A group box is made when its group name first appears, so boxes follow the order of
  // Features(). Bit 28's box joins the test-mode group, which ReInitForm shows or hides rather
  // than enabling.
  for (const TServiceFeature& f : TServiceLogic::Features()) {
    if (!groups.count(f.group)) {
      auto* box = new QGroupBox(f.group, page);
      groups[f.group] = new QVBoxLayout(box);
      layout->addWidget(box);
    }
    auto* check = new QCheckBox(f.caption, page);
    check->setProperty("bit", f.bit);
    connect(check, &QCheckBox::clicked, this, [this, check](bool on) {
      // The bit travels in a property; a click only records the pending bit, and Apply writes it.
      m_Logic->SetFeatureBit(check->property("bit").toInt(), on);
      m_Apply->setEnabled(m_Logic->ApplyEnabled());
    });
    groups[f.group]->addWidget(check);
    m_FeatureBoxes.push_back(check);
    if (f.bit == 28)
      Group(sgTestModeShown, check);
    else
      Group(sgFeatures, check);
  }
  // The stretches go in after every box has been filled, keeping the check boxes at the top.
  for (auto& [name, box] : groups) box->addStretch(1);
  return page;
}

QWidget* TFrmService::BuildParameterPages() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  m_HelpLabel = new QLabel(page);
  layout->addWidget(m_HelpLabel);
  m_SubPages = new QTabWidget(page);
  layout->addWidget(m_SubPages, 1);

  // Stacks the given widgets in a column and keeps them at its top.
  auto column = [&](std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget(page);
    auto* v = new QVBoxLayout(w);
    for (QWidget* x : widgets) v->addWidget(x);
    v->addStretch(1);
    return w;
  };
  // General: machine identification, versions, position control.
  {
    auto* general = new QWidget(page);
    auto* h = new QHBoxLayout(general);
    auto* versions = new QGroupBox("Versions", general);
    auto* form = new QFormLayout(versions);
    // The captions are the keys of m_Versions; Initialise fills only the fields whose caption
    // matches a field the logic reports.
    for (const char* caption : {"Program type", "Main program version", "Co-proc. program version",
                                "Expansion program version", "Main bootloader version", "Co-proc. bootloader version",
                                "Expansion bootloader version", "Default params used"}) {
      auto* edit = new QLineEdit(versions);
      edit->setReadOnly(true);
      m_Versions[caption] = edit;
      form->addRow(caption, edit);
    }
    auto* pcs = new QGroupBox("Position Control System", general);
    auto* pcsLayout = new QVBoxLayout(pcs);
    m_ShowPcs = new QCheckBox("Show PCS Dialog", pcs);
    pcsLayout->addWidget(m_ShowPcs);
    // The PCS setting goes to the dispenser at once, not through Apply.
    connect(m_ShowPcs, &QCheckBox::clicked, this, [this](bool on) { m_Dispenser.setShowPCS(on); });
    Group(sgPcsGroup, pcs);
    h->addWidget(column({BuildBoundGroup("General", "Machine ID", general), pcs}));
    h->addWidget(column({versions}));
    m_SubPages->addTab(general, "General");
  }
  // Scale, with its tests.
  {
    auto* scale = new QWidget(page);
    auto* h = new QHBoxLayout(scale);
    auto* test = new QGroupBox("Test", scale);
    auto* v = new QVBoxLayout(test);
    auto* tare = new QPushButton("Tare", test);
    auto* weigh = new QPushButton("Weigh", test);
    auto* crash = new QPushButton("Crash find", test);
    v->addWidget(tare);
    v->addWidget(weigh);
    v->addWidget(crash);
    Group(sgCrashFind, crash);
    // Every test button goes through RunAction, so it is ignored while another action runs.
    connect(crash, &QPushButton::clicked, this, [this, crash] { RunAction(crash, [this] { m_Logic->CrashFind(); }); });
    Group(sgScaleTest, tare);
    Group(sgScaleTest, weigh);
    connect(tare, &QPushButton::clicked, this, [this, tare] {
      RunAction(tare, [this] {
        bool ok = false;
        // The result shows as a box, or is taken from the canned answers when some are queued.
        m_Logic->Tare(ok);
        Ask(ok ? "Tare OK" : "Tare failed", QMessageBox::Ok);
      });
    });
    connect(weigh, &QPushButton::clicked, this, [this, weigh] {
      RunAction(weigh, [this] {
        int32_t mg = 0;
        bool ok = false;
        m_Logic->Weigh(mg, ok);
        // On failure the box shows the text of panel 0, where the logic's OnStatus has written its
        // last message.
        Ask(ok ? QString("%1 [mg]").arg(mg) : StatusText(0), QMessageBox::Ok);
      });
    });
    h->addWidget(column({BuildBoundGroup("Scale", "Communication", scale), BuildBoundGroup("Scale", "Settings", scale)}));
    h->addWidget(column({test}));
    m_SubPages->addTab(scale, "Scale");
    Group(sgScalePage, scale);
  }
  {
    auto* table = new QWidget(page);
    auto* h = new QHBoxLayout(table);
    h->addWidget(column({BuildBoundGroup("Table", "Common", table)}));
    h->addWidget(column({BuildBoundGroup("Table", "Statistics", table), BuildBoundGroup("Table", "Count", table)}));
    m_SubPages->addTab(table, "Table");
  }
  m_SubPages->addTab(BuildSensorsPage(), "Sensors");
  // Page g must match GRIDS[g]; only the Autotasks page (g == 2) gets two more bound groups.
  const char* gridPages[3] = {"Pumps", "Canisters", "Autotasks"};
  for (int g = 0; g < 3; ++g) {
    auto* sub = new QWidget(page);
    auto* h = new QHBoxLayout(sub);
    std::vector<QWidget*> groups{BuildBoundGroup(gridPages[g], "Common", sub)};
    if (g == 2) {
      groups.push_back(BuildBoundGroup("Autotasks", "Cleaning", sub));
      groups.push_back(BuildBoundGroup("Autotasks", "Autowash pumps [0=DISABLED]", sub));
    }
    auto* left = new QWidget(sub);
    auto* v = new QVBoxLayout(left);
    for (QWidget* x : groups) v->addWidget(x);
    v->addStretch(1);
    h->addWidget(left);
    m_Grids[g] = BuildGrid(GRIDS[g].header);
    h->addWidget(m_Grids[g], 1);
    m_SubPages->addTab(sub, gridPages[g]);
  }
  m_SubPages->addTab(BuildFeaturesPage(), "Features");
  return page;
}

QWidget* TFrmService::BuildMaintenancePage() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout(page);
  // Each maintenance button runs its action through RunAction.
  auto button = [this](QWidget* parent, const char* caption, std::function<void()> action) {
    auto* b = new QPushButton(caption, parent);
    connect(b, &QPushButton::clicked, this, [this, b, action] { RunAction(b, action); });
    return b;
  };
  auto* common = new QGroupBox("Common", page);
  auto* cl = new QVBoxLayout(common);
  cl->addWidget(button(common, "Reset (Soft)", [this] { m_Logic->ResetSoft(); }));
  cl->addWidget(button(common, "Reset (Hard)", [this] { m_Logic->ResetHard(); }));
  Group(sgCommonMaintenance, common);
  grid->addWidget(common, 0, 0);

  auto* valves = new QGroupBox("Valve operations", page);
  auto* vl = new QVBoxLayout(valves);
  vl->addWidget(button(valves, "Close", [this] { m_Logic->MoveValve(MV_CLOSE); }));
  vl->addWidget(button(valves, "Open", [this] { m_Logic->MoveValve(MV_OPEN); }));
  vl->addWidget(button(valves, "Middle", [this] { m_Logic->MoveValve(MV_MIDDLE); }));
  Group(sgValves, valves);
  grid->addWidget(valves, 0, 1);

  auto* table = new QGroupBox("Position table", page);
  auto* tl = new QFormLayout(table);
  m_PosType = new QComboBox(table);
  // A list's position, not its text, goes to the logic as the type or direction.
  m_PosType->addItems(EnumNames({"MT_PUMP_TO_DISPENSE", "MT_PUMP_TO_BRUSH", "MT_CANISTER_TO_FILL",
                                 "MT_CANISTER_TO_STIR", "MT_INDEX"}));
  m_Position = new QComboBox(table);
  m_Direction = new QComboBox(table);
  m_Direction->addItems(EnumNames({"MA_FREE", "MA_LEFT", "MA_RIGHT", "MA_LINEAR"}));
  auto* current = new QLabel(table);
  tl->addRow("Positon type", m_PosType);
  tl->addRow("Positon", m_Position);
  tl->addRow("Direction", m_Direction);
  tl->addRow("Current position", current);
  connect(m_PosType, &QComboBox::currentIndexChanged, this, [this] { FillPositionList(); });
  // Picking a position selects the same number in the clean, stir, air and empty lists. Those
  // lists begin with an "<All ...>" item, hence i + 1: the third position (i = 2) selects item 3,
  // "3". A list too short is left alone.
  connect(m_Position, &QComboBox::activated, this, [this](int i) {
    for (QComboBox* list : {m_CleanPump, m_StirCanister, m_AirPump, m_EmptyCanister})
      if (i + 1 < list->count()) list->setCurrentIndex(i + 1);
  });
  auto* start = new QPushButton("Start", table);
  // Nothing happens without a valid, enabled position; the three selectors stay disabled while the
  // move runs.
  connect(start, &QPushButton::clicked, this, [this, start, current] {
    if (m_Position->currentIndex() < 0 || !m_Position->isEnabled()) return;
    for (QWidget* w : {static_cast<QWidget*>(m_PosType), static_cast<QWidget*>(m_Position),
                       static_cast<QWidget*>(m_Direction)})
      w->setEnabled(false);
    RunAction(start, [this, current] {
      bool number = false;
      // The number is read from the item text; a text that is no number falls back to position +
      // 1.
      int position = m_Position->currentText().toInt(&number);
      if (!number) position = m_Position->currentIndex() + 1;
      m_Logic->MoveTo(m_Direction->currentIndex(), position, m_PosType->currentIndex());
      // Copies the table position that RedrawSensorState last wrote on the Sensors page.
      current->setText(m_TablePosition->text());
    });
    // The position list is enabled again only when it holds real numbers, not the "No pumps" item.
    for (QWidget* w : {static_cast<QWidget*>(m_PosType), static_cast<QWidget*>(m_Direction)}) w->setEnabled(true);
    m_Position->setEnabled(m_Position->count() > 0 && m_Position->itemText(0) != "No pumps");
  });
  tl->addRow(start);
  Group(sgPositionTable, table);
  grid->addWidget(table, 1, 0);

  auto* dispensing = new QGroupBox("Dispensing", page);
  auto* dl = new QFormLayout(dispensing);
  m_DispensePump = new QComboBox(dispensing);
  m_Amount = new QSpinBox(dispensing);
  // The maximum is replaced by the stroke maximum from the controller whenever RefreshParamScreen
  // finds a positive value.
  m_Amount->setRange(0, 10000);
  m_Amount->setSingleStep(500);
  m_Amount->setValue(1000);
  m_Speed = new QSpinBox(dispensing);
  m_Speed->setRange(500, 5000);
  m_Speed->setSingleStep(100);
  m_Speed->setValue(2500);
  m_RecircOnly = new QCheckBox("Recirculate only", dispensing);
  m_Repeat = new QCheckBox("Repeat (5x)", dispensing);
  dl->addRow("Pump", m_DispensePump);
  dl->addRow("Amount [steps]", m_Amount);
  dl->addRow("Speed [steps/s]", m_Speed);
  dl->addRow(m_RecircOnly);
  dl->addRow(m_Repeat);
  auto* dStart = new QPushButton("Start", dispensing);
  m_DispenseStop = new QPushButton("Stop", dispensing);
  m_DispenseStop->setEnabled(false);
  auto* row = new QHBoxLayout();
  row->addWidget(dStart);
  row->addWidget(m_DispenseStop);
  dl->addRow(row);
  connect(dStart, &QPushButton::clicked, this, [this, dStart] {
    // Stop is enabled only while the dispense runs. It reaches the logic between commands because
    // the logic lets window messages run.
    if (m_Running) return;
    m_DispenseStop->setEnabled(true);
    RunAction(dStart, [this] {
      m_Logic->Dispense(m_DispensePump->currentIndex(), m_Amount->value(), m_Speed->value(), m_RecircOnly->isChecked(),
                        m_Repeat->isChecked());
    });
    m_DispenseStop->setEnabled(false);
  });
  connect(m_DispenseStop, &QPushButton::clicked, this, [this] { m_Logic->Stop(); });
  Group(sgDispensing, dispensing);
  grid->addWidget(dispensing, 1, 1);

  auto spin = [](QWidget* parent, int min, int max, int step, int value) {
    auto* box = new QSpinBox(parent);
    box->setRange(min, max);
    box->setSingleStep(step);
    box->setValue(value);
    return box;
  };
  auto* air = new QGroupBox("Air removal", page);
  auto* al = new QFormLayout(air);
  m_AirPump = new QComboBox(air);
  m_AirDispenses = spin(air, 0, 10, 1, 4);
  al->addRow("Pump", m_AirPump);
  al->addRow("Dispenses [1/10 stroke]", m_AirDispenses);
  StartStopPair(
      air,
      [this] {
        // The logic's questions become OK/Cancel boxes; only OK answers true.
        m_Logic->AirRemoval(m_AirPump->currentIndex(), m_AirDispenses->value(), [this](const std::string& q) {
          return Ask(Q(q), QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
        });
      },
      [this] { m_Logic->StopAirRemoval(); });
  Group(sgAirRemoval, air);
  grid->addWidget(air, 0, 2);

  auto* stirring = new QGroupBox("Stirring", page);
  auto* sl = new QFormLayout(stirring);
  m_StirCanister = new QComboBox(stirring);
  m_StirTime = spin(stirring, 0, 900, 10, SERVICE_DEFAULT_STIR_TIME);
  m_StirSpeed = spin(stirring, 0, 150, 10, SERVICE_DEFAULT_STIR_SPEED);
  sl->addRow("Canister", m_StirCanister);
  sl->addRow("Time [s]", m_StirTime);
  sl->addRow("Speed [%]", m_StirSpeed);
  StartStopPair(
      stirring,
      [this] { m_Logic->Stir(m_StirCanister->currentIndex(), m_StirSpeed->value(), m_StirTime->value()); },
      [this] { m_Logic->StopStirring(); });
  Group(sgStirring, stirring);
  grid->addWidget(stirring, 1, 2);

  auto* cleaning = new QGroupBox("Cleaning", page);
  auto* cl2 = new QFormLayout(cleaning);
  m_CleanPump = new QComboBox(cleaning);
  m_CleanTime = spin(cleaning, 0, 900, 10, SERVICE_DEFAULT_CLEAN_TIME);
  cl2->addRow("Pump", m_CleanPump);
  cl2->addRow("Time [s]", m_CleanTime);
  StartStopPair(
      cleaning, [this] { m_Logic->Clean(m_CleanPump->currentIndex(), m_CleanTime->value()); },
      [this] { m_Logic->StopCleaning(); });
  Group(sgCleaning, cleaning);
  grid->addWidget(cleaning, 2, 0);

  auto* empty = new QGroupBox("Empty Canister", page);
  auto* el = new QFormLayout(empty);
  m_EmptyCanister = new QComboBox(empty);
  m_EmptyStrokes = spin(empty, 0, 900, 1, 4);
  el->addRow("Canister", m_EmptyCanister);
  el->addRow("Strokes", m_EmptyStrokes);
  StartStopPair(
      empty, [this] { m_Logic->EmptyCanister(m_EmptyCanister->currentIndex(), m_EmptyStrokes->value()); },
      [this] { m_Logic->StopStirring(); });
  Group(sgEmptyCanister, empty);
  grid->addWidget(empty, 2, 1);
  grid->setRowStretch(3, 1);
  // Small windows scroll the page instead of squeezing its groups.
  auto* scroll = new QScrollArea(this);
  // The scroll area, not the page, is returned as the tab's widget.
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  return scroll;
}

QWidget* TFrmService::BuildDiagnosticsPage() {
  auto* page = new QWidget(this);
  auto* layout = new QHBoxLayout(page);
  auto* common = new QGroupBox("Common", page);
  auto* cl = new QVBoxLayout(common);
  auto* status = new QPushButton("Get Status", common);
  auto* info = new QPushButton("Get Info", common);
  connect(status, &QPushButton::clicked, this, [this, status] { RunAction(status, [this] { m_Logic->GetStatus(); }); });
  connect(info, &QPushButton::clicked, this, [this, info] { RunAction(info, [this] { m_Logic->GetInfo(); }); });
  cl->addWidget(status);
  cl->addWidget(info);
  cl->addStretch(1);
  Group(sgDiagnostics, common);
  layout->addWidget(common);
  auto* errors = new QGroupBox("Error messages", page);
  auto* el = new QVBoxLayout(errors);
  m_ErrorGrid = new QTableWidget(errors);
  m_ErrorGrid->setColumnCount(2);
  m_ErrorGrid->setHorizontalHeaderLabels({"Code", "Name"});
  m_ErrorGrid->verticalHeader()->setVisible(false);
  m_ErrorGrid->verticalHeader()->setDefaultSectionSize(GRID_ROW_HEIGHT);
  m_ErrorGrid->setColumnWidth(0, ERROR_CODE_WIDTH);
  m_ErrorGrid->horizontalHeader()->setStretchLastSection(true);
  m_ErrorGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A row number equals the error code, because FillLists stores each error in the row of its
  // code.
  connect(m_ErrorGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    Ask(Q(m_Logic->ErrorInfo(row)), QMessageBox::Ok);
  });
  el->addWidget(m_ErrorGrid);
  Group(sgErrorList, m_ErrorGrid);
  layout->addWidget(errors, 1);
  return page;
}

// processEvents paints the new page right away.
void TFrmService::ShowPage(int page, int subPage) {
  m_Pages->setCurrentIndex(page);
  if (subPage >= 0) m_SubPages->setCurrentIndex(subPage);
  QApplication::processEvents();
}

// ---- opening ---------------------------------------------------------------------------------

void TFrmService::SetUserLevel(int level) {
  // The level goes to the logic first, because ReInitForm asks the logic which groups are allowed.
  m_Logic->SetUserLevel(level);
  ReInitForm();
  SetStatus(1, Q(m_Logic->LevelText()));
}

// The Apply, test-mode, PCS and crash-find groups are shown or hidden; Apply also needs the
// parameter page to be current. Every other group is enabled or disabled. The test-mode box can be
// visible yet disabled, since sgTestModeEnabled decides separately. All Stop buttons start
// disabled.
void TFrmService::ReInitForm() {
  for (auto& [group, widgets] : m_Groups) {
    const bool allowed = m_Logic->Allows(group);
    for (QWidget* w : widgets) {
      if (group == sgApply || group == sgTestModeShown || group == sgPcsGroup || group == sgCrashFind)
        w->setVisible(allowed && (group != sgApply || m_Pages->currentIndex() == PAGE_DCB));
      else
        w->setEnabled(allowed);
    }
  }
  for (QCheckBox* box : m_FeatureBoxes)
    if (box->property("bit").toInt() == 28) box->setEnabled(m_Logic->Allows(sgTestModeEnabled));
  m_DispenseStop->setEnabled(false);
  for (QPushButton* stop : m_StopButtons) stop->setEnabled(false);
}

// With count 0 the list gets one disabled "none" item. Otherwise item 0 is the "all" entry and
// items 1..count are numbers, with item 1 selected: count 3 gives "<All pumps>", 1, 2, 3 with "1"
// current.
void TFrmService::FillList(QComboBox* list, int count, const char* all, const char* none) {
  list->clear();
  if (count == 0) {
    list->addItem(none);
    list->setEnabled(false);
    return;
  }
  list->addItem(all);
  for (int i = 1; i <= count; ++i) list->addItem(QString::number(i));
  list->setCurrentIndex(1);
}

// The row is added only when the group's layout is a form layout. Each Stop button is kept in
// m_StopButtons so that ReInitForm can disable it.
void TFrmService::StartStopPair(QWidget* group, const std::function<void()>& action,
                                const std::function<void()>& stop) {
  auto* start = new QPushButton("Start", group);
  auto* halt = new QPushButton("Stop", group);
  halt->setEnabled(false);
  m_StopButtons.push_back(halt);
  auto* row = new QHBoxLayout();
  row->addWidget(start);
  row->addWidget(halt);
  if (auto* form = qobject_cast<QFormLayout*>(group->layout())) form->addRow(row);
  connect(start, &QPushButton::clicked, this, [this, start, halt, action] {
    if (m_Running) return;
    halt->setEnabled(true);
    RunAction(start, action);
    halt->setEnabled(false);
  });
  // Runs between two commands of the running action (its loop lets window messages run).
  connect(halt, &QPushButton::clicked, this, [halt, stop] {
    // Disabled first, so a second click cannot call stop again.
    halt->setEnabled(false);
    stop();
  });
}

void TFrmService::FillLists() {
  // The counts come from the catalogue values read by Open or ReadParameters.
  const int pumps = m_Logic->Count(PAR_PUMP_COUNT);
  const int canisters = m_Logic->Count(PAR_CANISTER_COUNT);
  FillList(m_DispensePump, pumps, "<All pumps>", "No pumps");
  FillList(m_AirPump, pumps, "<All pumps>", "No pumps");
  FillList(m_CleanPump, pumps, "<All pumps>", "No pumps");
  FillList(m_StirCanister, canisters, "<All canisters>", "No canisters");
  FillList(m_EmptyCanister, pumps, "<All canisters>", "No pumps");
  int stirTime = 0, stirSpeed = 0, cleanTime = 0;
  // The logic's start values replace the defaults the spin boxes got in BuildMaintenancePage.
  m_Logic->StartValues(stirTime, stirSpeed, cleanTime);
  m_StirTime->setValue(stirTime);
  m_StirSpeed->setValue(stirSpeed);
  m_CleanTime->setValue(cleanTime);
  FillPositionList();
  // Each error is stored in the row numbered by its code, so a code outside
  // SERVICE_ERROR_LIST_COUNT rows is never shown.
  m_ErrorGrid->setRowCount(SERVICE_ERROR_LIST_COUNT);
  for (const auto& [code, name] : TServiceLogic::ErrorList()) {
    m_ErrorGrid->setItem(code, 0, new QTableWidgetItem(QString::number(code)));
    m_ErrorGrid->setItem(code, 1, new QTableWidgetItem(Q(name)));
  }
}

// The index type counts positions, every other type counts pumps. The old choice is kept by its
// text: "3" stays selected when there are now 5 entries, and with 2 entries the first one is
// taken.
void TFrmService::FillPositionList() {
  const QString selected = m_Position->currentText();
  const int n = m_Logic->Count(m_PosType->currentIndex() == MT_INDEX ? PAR_POSITION_COUNT : PAR_PUMP_COUNT);
  m_Position->clear();
  if (n == 0) {
    m_Position->addItem("No pumps");
    m_Position->setEnabled(false);
    return;
  }
  for (int i = 1; i <= n; ++i) m_Position->addItem(QString::number(i));
  m_Position->setEnabled(true);
  const int keep = m_Position->findText(selected);
  m_Position->setCurrentIndex(keep >= 0 ? keep : 0);
}

// The splash is used only when a toolkit application exists. Open must run before FillLists, which
// needs the counts it reads.
void TFrmService::Initialise() {
  TFrmSimpleSplash* splash = qobject_cast<QApplication*>(QCoreApplication::instance()) ? SimpleSplashForm() : nullptr;
  auto progress = [splash](const char* text) {
    if (splash) splash->ShowStatus(text);
  };
  progress("Retrieve DCB parameters");
  m_Logic->Open();
  FillLists();
  const std::filesystem::path config(m_Dispenser.ConfigFile());
  setWindowTitle(Q(config.stem().string()) + " Service Window");
  std::string root = g_Dispensers().RootDir();
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  findChild<QLineEdit*>("Mub version")->setText(Q(MubVersionText()));
  findChild<QLineEdit*>("Root directory")->setText(Q(root));
  findChild<QLineEdit*>("Configuration")->setText(Q(config.filename().string()));
  for (const auto& [caption, value] : m_Logic->VersionFields())
    if (m_Versions.count(Q(caption))) m_Versions[Q(caption)]->setText(Q(value));
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centred horizontally and a third of the way down: a 900x640 window in a 1920x1040 area at
    // (0,0) goes to (510, 133).
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 3);
  }
  // Reads the parameters now, so the parameter page is filled before the window first shows.
  DcbPageShown();
  progress("DCB parameters retrieved");
  SetStatus(1, Q(m_Logic->LevelText()));
  m_ShowPcs->setChecked(m_Dispenser.getShowPCS());
}

// The first show posts FirstActivation through a zero timer, so it runs once exec's loop is
// running and the window is on screen.
void TFrmService::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_Activated) {
    m_Activated = true;
    QTimer::singleShot(0, this, &TFrmService::FirstActivation);
  }
  raise();
  activateWindow();
}

void TFrmService::FirstActivation() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (TFrmSimpleSplash* splash = SimpleSplashForm()) splash->ShowStatus("Ready");
  }
  // Held once per window; the destructor gives the autotasks back.
  m_Logic->HoldAutotasks();
  for (QCheckBox* box : m_FeatureBoxes) box->setChecked(m_Logic->FeatureBit(box->property("bit").toInt()));
  if (m_Logic->AutotaskTimerWanted()) m_AutotaskTimer->start();
  // The last line stays readable for a moment (waiting on the dispensers' clock).
  if (SimpleSplashExists()) m_Loop.Sleep(SIMPLE_SPLASH_CLOSE_DELAY_MS);
  // The splash is destroyed even when the sleep was skipped.
  DestroySimpleSplashForm(false);
}

// ---- the parameter pages ---------------------------------------------------------------------

QWidget* TFrmService::BoundControl(int id) const {
  // Null when no control is bound to the id.
  auto it = m_Bound.find(id);
  return it == m_Bound.end() ? nullptr : it->second;
}

// Styles a control from its parameter. Bold marks an unsaved change. The text is red for a change
// out of range, blue for any other change, dark green for an unchanged indexed item, and the
// default colour otherwise.
void TFrmService::ShowBound(QWidget* control, const TQivParameter& p) {
  QFont font = control->font();
  font.setBold(p.getIsChanged());
  control->setFont(font);
  QPalette pal = control->palette();
  QColor text = QApplication::palette().color(QPalette::Text);
  if (p.getIsChanged())
    text = p.MinMaxViolation() ? COLOR_VIOLATION : COLOR_CHANGED;
  else if (p.IsIndex())
    text = COLOR_SHARED;
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::ButtonText, text);
  // The fixed read-only list applies only to plain values; items of indexed parameters depend on
  // the level alone.
  const bool writable = m_Logic->IsWritable(p) && !(p.m_Index == 0 && ShownReadOnly(p.m_Id));
  pal.setColor(QPalette::Base, writable ? QApplication::palette().color(QPalette::Base) : QColor(COLOR_INFOTIP));
  control->setPalette(pal);
  control->setToolTip(Q(p.m_Hint));
  control->setStatusTip(Q(p.m_Hint));
}

void TFrmService::RefreshParamScreen() {
  // m_Filling makes ParameterChanged and GridChanged ignore the signals that refilling the
  // controls fires.
  m_Filling = true;
  for (auto& [id, control] : m_Bound) {
    const TQivParameter* p = m_Logic->Find(id);
    if (!p) continue;
    const bool writable = m_Logic->IsWritable(*p) && !ShownReadOnly(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->setText(Q(p->m_Value));
      edit->setReadOnly(!writable);
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      list->clear();
      for (const std::string& choice : p->Choices()) list->addItem(Q(choice));
      // ChoiceOfValue returns -1 for a value that is none of the choices, and this leaves the list
      // with no selection.
      list->setCurrentIndex(p->ChoiceOfValue());
      list->setEnabled(writable);
    }
    ShowBound(control, *p);
  }
  // A positive stroke maximum caps the dispense amount; 0 leaves the cap unchanged.
  const int maxSteps = m_Logic->Count(PAR_STROKE_MAX_STEPS);
  if (maxSteps > 0) m_Amount->setMaximum(maxSteps);
  RefreshSensorInvert();
  m_Filling = false;
  m_Apply->setEnabled(m_Logic->ApplyEnabled());
}

// A refused edit refills the whole screen, so the control shows the catalogue value again.
void TFrmService::ParameterChanged(QWidget* control) {
  if (m_Filling) return;
  TQivParameter* p = m_Logic->Find(control->property(PROP_ID).toInt());
  if (!p) return;
  bool accepted = false;
  if (auto* edit = qobject_cast<QLineEdit*>(control))
    accepted = m_Logic->Edit(*p, edit->text().toStdString());
  else if (auto* list = qobject_cast<QComboBox*>(control))
    accepted = m_Logic->EditChoice(*p, list->currentIndex());
  if (!accepted) {
    RefreshParamScreen();
    return;
  }
  ShowBound(control, *p);
  m_Apply->setEnabled(m_Logic->ApplyEnabled());
}

// With n items the grid gets n+1 columns, so 6 pumps give "Pump ID", 1..6. With none it gets four
// columns and no value cells. Each cell carries its item's id and index in the roles GridChanged
// reads.
void TFrmService::FillGrid(int which) {
  QTableWidget* grid = m_Grids[which];
  const TGridDef& def = GRIDS[which];
  m_Filling = true;
  const int n = m_Logic->Count(def.countId);
  grid->clear();
  grid->setRowCount(int(def.rows.size()));
  QStringList headers{def.header};
  if (n == 0) {
    grid->setColumnCount(4);
    headers << "Waarde" << "" << "";
  } else {
    grid->setColumnCount(n + 1);
    for (int i = 1; i <= n; ++i) headers << QString::number(i);
  }
  grid->setHorizontalHeaderLabels(headers);
  grid->setColumnWidth(0, GRID_CAPTION_WIDTH);
  // With no items, column 2 is widened; every other value column is narrow.
  for (int c = 1; c < grid->columnCount(); ++c) grid->setColumnWidth(c, n == 0 && c == 2 ? GRID_VALUE_WIDTH : GRID_COLUMN_WIDTH);
  for (int r = 0; r < int(def.rows.size()); ++r) {
    auto* caption = new QTableWidgetItem(def.rows[size_t(r)].first);
    caption->setFlags(Qt::ItemIsEnabled);
    grid->setItem(r, 0, caption);
    for (int c = 1; c <= n; ++c) {
      TQivParameter* item = m_Logic->Item(def.rows[size_t(r)].second, c);
      auto* cell = new QTableWidgetItem(item ? Q(item->m_Value) : QString());
      if (item) {
        cell->setData(ROLE_ID, item->m_Id);
        cell->setData(ROLE_INDEX, item->m_Index);
      }
      const bool writable = item && m_Logic->IsWritable(*item);
      cell->setFlags(writable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::ItemIsEnabled);
      if (!writable) cell->setBackground(QColor(COLOR_INFOTIP));
      if (item && item->getIsChanged()) {
        QFont font = cell->font();
        font.setBold(true);
        cell->setFont(font);
        cell->setForeground(item->MinMaxViolation() ? COLOR_VIOLATION : COLOR_CHANGED);
      }
      grid->setItem(r, c, cell);
    }
  }
  m_Filling = false;
}

void TFrmService::FillGrids() {
  for (int g = 0; g < 3; ++g) FillGrid(g);
}

void TFrmService::GridChanged(QTableWidgetItem* cell) {
  // Caption cells and cells without an item have no id role and are ignored.
  if (m_Filling || !cell->data(ROLE_ID).isValid()) return;
  TQivParameter* item = m_Logic->Item(cell->data(ROLE_ID).toInt(), cell->data(ROLE_INDEX).toInt());
  if (!item) return;
  // m_Filling stops the setText below from coming back into this handler through itemChanged.
  m_Filling = true;
  if (!m_Logic->Edit(*item, cell->text().toStdString())) {
    cell->setText(Q(item->m_Value));
  } else {
    QFont font = cell->font();
    font.setBold(item->getIsChanged());
    cell->setFont(font);
    // A cell edited back to its stored value is no longer changed and returns to the default
    // colour.
    cell->setForeground(!item->getIsChanged()     ? QApplication::palette().color(QPalette::Text)
                        : item->MinMaxViolation() ? COLOR_VIOLATION
                                                  : COLOR_CHANGED);
  }
  m_Filling = false;
  m_Apply->setEnabled(m_Logic->ApplyEnabled());
}

void TFrmService::DcbPageShown() {
  // Without a link the sub-pages are hidden and a red notice shows in the help label instead.
  if (!m_Logic->CommValid()) {
    m_SubPages->setVisible(false);
    m_HelpLabel->setText("Er is geen communicatie met de dispenser.");
    m_HelpLabel->setStyleSheet("color: red;");
    return;
  }
  // A page that is visible, fully read and already has bound controls is not read again.
  if (m_SubPages->isVisible() && m_Logic->Parameters().m_RetrievedAllParams && !m_Bound.empty() &&
      m_SubPages->isVisibleTo(this))
    return;
  m_HelpLabel->setText("Bezig met ophalen van alle DCB parameters.");
  m_HelpLabel->setStyleSheet("");
  m_Logic->ReadParameters();
  RefreshParamScreen();
  FillGrids();
  m_HelpLabel->clear();
  m_SubPages->setVisible(true);
  // Apply is also enabled when edits are still pending from before the reread.
  m_Apply->setEnabled(m_Logic->HasPending() || m_Logic->ApplyEnabled());
}

// The sensor timer runs only on the Sensors page. Features are read again each time their page
// shows.
void TFrmService::SubPageShown(int index) {
  if (index == SUB_SENSORS) {
    RefreshSensorInvert();
    m_SensorTimer->start();
  } else {
    m_SensorTimer->stop();
  }
  if (index == SUB_FEATURES) FeaturesShown();
  if (index == SUB_TABLE) {
    // On each visit to the Table page the statistics are read straight from the controller into
    // the edits, bypassing the catalogue. A failed read leaves its field as it was.
    for (int id : {45, 53, 49, 48}) {
      auto* edit = qobject_cast<QLineEdit*>(BoundControl(id));
      int32_t value = 0;
      if (edit && !TQivBinary::Error(m_Dispenser.Client()->CmdGetParameter(id, 0, value))) {
        const QSignalBlocker block(edit);
        edit->setText(QString::number(value));
      }
    }
  }
}

// Names come from the dispenser configuration; input k uses item Bit()+1 of the invert parameter.
// The list position comes from the choice, or 0. A numeric value 0 or 1 then overrides it, so "1"
// shows YES. A row without a parameter, or one the level may not write, is disabled.
void TFrmService::RefreshSensorInvert() {
  const TSensors& sensors = gDispenserConfig().Sensors();
  for (int k = 0; k < SENSOR_INPUT_COUNT; ++k) {
    const TSensor* s = k < sensors.Count() ? sensors[k] : nullptr;
    m_SensorName[k]->setText(s ? Q(s->Name()) : QString());
    TQivParameter* p = s ? m_Logic->Item(PAR_SENSOR_INVERT, s->Bit() + 1) : nullptr;
    const QSignalBlocker block(m_SensorInvert[k]);
    m_SensorInvert[k]->setCurrentIndex(p ? std::max(0, p->ChoiceOfValue()) : 0);
    if (p) {
      int64_t v = 0;
      if (TQivText::IsNumber(p->m_Value, &v) && (v == 0 || v == 1)) m_SensorInvert[k]->setCurrentIndex(int(v));
      ShowBound(m_SensorInvert[k], *p);
    }
    m_SensorInvert[k]->setEnabled(p && m_Logic->IsWritable(*p));
  }
  RedrawSensorState();
}

void TFrmService::RedrawSensorState() {
  const TServiceSensorsView view = m_Logic->RedrawSensorState();
  for (int k = 0; k < SENSOR_INPUT_COUNT && k < int(view.inputs.size()); ++k) {
    const TServiceSensorView& v = view.inputs[size_t(k)];
    m_SensorState[k]->setText(Q(v.state));
    // The logic counts colours blue-green-red.
    const QColor color(int(v.color & 0xFF), int((v.color >> 8) & 0xFF), int((v.color >> 16) & 0xFF));
    m_SensorState[k]->setStyleSheet(QString("background: %1;").arg(color.name()));
  }
  m_TablePosition->setText(Q(view.tablePosition));
}

void TFrmService::FeaturesShown() {
  // When the read fails, every box is shown unchecked.
  const bool ok = m_Logic->ReadFeatures();
  for (QCheckBox* box : m_FeatureBoxes) {
    const QSignalBlocker block(box);
    box->setChecked(ok && m_Logic->FeatureBit(box->property("bit").toInt()));
  }
}

// ---- status bar, questions, level --------------------------------------------------------------

void TFrmService::SetStatus(int panel, const QString& text) {
  m_Status[panel]->setText(text);
  // The level panel keeps its width unless the level's name needs more: the name is never cut.
  if (panel == STATUS_PANEL_LEVEL)
    m_Status[panel]->setFixedWidth(std::max(STATUS_LEVEL_WIDTH, m_Status[panel]->sizeHint().width()));
  // repaint draws the text at once, which matters when status is set during a long exchange.
  m_Status[panel]->repaint();
}

QString TFrmService::StatusText(int panel) const { return m_Status[panel]->text(); }

// Returns the first queued answer when there is one; otherwise shows a question box and returns
// the button pressed.
int TFrmService::Ask(const QString& text, int buttons) {
  auto& answers = NextAnswers();
  if (!answers.empty()) {
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  return QMessageBox::question(this, windowTitle(), text, QMessageBox::StandardButtons(buttons));
}

bool TFrmService::eventFilter(QObject* watched, QEvent* event) {
  // A double-click on the bar or either panel changes the level and is consumed.
  if (event->type() == QEvent::MouseButtonDblClick &&
      (qobject_cast<QStatusBar*>(watched) || watched == m_Status[0] || watched == m_Status[1])) {
    ChangeLevel();
    return true;
  }
  // When a bound control gains focus, its hint (the status tip set by ShowBound) goes to panel 0.
  if (event->type() == QEvent::FocusIn) {
    if (auto* w = qobject_cast<QWidget*>(watched); w && w->property(PROP_ID).isValid())
      SetStatus(0, w->statusTip());
  }
  return QDialog::eventFilter(watched, event);
}

void TFrmService::ChangeLevel() {
  // The manager's login: the one-time key of this library in the caption, then the codes of the
  // installation's settings; a wrong password keeps the level.
  std::string password;
  // A cancelled login leaves the level unchanged.
  if (!QivLoginDialog(password, m_Loop.Now())) return;
  const TAccessCodes codes = ReadInstallationAccessCodes(m_Dispenser.RootDir());
  TOneTimeLogin& otl = TOneTimeLogin::theInstance();
  otl.SetSecret(codes.OneTimeSecret);
  // The one-time key is tried first; only when it is not recognised are the installation's codes
  // checked, starting from the current level.
  TUserLevel level = otl.getUserLevel(password);
  if (level == ulUnknown) level = getUserLevel(password, m_Logic->UserLevel(), codes);
  // The password text is overwritten with zeros once the level is known.
  std::fill(password.begin(), password.end(), '\0');
  SetUserLevel(level);
  // Writability depends on the level, so the controls and grids are filled again.
  RefreshParamScreen();
  FillGrids();
}

void TFrmService::ShowHelp() {
  QWidget* focus = QApplication::focusWidget();
  // Only controls carrying a parameter id have help; grid cells and other widgets get nothing.
  if (!focus || !focus->property(PROP_ID).isValid()) return;
  const TQivParameter* p = m_Logic->Find(focus->property(PROP_ID).toInt());
  const QString text = p ? QString("Parameter id: %1\n\rParameternaam: %2\n\r\n\r%3")
                               .arg(p->m_Id)
                               .arg(Q(TQivText::GetParameterById(p->m_Id)))
                               .arg(Q(p->m_Description))
                         : QString("No help found");
  Ask(text, QMessageBox::Ok);
}

void TFrmService::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    ShowHelp();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFrmService::RunAction(QPushButton* button, const std::function<void()>& action) {
  // One action at a time on the dispenser's link; the Stop buttons act between commands.
  if (m_Running) return;
  m_Running = true;
  button->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  action();
  QApplication::restoreOverrideCursor();
  button->setEnabled(true);
  m_Running = false;
}

// ---- Apply and Close ---------------------------------------------------------------------------

void TFrmService::ApplyClicked() {
  // Maps the box's Yes, No and Yes-to-all to the logic's answers. Refused values are counted in
  // the status bar and listed in a box, and every view is refilled afterwards.
  if (m_Running) return;
  const TServiceApplyReport report = m_Logic->Apply([this](const std::string& question) {
    const int answer = Ask(Q(question), QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll);
    return answer == QMessageBox::YesToAll ? scYesToAll : answer == QMessageBox::Yes ? scYes : scNo;
  });
  if (!report.refused.empty()) {
    QString text = "These values are out of range or may not be changed at this level; they were not written:\n";
    for (const std::string& r : report.refused) text += Q(r) + "\n";
    SetStatus(0, QString("%1 value(s) not written").arg(report.refused.size()));
    Ask(text, QMessageBox::Ok);
  }
  RefreshParamScreen();
  FillGrids();
  RefreshSensorInvert();
  m_Apply->setEnabled(m_Logic->ApplyEnabled());
}

void TFrmService::CloseClicked() {
  // m_Closing stops a second close from running while the backup below waits.
  if (m_Closing) return;
  // A running stir or action is stopped before any question is asked.
  if (m_Logic->StirringCanister() != 0) m_Logic->StopStirring();
  if (m_Running) m_Logic->Stop();
  if (m_Logic->HasPending()) {
    // The autotask timer pauses while the question is open and starts again only if the close is
    // cancelled.
    m_AutotaskTimer->stop();
    const int answer = Ask("One or more parameters are changed. Would you like to save them before closing?",
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) {
      if (m_Logic->AutotaskTimerWanted()) m_AutotaskTimer->start();
      return;
    }
    if (answer == QMessageBox::Yes)
      ApplyClicked();
    else
      m_Logic->DiscardChanges();
  }
  m_Closing = true;
  // Only after values were written is the backup made, with the window disabled and the timers
  // stopped so that nothing else uses the link.
  if (m_Logic->Applied()) {
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_SensorTimer->stop();
    m_AutotaskTimer->stop();
    std::string message;
    m_Logic->Backup(message);
    QApplication::restoreOverrideCursor();
    setEnabled(true);
  }
  done(QDialog::Accepted);
}

// Escape and the window's close button take the same path as Close, so pending changes are always
// asked about.
void TFrmService::reject() { CloseClicked(); }

// The level is set before Initialise, so the groups are already enabled or hidden when the window
// first shows. exec returns Accepted through done in CloseClicked.
int RunServiceWindow(TDispenser& dispenser, TEventLoop& loop, int userLevel) {
  if (dispenser.Client() == nullptr) throw EMubError("The dispenser has no link to its controller");
  TFrmService form(dispenser, loop);
  form.SetUserLevel(userLevel);
  form.Initialise();
  return form.exec();
}
