// The session details window.
#include "FMeasurementSessionDetails.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "FSessionCurve.h"
#include "QivUnits.h"
#include "MeasurementSessionMgr.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// For example, 0x00336699 gives rgb(153,102,51): the low byte is red and the third byte is blue.
QString ColourStyle(int bgr) {
  // Colours are stored as the toolkit's 0x00BBGGRR.
  return QString("background-color: rgb(%1,%2,%3); border: 1px solid gray;")
      .arg(bgr & 0xFF)
      .arg((bgr >> 8) & 0xFF)
      .arg((bgr >> 16) & 0xFF);
}

// Numbers with one decimal separator ("." or ","); speeds and delays whole numbers only.
QValidator* DecimalValidator(QObject* parent) {
  // Also accepts an empty text or a lone separator while typing. Whether the text reads as a
  // number is left to the Set...Text and SetCellText methods.
  return new QRegularExpressionValidator(QRegularExpression("[0-9]*[.,]?[0-9]*"), parent);
}
// Dispense cells: digits, one decimal separator (either key gives the display separator), and
// Enter moves on to the next dispense cell.
class TDispenseCellDelegate : public QStyledItemDelegate {
 public:
  // Keeps a reference to the form's logic, not a copy, so NextDispenseCell sees the session's
  // current points.
  TDispenseCellDelegate(QTableWidget* Grid, const TSessionDetailsLogic& Details)
      : QStyledItemDelegate(Grid), FGrid(Grid), FDetails(Details) {}

  // Only line-edit editors get the validator; any other editor is returned unchanged.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setValidator(DecimalValidator(e));
    return w;
  }

 protected:
  // Both separator keys are swallowed. The display separator is inserted only when the text has
  // neither "." nor ",", so a second press does nothing.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QLineEdit*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->text() == "." || key->text() == ",") {
        const QChar sep = QChar(DisplayDecimalSep());
        if (!editor->text().contains('.') && !editor->text().contains(',')) editor->insert(sep);
        return true;
      }
      // Commits and closes the editor before choosing the next cell, because committing fires
      // itemChanged, which may schedule a grid refill. Rows are converted to logic rows here:
      // table row + 1, because logic row 0 is the header.
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const int row = FGrid->currentRow() + 1, col = FGrid->currentColumn();
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        const auto next = FDetails.NextDispenseCell(row, col);
        // NextDispenseCell answers {0, 0} when no point has dispenses, so nothing is opened.
        // Otherwise the logic row is turned back into a table row by subtracting 1.
        if (next.first > 0) {
          QTableWidget* grid = FGrid;
          // This is queued after any refill that itemChanged scheduled, so grid->item() returns
          // the item of the rebuilt grid.
          QTimer::singleShot(0, grid, [grid, next] {
            grid->setCurrentCell(next.first - 1, next.second);
            grid->editItem(grid->item(next.first - 1, next.second));
          });
        }
        // Returning true keeps the default Enter handling from acting on the key as well.
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  QTableWidget* FGrid;
  const TSessionDetailsLogic& FDetails;
};
}  // namespace

// Fill and place only after building: Place uses the height that BuildControls set with resize().
TMeasurementSessionDetailsForm::TMeasurementSessionDetailsForm(TZarnLogic* Logic, TMeasurementSession* Session,
                                                               QWidget* Parent)
    : QDialog(Parent), FDetails(Logic, Session) {
  setObjectName("MeasurementSessionDetailsForm");
  BuildControls();
  FillIn();
  Place();
}

// Clears the session's update callback while the window still exists.
TMeasurementSessionDetailsForm::~TMeasurementSessionDetailsForm() { FDetails.Session().SetOnUpdate(nullptr); }

// The form lives on the stack, so it is destroyed when exec() returns.
void TMeasurementSessionDetailsForm::Execute(TZarnLogic* Logic, TMeasurementSession* Session, QWidget* Parent) {
  TMeasurementSessionDetailsForm form(Logic, Session, Parent);
  form.exec();
}

