#!/usr/bin/python3
"""Writes a background map over the extent of a sheet file: POLYGONS small polygons and LINES polylines in a
GeoPackage, and a QGIS project holding both, styled simply.

    QT_QPA_PLATFORM=offscreen /usr/bin/python3 make_background.py SHEETS.shp OUT_FOLDER [--polygons 20000]
                                                                  [--lines 5000] [--seed 1]

Prints the project's path. The features are spread evenly at random (fixed seed), in the sheet file's system.
"""
import argparse
import math
import os
import random

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import (  # noqa: E402
    QgsApplication, QgsFeature, QgsFillSymbol, QgsGeometry, QgsLineSymbol, QgsPointXY, QgsProject,
    QgsVectorFileWriter, QgsVectorLayer)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("sheets")
    ap.add_argument("folder")
    ap.add_argument("--polygons", type=int, default=20000)
    ap.add_argument("--lines", type=int, default=5000)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()

    QgsApplication.setPrefixPath("/usr", True)
    app = QgsApplication([], False)
    app.initQgis()
    sheets = QgsVectorLayer(a.sheets, "sheets", "ogr")
    if not sheets.isValid():
        raise SystemExit("cannot open " + a.sheets)
    crs = sheets.crs()
    box = sheets.extent()
    rnd = random.Random(a.seed)
    gpkg = os.path.join(a.folder, "background.gpkg")

    def point():
        return box.xMinimum() + rnd.random() * box.width(), box.yMinimum() + rnd.random() * box.height()

    step = min(box.width(), box.height()) / 200.0
    memory = {}
    for name, kind in (("parcels", "MultiPolygon"), ("roads", "MultiLineString")):
        layer = QgsVectorLayer("%s?crs=%s" % (kind, crs.authid()), name, "memory")
        features = []
        for _ in range(a.polygons if kind == "MultiPolygon" else a.lines):
            x, y = point()
            if kind == "MultiPolygon":
                r = step * (0.3 + rnd.random())
                ring = [QgsPointXY(x + r * math.cos(k * math.pi / 3), y + r * math.sin(k * math.pi / 3))
                        for k in range(6)]
                geometry = QgsGeometry.fromPolygonXY([ring + [ring[0]]])
            else:
                vertices = [QgsPointXY(x, y)]
                for _ in range(9):
                    x += step * (rnd.random() - 0.5) * 4
                    y += step * (rnd.random() - 0.5) * 4
                    vertices.append(QgsPointXY(x, y))
                geometry = QgsGeometry.fromPolylineXY(vertices)
            geometry.convertToMultiType()
            feature = QgsFeature()
            feature.setGeometry(geometry)
            features.append(feature)
        layer.dataProvider().addFeatures(features)
        memory[name] = layer
    for i, (name, layer) in enumerate(memory.items()):
        options = QgsVectorFileWriter.SaveVectorOptions()
        options.driverName = "GPKG"
        options.layerName = name
        if i:
            options.actionOnExistingFile = QgsVectorFileWriter.CreateOrOverwriteLayer
        error = QgsVectorFileWriter.writeAsVectorFormatV3(layer, gpkg, QgsProject.instance().transformContext(),
                                                          options)
        if error[0] != QgsVectorFileWriter.NoError:
            raise SystemExit("cannot write %s: %s" % (gpkg, error))

    project = QgsProject.instance()
    project.setCrs(crs)
    parcels = QgsVectorLayer(gpkg + "|layername=parcels", "parcels", "ogr")
    parcels.renderer().setSymbol(QgsFillSymbol.createSimple(
        {"color": "230,220,180,255", "outline_color": "120,100,60", "outline_width": "0.1"}))
    roads = QgsVectorLayer(gpkg + "|layername=roads", "roads", "ogr")
    roads.renderer().setSymbol(QgsLineSymbol.createSimple({"line_color": "200,60,40", "line_width": "0.3"}))
    project.addMapLayers([parcels, roads])
    path = os.path.join(a.folder, "background.qgz")
    if not project.write(path):
        raise SystemExit("cannot write " + path)
    print(path, flush=True)
    # QGIS's own exit can crash on the layers a Python project still holds: the files are complete.
    os._exit(0)


if __name__ == "__main__":
    main()
