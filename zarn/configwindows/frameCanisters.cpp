// The canister page.
#include "frameCanisters.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ServiceWindowLogic.h"

namespace {
// Fill writes each row's canister id into every item, but SelectedId and FillRow read it only from
// this column.
constexpr int COL_NAME = 0;
constexpr int COL_BAR = 1;
// Fill writes exactly this many cells per row, in the order name, bar, current, maximum, warning,
// minimum; cells from index 2 on are right-aligned as numbers.
constexpr int COLUMN_COUNT = 6;
// Roles above Qt::UserRole stay clear of Qt's own roles. Fill sets ROLE_FRACTION and ROLE_COLOR
// only on the bar cell of valid rows, and the delegate treats a missing fraction as "no bar".
constexpr int ROLE_FRACTION = Qt::UserRole + 1;
constexpr int ROLE_COLOR = Qt::UserRole + 2;
constexpr int ROLE_ID = Qt::UserRole + 3;
constexpr int BAR_MARGIN = 2;
// The name column starts at this width; the level columns fit their captions and values, and the
// bar column takes the rest.
constexpr int NAME_COLUMN_WIDTH = 140;
// A row below its minimum gets the red background even when it is also below its warning level;
// the amber one is for rows below the warning level only.
const QColor WARNING_BACKGROUND(255, 236, 179);
const QColor MINIMUM_BACKGROUND(255, 199, 199);

// Stored colours are 0x00BBGGRR.
QColor FromStored(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The contents bar: the colorant's colour over the contents fraction; white as a black outline;
// the empty rest outlined in dash-dot silver.
class TBarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The default painting runs first so the selection highlight stays under the bar. Example: a 104
  // px wide cell loses BAR_MARGIN on each side, leaving r 100 px wide; a fraction of 0.375 gives
  // filled = 37 px, truncated toward zero.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(p, option, index);
    if (!index.data(ROLE_FRACTION).isValid()) return;
    const double fraction = index.data(ROLE_FRACTION).toDouble();
    const QColor color = FromStored(index.data(ROLE_COLOR).toInt());
    const QRect r = option.rect.adjusted(BAR_MARGIN, BAR_MARGIN, -BAR_MARGIN, -BAR_MARGIN);
    const int filled = static_cast<int>(r.width() * fraction);
    p->save();
    QPen rest(QColor(192, 192, 192));
    rest.setStyle(Qt::DashDotLine);
    p->setPen(rest);
    p->setBrush(Qt::NoBrush);
    // The outline is shrunk by one pixel because a 1 px pen draws one pixel past the rectangle's
    // right and bottom edges, which would spill into the margin.
    p->drawRect(r.adjusted(0, 0, -1, -1));
    const QRect bar(r.left(), r.top(), filled, r.height());
    // White would not show on the white cell, so a white colorant is outlined in black instead of
    // filled.
    if (color == Qt::white) {
      p->setPen(Qt::black);
      p->drawRect(bar.adjusted(0, 0, -1, -1));
    } else {
      p->fillRect(bar, color);
    }
    p->restore();
  }
};
}  // namespace