void TMeasurementSessionDetailsForm::BuildControls() {
  QFont f("Arial");
  f.setPixelSize(13);
  setFont(f);
  auto* top = new QVBoxLayout(this);

  auto* settings = new QGroupBox("Settings", this);
  auto* grid = new QGridLayout(settings);
  // Each field takes two grid columns: the label at col*2 and the edit at col*2+1. For example,
  // field column 2 puts the can size in grid columns 4 and 5.
  auto field = [&](const QString& label, int row, int col, bool bReadOnly) {
    auto* l = new QLabel(label, settings);
    auto* e = new QLineEdit(settings);
    e->setReadOnly(bReadOnly);
    e->setAlignment(Qt::AlignRight);
    grid->addWidget(l, row, col * 2);
    grid->addWidget(e, row, col * 2 + 1);
    return std::make_pair(l, e);
  };
  edPump = field("Pump", 0, 0, true).second;
  edPump->setAlignment(Qt::AlignLeft);
  pnlColour = new QFrame(settings);
  pnlColour->setMinimumSize(40, 20);
  grid->addWidget(new QLabel("Colorant", settings), 1, 0);
  grid->addWidget(pnlColour, 1, 1);
  edCreated = field("Created", 2, 0, true).second;
  edCreated->setAlignment(Qt::AlignLeft);
  edDensity = field("Density [kg/L]", 3, 0, false).second;
  edSpeedUp = field("Speed up [steps/s]", 0, 1, false).second;
  edSpeedDown = field("Speed down [steps/s]", 1, 1, false).second;
  edDelayTop = field("Delay top [ms]", 2, 1, false).second;
  edDelayBottom = field("Delay bottom [ms]", 3, 1, false).second;
  // Both the label and the edit are kept, so FillIn can hide them together.
  auto canSize = field(Q(FDetails.CanSizeLabel()), 0, 2, false);
  lblCanSize = canSize.first;
  edCanSize = canSize.second;
  SpeedButtonNote = new QToolButton(settings);
  SpeedButtonNote->setText("...");
  grid->addWidget(new QLabel("Note", settings), 1, 4);
  grid->addWidget(SpeedButtonNote, 1, 5, Qt::AlignLeft);
  ButtonStir = new QPushButton("Stir", settings);
  ButtonAirRemove = new QPushButton("Air Remove", settings);
  CheckBoxTareBeforeDispense = new QCheckBox("Tare Before Dispense", settings);
  grid->addWidget(ButtonStir, 2, 4);
  grid->addWidget(ButtonAirRemove, 2, 5);
  grid->addWidget(CheckBoxTareBeforeDispense, 3, 4, 1, 2);
  top->addWidget(settings);

  // Speeds and delays accept only whole numbers from 0 upwards.
  for (QLineEdit* e : {edSpeedUp, edSpeedDown, edDelayTop, edDelayBottom})
    e->setValidator(new QIntValidator(0, INT32_MAX, e));
  for (QLineEdit* e : {edDensity, edCanSize}) e->setValidator(DecimalValidator(e));

  auto* split = new QSplitter(Qt::Horizontal, this);
  sgMeasurementSessions = new QTableWidget(split);
  sgMeasurementSessions->verticalHeader()->setVisible(false);
  sgMeasurementSessions->verticalHeader()->setDefaultSectionSize(GRID_ROW_HEIGHT);
  sgMeasurementSessions->setSelectionMode(QAbstractItemView::SingleSelection);
  sgMeasurementSessions->setItemDelegate(new TDispenseCellDelegate(sgMeasurementSessions, FDetails));
  // Without logic the curve gets a null unit; with logic, Settings() must not be null here.
  FCurve = new TSessionCurveView(&FDetails.Session(), FDetails.Logic() ? FDetails.Logic()->Settings()->SmallVolUnit() : nullptr,
                                 split);
  split->addWidget(sgMeasurementSessions);
  split->addWidget(FCurve);
  // When the splitter grows, the grid and the curve share the extra width 3:2.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  top->addWidget(split, 1);

  auto* buttons = new QHBoxLayout;
  btnStart = new QPushButton("Start", this);
  btnClose = new QPushButton("&Close", this);
  buttons->addStretch(1);
  buttons->addWidget(btnStart);
  buttons->addWidget(btnClose);
  top->addLayout(buttons);

  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnStart, &QPushButton::clicked, this, [this] { Start(); });
  // Wraps a no-argument logic action so that a std::exception goes to the application's handler
  // instead of leaving the Qt slot. This needs Logic() to be non-null.
  auto guarded = [this](void (TSessionDetailsLogic::*action)()) {
    return [this, action] {
      try {
        (FDetails.*action)();
      } catch (const std::exception& e) {
        FDetails.Logic()->ApplicationException(e);
      }
    };
  };
  connect(ButtonStir, &QPushButton::clicked, this, guarded(&TSessionDetailsLogic::Stir));
  connect(ButtonAirRemove, &QPushButton::clicked, this, guarded(&TSessionDetailsLogic::AirRemove));
  connect(SpeedButtonNote, &QToolButton::clicked, this, [this] {
    bool ok = false;
    const QString note = QInputDialog::getText(this, "Define note", "Enter note.", QLineEdit::Normal,
                                               Q(FDetails.Session().Note()), &ok);
    // Cancelling leaves the note as it is; accepting an empty text clears it.
    if (!ok) return;
    FDetails.SetNote(note.toStdString());
    SpeedButtonNote->setToolTip(Q(FDetails.NoteHint()));
  });
  // The text is stored only outside filling, but the curve is redrawn after every edit either way.
  auto onText = [this](QLineEdit* e, void (TSessionDetailsLogic::*set)(const std::string&)) {
    connect(e, &QLineEdit::textEdited, this, [this, set](const QString& t) {
      if (!FFilling) (FDetails.*set)(t.toStdString());
      FCurve->update();
    });
  };
  onText(edDensity, &TSessionDetailsLogic::SetDensityText);
  onText(edSpeedUp, &TSessionDetailsLogic::SetSpeedUpText);
  onText(edSpeedDown, &TSessionDetailsLogic::SetSpeedDownText);
  onText(edDelayTop, &TSessionDetailsLogic::SetDelayTopText);
  onText(edDelayBottom, &TSessionDetailsLogic::SetDelayBottomText);
  onText(edCanSize, &TSessionDetailsLogic::SetCanSizeText);
  connect(sgMeasurementSessions, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // FFilling blocks this handler while the form writes items itself, in FillGrid and in the
    // revert below.
    if (FFilling) return;
    // The grid's first row is the table's header row.
    if (FDetails.SetCellText(item->row() + 1, item->column(), item->text().toStdString())) {
      // Later: the cell's editor is still being closed.
      QTimer::singleShot(0, this, [this] { FillGrid(); });
    } else {
      // When the stored value did not change, the cell shows it again. For example, "." over a
      // "--" cell stores "not measured" and shows "--" again. FFilling keeps this setText from
      // re-entering the handler.
      FFilling = true;
      item->setText(Q(FDetails.Cell(item->row() + 1, item->column())));
      FFilling = false;
    }
  });
  resize(980, 620);
}

