// The picture of a calibration session: the pump curve (volume against steps) with every
// measured dispense, the average of each point and its deviation from the curve. Drawn with
// QPainter for the details window and into a PNG beside the session's reports.
#pragma once

#include <string>

#include <QWidget>

class QPainter;
class QRect;
class TMeasurementSession;
class TUnit;

// Volumes are shown in the unit (microlitres without one).
void DrawSessionCurve(QPainter& Painter, const QRect& Area, TMeasurementSession& Session, const TUnit* Unit);
// Writes the picture as a PNG of the given size; false when the file cannot be written.
bool SaveSessionCurvePng(TMeasurementSession& Session, const TUnit* Unit, const std::string& sFile,
                         int Width = 900, int Height = 560);

// The picture as a widget (redrawn by update() after every measurement).
class TSessionCurveView : public QWidget {
 public:
  TSessionCurveView(TMeasurementSession* Session, const TUnit* Unit, QWidget* Parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TMeasurementSession* FSession;
  const TUnit* FUnit;
};
