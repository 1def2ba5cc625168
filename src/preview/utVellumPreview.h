// The print preview of the layout window: the page shown in a print-preview window, from which it can be
// printed. Loaded at run time by name; its one export is LayeroutPreview.
#pragma once

class QgsLayoutView;

#define VELLUM_EXPORT __attribute__((visibility("default")))

extern "C" {

//! Shows the print preview of the page that \a layoutControl shows and returns when the preview closes.
//! \a zoomPercent is the preview's first zoom in percent (0 or less fits the whole page). Returns 1 when
//! the page was sent to a printer, 0 when the preview was closed without printing, -1 when the view shows
//! no page.
VELLUM_EXPORT int LayeroutPreview(QgsLayoutView* layoutControl, int zoomPercent);
}