void TMeasurementSessionDetailsForm::FillIn() {
  // FFilling stays set through every setText so the handlers ignore them. It is cleared before
  // FillGrid, which sets it again itself.
  FFilling = true;
  setWindowTitle(Q(FDetails.Caption()));
  edPump->setText(Q(FDetails.PumpText()));
  pnlColour->setStyleSheet(ColourStyle(FDetails.Session().ColourantColor()));
  edCreated->setText(Q(FDetails.CreatedText()));
  edDensity->setText(Q(FDetails.DensityText()));
  edSpeedUp->setText(QString::number(FDetails.Session().PumpSpeedUp()));
  edSpeedDown->setText(QString::number(FDetails.Session().PumpSpeedDown()));
  edDelayTop->setText(QString::number(FDetails.Session().PumpDelayTop()));
  edDelayBottom->setText(QString::number(FDetails.Session().PumpDelayBottom()));
  edCanSize->setText(Q(FDetails.CanSizeText()));
  const bool bEditable = FDetails.FieldsEditable();
  // The edits are made read-only rather than disabled, so values of an opened session can still be
  // selected.
  for (QLineEdit* e : {edDensity, edSpeedUp, edSpeedDown, edDelayTop, edDelayBottom, edCanSize}) e->setReadOnly(!bEditable);
  edCanSize->setVisible(FDetails.CanSizeVisible());
  lblCanSize->setVisible(FDetails.CanSizeVisible());
  SpeedButtonNote->setToolTip(Q(FDetails.NoteHint()));
  FFilling = false;
  FillGrid();
}

