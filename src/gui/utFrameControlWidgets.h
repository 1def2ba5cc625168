// The controls of the frame windows as widgets: their values read into and written from the control
// values of the frame-control table, so that the windows' defaults, the frame job of a run and the
// coordinate settings taken from a map all go through that one table.
#pragma once

#include <QList>

#include "gui/utFrameControls.h"

class QWidget;

namespace tessaro {

//! The widget named \a control below \a window (name compared without regard to case), or nullptr.
QWidget* FindControl(const QWidget* window, const QString& control);

//! Sets every control of the table that \a window holds (the window's name is the table's window) to
//! its value in \a values; controls missing from the window are left out.
void ShowControlValues(const TFrameControlValues& values, QWidget* window);
//! Reads the table's controls that \a window holds into \a values.
void ReadControlValues(const QWidget* window, TFrameControlValues& values);

}  // namespace tessaro
