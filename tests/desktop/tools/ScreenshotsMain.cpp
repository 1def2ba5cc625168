// Draws the frame-parameters dialog page by page and the frame tool in each creation mode into PNG files
// of a folder, with the values of a fresh installation: the screenshots checked beside the tests. Run it
// under a real X server (tests/data/gui/make_screenshots.sh). With a layer file and a project path it
// first writes a QGIS project of that layer, for the snapshot of the main window.
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

#include "desktop/utDesktopProgram.h"
#include "gis/utGISRuntime.h"
#include "gui/PasTkTool.h"
#include "gui/pascoverset.h"
#include "gui/utRadioGroup.h"

namespace {

bool Save(QWidget& window, const QString& path) {
  window.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const bool saved = window.grab().save(path);
  std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "cannot write", qPrintable(path));
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  tessaro::TGisRuntime runtime(argc, argv);
  tessaro::InstallChineseTranslations();
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: tessaro_screenshots FOLDER [LAYER PROJECT.qgz]\n");
    return 2;
  }
  if (argc == 4) {
    auto* layer = new QgsVectorLayer(QString::fromLocal8Bit(argv[2]), QStringLiteral("图幅"), QStringLiteral("ogr"));
    if (!layer->isValid()) return 1;
    QgsProject::instance()->addMapLayer(layer);
    QgsProject::instance()->setCrs(layer->crs());
    const bool written = QgsProject::instance()->write(QString::fromLocal8Bit(argv[3]));
    QgsProject::instance()->clear();
    if (!written) return 1;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir settings;
  tessaro::TDesktopWindows windows(settings.filePath(QStringLiteral("none.set")));
  bool ok = true;
  tessaro::TFrmset& parameters = windows.frameParameters();
  for (int page = 0; page < parameters.PageControl1->count(); ++page) {
    parameters.PageControl1->setCurrentIndex(page);
    ok = Save(parameters, folder.filePath(QStringLiteral("frmset_page%1.png").arg(page + 1))) && ok;
  }
  parameters.hide();
  tessaro::TFrmTkTool& tool = windows.frameTool();
  for (int mode = 0; mode < 3; ++mode) {
    tool.rgtype->setItemIndex(mode);
    tool.resize(560, tool.sizeHint().height());
    ok = Save(tool, folder.filePath(QStringLiteral("frmtktool_mode%1.png").arg(mode))) && ok;
  }
  return ok ? 0 : 1;
}
