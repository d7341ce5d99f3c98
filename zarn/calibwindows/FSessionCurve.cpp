// The picture of a calibration session.
#include "FSessionCurve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "MeasurementSessionMgr.h"
#include "PumpCurve.h"
#include "QivUnits.h"

namespace {
// Space kept free around the plot: the left margin holds the right-aligned volume numbers and the
// rotated axis title, the bottom one the step numbers and "Steps", and the top one the session
// name.
constexpr int MARGIN_LEFT = 78;
constexpr int MARGIN_RIGHT = 24;
constexpr int MARGIN_TOP = 44;
constexpr int MARGIN_BOTTOM = 52;
// Each axis is split into this many equal intervals. NiceStep divides the range by it, and the
// axis end is step × TICKS, so the grid lines fall on round values.
constexpr int TICKS = 5;
constexpr int DOT = 3;
// Half the width and height of the average diamond. It is also the amount by which the clip area
// exceeds the plot, so marks on the border are drawn whole.
constexpr int AVERAGE_MARK = 6;
// Room above and beside the largest value.
constexpr double HEADROOM = 1.1;
const QColor CURVE_COLOUR(30, 90, 200);
const QColor MEASURED_COLOUR(120, 120, 120);
const QColor AVERAGE_COLOUR(230, 130, 0);
const QColor DEVIATION_COLOUR(200, 30, 30);
const QColor GRID_COLOUR(225, 225, 225);

// A round axis end and step for values up to v.
double NiceStep(double v) {
  // A range of zero or less gives a step of 1 and so an axis of 0..5; this also keeps log10 away
  // from zero and negative values.
  if (v <= 0) return 1;
  const double raw = v / TICKS;
  // mag is the power of ten at or below raw, and the loop takes the first of 1, 2, 2.5, 5 or 10
  // times mag that reaches raw. Example: v = 1100 gives raw 220 and mag 100, so the step is 250
  // and the axis ends at 1250.
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= f * mag) return f * mag;
  return 10 * mag;
}

// One pump-curve point in motor steps and microlitres; only Y converts the volume to the shown
// unit.
struct TPoint {
  double Steps, Volume;
};
}  // namespace