TfraCanisters::TfraCanisters(QWidget* Parent) : QWidget(Parent) {
  setObjectName("fraCanisters");
  lvCanisters = new QTableWidget(0, COLUMN_COUNT);
  lvCanisters->setObjectName("lvCanisters");
  lvCanisters->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvCanisters->setSelectionMode(QAbstractItemView::SingleSelection);
  lvCanisters->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvCanisters->verticalHeader()->setVisible(false);
  // The delegate is parented to the table, so the table deletes it; it paints only the bar column.
  lvCanisters->setItemDelegateForColumn(COL_BAR, new TBarDelegate(lvCanisters));
  lvCanisters->setStatusTip("Double click a canister to fill it");
  QHeaderView* header = lvCanisters->horizontalHeader();
  // The bar column takes the spare width, and the level columns fit their contents. The name
  // column keeps the fixed width that Init gives it.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(COL_BAR, QHeaderView::Stretch);
  for (int c = COL_BAR + 1; c < COLUMN_COUNT; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  btnFill = new QPushButton("Fill...");
  btnFill->setObjectName("btnFillCanister");
  btnFill->setStatusTip("Fill the selected canister");
  btnEmpty = new QPushButton("Empty...");
  btnEmpty->setObjectName("btnEmptyCanister");
  btnEmpty->setStatusTip("Empty the selected canister into a can");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnEmpty);
  buttons->addWidget(btnFill);
  auto* main = new QVBoxLayout(this);
  main->addWidget(lvCanisters);
  main->addLayout(buttons);
  // This is the default question box; SetAskYesNo replaces it.
  FAskYesNo = [this](const QString& m) {
    return QMessageBox::question(this, windowTitle(), m, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // A double click and the Fill button both go through FillRow. When nothing is selected,
  // currentRow is -1 and FillRow returns.
  connect(lvCanisters, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { FillRow(row); });
  connect(btnFill, &QPushButton::clicked, this, [this] { FillRow(lvCanisters->currentRow()); });
  // SelectedId returns 0 when no row is current, so nothing happens without a selection. The list
  // is redrawn with the same filter whatever EmptyCanister does.
  connect(btnEmpty, &QPushButton::clicked, this, [this] {
    const int id = SelectedId();
    if (id <= 0 || !FLogic) return;
    if (!FAskYesNo(QString("Empty canister %1 completely into a can?").arg(id))) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FLogic->EmptyCanister(id);
    QApplication::restoreOverrideCursor();
    Fill(FBelowWarningOnly);
    if (FOnListChanged) FOnListChanged();
  });
}

// Init must run before Fill, because Fill and the buttons do nothing while FLogic is null.
void TfraCanisters::Init(TZarnServiceLogic* Logic) {
  FLogic = Logic;
  QStringList headers;
  // The level captions in two lines ("Maximum" over "Level [L]"): so all six fit side by side in
  // the window's smallest width.
  for (const auto& c : FLogic->CanisterColumns()) {
    QString caption = QString::fromStdString(c);
    const qsizetype space = caption.indexOf(' ');
    // The first caption (the name) stays on one line; in the others the first space becomes a line
    // break, so "Maximum Level [L]" becomes "Maximum" over "Level [L]". A caption without a space
    // stays as it is.
    if (headers.size() > COL_NAME && space >= 0) caption[space] = '\n';
    headers << caption;
  }
  lvCanisters->setHorizontalHeaderLabels(headers);
  lvCanisters->setColumnWidth(COL_NAME, NAME_COLUMN_WIDTH);
  // The bar column never gets narrower than its caption.
  lvCanisters->horizontalHeader()->setMinimumSectionSize(
      std::min(lvCanisters->horizontalHeader()->sectionSizeHint(COL_BAR), NAME_COLUMN_WIDTH));
}

void TfraCanisters::Fill(bool bBelowWarningOnly) {
  // The filter is stored before the null check, so later redraws after a fill or an empty keep the
  // same view.
  FBelowWarningOnly = bBelowWarningOnly;
  if (!FLogic) return;
  const auto rows = FLogic->CanisterRows(bBelowWarningOnly);
  // The row count is set to the new list, and setItem replaces any old items, so a shorter list
  // leaves no stale rows.
  lvCanisters->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const TCanisterRow& r = rows[static_cast<size_t>(i)];
    const QStringList cells{QString::fromStdString(r.Name), "", QString::fromStdString(r.Current),
                            QString::fromStdString(r.Maximum), QString::fromStdString(r.Warning),
                            QString::fromStdString(r.Minimum)};
    for (int c = 0; c < COLUMN_COUNT; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setData(ROLE_ID, r.Id);
      if (c >= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (r.BelowMinimum) item->setBackground(MINIMUM_BACKGROUND);
      else if (r.BelowWarning) item->setBackground(WARNING_BACKGROUND);
      if (r.BelowMinimum || r.BelowWarning)
        item->setToolTip(r.BelowMinimum ? "Below the minimum level: fill this canister" : "Below the warning level");
      lvCanisters->setItem(i, c, item);
    }
    // A row that is not Valid gets no bar data, so its bar cell paints only its default
    // background.
    if (r.Valid) {
      lvCanisters->item(i, COL_BAR)->setData(ROLE_FRACTION, r.Fraction);
      lvCanisters->item(i, COL_BAR)->setData(ROLE_COLOR, r.Color);
    }
  }
  const bool connected = FLogic->Connected();
  // Fill and Empty need a connection and at least one row. Whether Empty is visible at all is
  // decided by the logic.
  btnFill->setEnabled(connected && !rows.empty());
  btnEmpty->setVisible(FLogic->EmptyAllowed());
  btnEmpty->setEnabled(connected && !rows.empty());
}

bool TfraCanisters::NeedsBelowWarningSwitch() const {
  if (!FLogic) return false;
  // An empty list while canisters exist means the below-warning filter hid them all, and the
  // switch is the only way back. Otherwise the scroll range is checked as well, because the bar
  // may report hidden before the table is shown.
  if (lvCanisters->rowCount() == 0) return FLogic->CanisterCount() > 0;
  return lvCanisters->verticalScrollBar()->isVisible() ||
         lvCanisters->verticalScrollBar()->maximum() > lvCanisters->verticalScrollBar()->minimum();
}

int TfraCanisters::SelectedId() const {
  const int row = lvCanisters->currentRow();
  // This returns 0 when there is no current row or no item in it; callers treat 0 as "nothing
  // selected".
  if (row < 0 || !lvCanisters->item(row, COL_NAME)) return 0;
  return lvCanisters->item(row, COL_NAME)->data(ROLE_ID).toInt();
}

void TfraCanisters::FillRow(int Row) {
  // When not connected, a fill is refused silently. The Fill button is disabled then, but a double
  // click still reaches this method.
  if (!FLogic || Row < 0 || !lvCanisters->item(Row, COL_NAME) || !FLogic->Connected()) return;
  const int id = lvCanisters->item(Row, COL_NAME)->data(ROLE_ID).toInt();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool changed = FLogic->FillCanister(id);
  QApplication::restoreOverrideCursor();
  // The list is redrawn and the window notified only when FillCanister reports a change, so a
  // cancelled fill leaves the list as it was.
  if (changed) {
    Fill(FBelowWarningOnly);
    if (FOnListChanged) FOnListChanged();
  }
}
