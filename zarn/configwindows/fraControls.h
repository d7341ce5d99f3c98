// Makers of the configuration frames' input controls. Each control carries its status-bar
// hint; spin fields take any non-negative number up to SPIN_MAX, so that a page's range check
// refuses a value with a message instead of the field clamping it silently.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>

namespace fraControls {

inline constexpr int SPIN_MAX = 99999;

inline QSpinBox* Spin(const QString& tip) {
  auto* s = new QSpinBox;
  s->setRange(0, SPIN_MAX);
  s->setStatusTip(tip);
  return s;
}
inline QComboBox* Combo(const QStringList& items, const QString& tip) {
  auto* c = new QComboBox;
  c->addItems(items);
  c->setStatusTip(tip);
  return c;
}
inline QComboBox* Combo(const QString& tip) { return Combo(QStringList{}, tip); }
inline QCheckBox* Check(const QString& text, const QString& tip) {
  auto* c = new QCheckBox(text);
  c->setStatusTip(tip);
  return c;
}
inline QLineEdit* Edit(const QString& tip) {
  auto* e = new QLineEdit;
  e->setStatusTip(tip);
  return e;
}

}  // namespace fraControls