void TMeasurementSessionDetailsForm::FillGrid() {
  FFilling = true;
  QTableWidget* g = sgMeasurementSessions;
  const int fixed = FDetails.FixedColumns();
  // clear() drops every item and header; the whole table is rebuilt on each call.
  g->clear();
  g->setColumnCount(FDetails.ColumnCount());
  // Logic row 0 becomes the header labels, so the table has one row fewer, and table row r-1 shows
  // logic row r.
  g->setRowCount(FDetails.RowCount() - 1);
  QStringList headers;
  for (const auto& h : FDetails.Headers()) headers << Q(h);
  g->setHorizontalHeaderLabels(headers);
  // Fixed columns get a set width. Dispense columns get the logic's share of the grid's current
  // width, but never less than the minimum.
  for (int c = 0; c < g->columnCount(); ++c)
    g->setColumnWidth(c, c < fixed ? TSessionDetailsLogic::FIXED_COLUMN_WIDTH
                                   : std::max(MIN_DISPENSE_COLUMN_WIDTH, FDetails.DispenseColumnWidth(g->width())));
  const QBrush buttonFace = g->palette().button();
  for (int r = 1; r < FDetails.RowCount(); ++r) {
    for (int c = 0; c < g->columnCount(); ++c) {
      auto* item = new QTableWidgetItem(Q(FDetails.Cell(r, c)));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Only cells the logic marks as selectable are editable. Non-editable fixed cells get the
      // button colour, while other non-editable cells keep the normal background.
      if (FDetails.CellSelectable(r, c)) {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
      } else {
        item->setFlags(Qt::ItemIsEnabled);
        if (c < fixed) item->setBackground(buttonFace);
      }
      g->setItem(r - 1, c, item);
    }
  }
  FFilling = false;
  FCurve->update();
}

void TMeasurementSessionDetailsForm::Start() {
  // Start and Close stay off during the run. TBack's destructor turns them back on however this
  // method is left, including by a throw.
  btnStart->setEnabled(false);
  btnClose->setEnabled(false);
  sgMeasurementSessions->clearSelection();
  struct TBack {
    QPushButton *S, *C;
    ~TBack() {
      S->setEnabled(true);
      C->setEnabled(true);
    }
  } back{btnStart, btnClose};
  // Logic() and its Settings() must not be null. The unit is captured for the picture writer.
  const TUnit* unit = FDetails.Logic()->Settings()->SmallVolUnit();
  try {
    // FillGrid is the progress callback, so the grid follows the run; the writer saves the curve
    // picture alongside the reports.
    FDetails.Start(
      CheckBoxTareBeforeDispense->isChecked(), [this] { FillGrid(); },
        [unit](TMeasurementSession& s, const std::string& file) { return SaveSessionCurvePng(s, unit, file); });
  } catch (const std::exception& e) {
    // Errors the run does not show itself must not leave the event handler.
    FDetails.Logic()->ApplicationException(e);
  }
  // A final refill shows the session's state after the run, including after an error.
  FillGrid();
}

// Without a primary screen, the window stays where Qt placed it.
void TMeasurementSessionDetailsForm::Place() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect work = screen->availableGeometry();
  // A screen no larger than 800x600 in both sides gets the window maximised. Otherwise only y
  // changes, to (work bottom − height)/2 and at least 0. For example, bottom 1039 and height 620
  // give 209.
  if (screen->geometry().width() <= SMALL_DESKTOP_WIDTH && screen->geometry().height() <= SMALL_DESKTOP_HEIGHT) {
    setWindowState(Qt::WindowMaximized);
    return;
  }
  move(x(), std::max(0, (work.bottom() - height()) / 2));
}
