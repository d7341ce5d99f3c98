// The maintenance page.
#include "frameMaintenance.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ServiceWindowLogic.h"

namespace {
constexpr int BUTTON_WIDTH = 180;
constexpr int BUTTON_HEIGHT = 40;

// Builds an unparented button with the object name that tests and style sheets look up, a
// status-bar tip and a fixed minimum size. The grid in the constructor later puts it into the
// frame.
QPushButton* Button(const QString& caption, const QString& name, const QString& tip) {
  auto* b = new QPushButton(caption);
  b->setObjectName(name);
  b->setStatusTip(tip);
  b->setMinimumSize(BUTTON_WIDTH, BUTTON_HEIGHT);
  return b;
}
}  // namespace

TfraMaintenance::TfraMaintenance(QWidget* Parent) : QWidget(Parent) {
  setObjectName("fraMaintenance");
  btnReset = Button("Reset dispenser", "btnReset", "Restart the dispenser's controller");
  btnMorningProgram = Button("Morning program", "btnMorningProgram", "Purge every canister");
  btnCleanNozzles = Button("Clean nozzles", "btnCleanNozzles", "Clean the nozzle of every canister");
  btnAirRemoval = Button("Air removal", "btnAirRemoval", "Purge strokes that remove air from every pump");
  auto* grid = new QGridLayout(this);
  grid->addWidget(btnReset, 0, 0);
  grid->addWidget(btnMorningProgram, 1, 0);
  grid->addWidget(btnCleanNozzles, 2, 0);
  grid->addWidget(btnAirRemoval, 3, 0);
  // Column 1 and row 4 are empty stretch cells. They keep the column of buttons at its minimum
  // width in the top-left corner, however large the page grows.
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);
  connect(btnReset, &QPushButton::clicked, this, [this] { Run(maReset); });
  connect(btnMorningProgram, &QPushButton::clicked, this, [this] { Run(maMorningProgram); });
  connect(btnCleanNozzles, &QPushButton::clicked, this, [this] { Run(maCleanNozzles); });
  connect(btnAirRemoval, &QPushButton::clicked, this, [this] { Run(maAirRemoval); });
}

void TfraMaintenance::Init(TZarnServiceLogic* Logic) {
  FLogic = Logic;
  // The buttons are usable only when a logic is given, it has a dispenser and nothing is running.
  // Init with nullptr turns them all off.
  SetButtonsEnabled(FLogic && FLogic->HasDispenser() && !FLogic->Running());
}

void TfraMaintenance::SetButtonsEnabled(bool b) {
  for (QPushButton* btn : {btnReset, btnMorningProgram, btnCleanNozzles, btnAirRemoval}) btn->setEnabled(b);
}

void TfraMaintenance::Run(int Action) {
  // Before Init there is no logic, and a click does nothing.
  if (!FLogic) return;
  // The callback turns the buttons off and sets the wait cursor when told busy, and undoes both
  // when told not busy. Qt override cursors stack, so each busy call needs a matching not-busy
  // call before the normal cursor comes back.
  FLogic->RunMaintenance(static_cast<TMaintenanceAction>(Action), [this](bool busy) {
    SetButtonsEnabled(!busy);
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  });
}