// The painter's state is saved on entry and restored at the end, so the caller's pen, brush, font
// and clipping are unchanged afterwards.
void DrawSessionCurve(QPainter& p, const QRect& area, TMeasurementSession& s, const TUnit* unit) {
  // Without a unit, or with a unit whose factor is 0, values stay in microlitres, which matches
  // the "uL" code below.
  auto shown = [unit](double uL) { return unit && unit->Factor() != 0 ? unit->ConvertFromBase(uL) : uL; };
  const QString unitCode = QString::fromStdString(unit ? unit->Code() : "uL");
  const int decimals = unit ? std::max(0, unit->Decimals()) : 0;

  // The points are copied and sorted by steps so the polyline and the dashed ends run left to
  // right. Without a pump curve the list stays empty.
  std::vector<TPoint> curve;
  TPumpCurve* pc = s.RefToPumpCurve();
  if (pc)
    for (int i = 0; i < pc->Count(); ++i) curve.push_back({double(pc->Items(i)->Steps()), double(pc->Items(i)->Volume_uL())});
  std::sort(curve.begin(), curve.end(), [](const TPoint& a, const TPoint& b) { return a.Steps < b.Steps; });

  // The ranges cover the curve, each step's dispense position, its nominal amount and every stored
  // dispense, so no mark lies beyond the axes.
  double maxSteps = 0, maxVolume = 0;
  for (const auto& c : curve) {
    maxSteps = std::max(maxSteps, c.Steps);
    maxVolume = std::max(maxVolume, c.Volume);
  }
  for (int i = 0; i < s.Steps().Count(); ++i) {
    const TSessionStep& st = *s.Steps().Items(i);
    maxSteps = std::max(maxSteps, double(st.DispenseSteps()));
    maxVolume = std::max(maxVolume, st.DefaultAmount());
    for (int d = 0; d < st.GetDispense(); ++d) maxVolume = std::max(maxVolume, double(st.GetAmount_uL(d)));
  }
  const double stepX = NiceStep(maxSteps * HEADROOM);
  // The volume axis is rounded in the shown unit, not in microlitres, so its tick numbers are
  // round in that unit.
  const double stepY = NiceStep(shown(maxVolume) * HEADROOM);
  const double endX = stepX * TICKS, endY = stepY * TICKS;

  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(area, Qt::white);
  const QRect plot = area.adjusted(MARGIN_LEFT, MARGIN_TOP, -MARGIN_RIGHT, -MARGIN_BOTTOM);
  auto X = [&](double steps) { return plot.left() + steps / endX * plot.width(); };
  // Pixel y grows downward, so volumes are measured up from the plot's bottom edge.
  auto Y = [&](double uL) { return plot.bottom() - shown(uL) / endY * plot.height(); };

  // Grid, axes and their numbers.
  QFont font = p.font();
  font.setPixelSize(12);
  p.setFont(font);
  // t runs from 0 to TICKS, which gives TICKS + 1 lines per axis including both edges; volume
  // numbers use at most 3 decimals.
  for (int t = 0; t <= TICKS; ++t) {
    const double x = plot.left() + double(t) / TICKS * plot.width();
    const double y = plot.bottom() - double(t) / TICKS * plot.height();
    p.setPen(GRID_COLOUR);
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(Qt::black);
    p.drawText(QRectF(x - 40, plot.bottom() + 4, 80, 16), Qt::AlignHCenter | Qt::AlignTop, QString::number(stepX * t, 'f', 0));
    p.drawText(QRectF(plot.left() - 74, y - 8, 68, 16), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(stepY * t, 'f', std::min(decimals, 3)));
  }
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(plot);
  p.drawText(QRectF(plot.left(), plot.bottom() + 22, plot.width(), 20), Qt::AlignHCenter, "Steps");
  p.save();
  // Moves the origin to the left margin at the plot's middle and turns it so the volume title
  // reads upwards. The inner save/restore undoes only this transform.
  p.translate(area.left() + 14, plot.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-100, -10, 200, 20), Qt::AlignCenter, "Volume [" + unitCode + "]");
  p.restore();
  QFont title = font;
  title.setPixelSize(14);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRectF(area.left(), area.top() + 8, area.width(), 24), Qt::AlignHCenter,
             QString::fromStdString(s.GetName()));
  p.setFont(font);
  // From here on, curve extensions or outliers that leave the axes are cut at the plot plus
  // AVERAGE_MARK.
  p.setClipRect(plot.adjusted(-AVERAGE_MARK, -AVERAGE_MARK, AVERAGE_MARK, AVERAGE_MARK));

  // The pump curve; dashed where it is extended beyond its points (as the curve computes).
  if (!curve.empty() && pc) {
    p.setPen(QPen(CURVE_COLOUR, 1, Qt::DashLine));
    // The end volumes come from the curve's own calcVolume at steps 0 and at the axis end, not
    // from the points.
    p.drawLine(QPointF(X(0), Y(pc->calcVolume(0))), QPointF(X(curve.front().Steps), Y(curve.front().Volume)));
    p.drawLine(QPointF(X(curve.back().Steps), Y(curve.back().Volume)), QPointF(X(endX), Y(pc->calcVolume(endX))));
  }
  if (!curve.empty()) {
    QPainterPath path;
    path.moveTo(X(curve[0].Steps), Y(curve[0].Volume));
    for (const auto& c : curve) path.lineTo(X(c.Steps), Y(c.Volume));
    p.setPen(QPen(CURVE_COLOUR, 2));
    p.drawPath(path);
    p.setBrush(CURVE_COLOUR);
    for (const auto& c : curve) p.drawEllipse(QPointF(X(c.Steps), Y(c.Volume)), DOT, DOT);
  }

  // Every point: its dispenses, their average and the deviation from the nominal volume.
  for (int i = 0; i < s.Steps().Count(); ++i) {
    const TSessionStep& st = *s.Steps().Items(i);
    const double x = X(st.DispenseSteps());
    p.setPen(MEASURED_COLOUR);
    p.setBrush(Qt::NoBrush);
    // Each dispense with a value is drawn as a hollow grey circle; NOT_MEASURED slots are skipped.
    for (int d = 0; d < st.GetDispense(); ++d)
      if (st.GetAmount_uL(d) != TSessionStep::NOT_MEASURED)
        p.drawEllipse(QPointF(x, Y(st.GetAmount_uL(d))), DOT, DOT);
    if (st.CountResults() == 0) continue;
    const double avg = st.getAvgAmount();
    const double nominal = st.DefaultAmount();
    // The deviation line and its percent label, placed halfway, appear only when the step has a
    // positive nominal amount.
    if (nominal > 0) {
      p.setPen(QPen(DEVIATION_COLOUR, 2));
      p.drawLine(QPointF(x, Y(nominal)), QPointF(x, Y(avg)));
      p.drawText(QPointF(x + AVERAGE_MARK + 3, (Y(nominal) + Y(avg)) / 2 + 4),
                 QString::fromStdString(st.getAvgErrorStr()) + " %");
    }
    QPolygonF diamond({QPointF(x, Y(avg) - AVERAGE_MARK), QPointF(x + AVERAGE_MARK, Y(avg)),
                       QPointF(x, Y(avg) + AVERAGE_MARK), QPointF(x - AVERAGE_MARK, Y(avg))});
    p.setPen(Qt::black);
    p.setBrush(AVERAGE_COLOUR);
    p.drawPolygon(diamond);
  }
  p.setClipping(false);

  // Legend.
  const QPointF at(plot.left() + 10, plot.top() + 10);
  const struct {
    QColor Colour;
    const char* Text;
  } legend[] = {{CURVE_COLOUR, "Pump curve"}, {MEASURED_COLOUR, "Dispense"}, {AVERAGE_COLOUR, "Average"},
                {DEVIATION_COLOUR, "Deviation from curve"}};
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 220));
  // A mostly opaque box sized for 4 rows of 16 px plus 8 px keeps the grid and curve from showing
  // through the legend.
  p.drawRect(QRectF(at, QSizeF(160, 4 * 16 + 8)));
  for (int i = 0; i < 4; ++i) {
    const QPointF row = at + QPointF(8, 12 + 16 * i);
    p.setPen(QPen(legend[i].Colour, 3));
    p.drawLine(row, row + QPointF(16, 0));
    p.setPen(Qt::black);
    p.drawText(row + QPointF(24, 4), legend[i].Text);
  }
  p.restore();
}

bool SaveSessionCurvePng(TMeasurementSession& Session, const TUnit* Unit, const std::string& sFile, int Width,
                         int Height) {
  QImage image(Width, Height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The painter lives in its own block, so its destructor ends painting before the image is
    // saved.
    QPainter p(&image);
    DrawSessionCurve(p, image.rect(), Session, Unit);
  }
  // Returns the result of QImage::save for the file.
  return image.save(QString::fromStdString(sFile), "PNG");
}

TSessionCurveView::TSessionCurveView(TMeasurementSession* Session, const TUnit* Unit, QWidget* Parent)
    : QWidget(Parent), FSession(Session), FUnit(Unit) {
  setMinimumSize(360, 260);
}

// A view without a session paints nothing.
void TSessionCurveView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (FSession) DrawSessionCurve(p, rect(), *FSession, FUnit);
}
