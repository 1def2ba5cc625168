#!/usr/bin/python3
"""The QGIS atlas benchmark script with a background map under the sheets: the layers of a QGIS project
drawn beneath the sheet polygons in the atlas's map item, as `tessaro-cli render --map` draws them.

    QT_QPA_PLATFORM=offscreen /usr/bin/python3 atlas_with_map.py PROJECT.qgz SHEETS.shp OUT.pdf [atlas options]

The atlas script is /work/shared/bench/qgis_atlas.py or $TESSARO_ATLAS_SCRIPT.
"""
import importlib.machinery
import os
import sys
import types

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import QgsLayoutItemMap, QgsProject  # noqa: E402


def main():
    project_path = sys.argv.pop(1)
    script = os.environ.get("TESSARO_ATLAS_SCRIPT", "/work/shared/bench/qgis_atlas.py")
    loader = importlib.machinery.SourceFileLoader("qgis_atlas", script)
    atlas = types.ModuleType(loader.name)
    loader.exec_module(atlas)

    set_layers = QgsLayoutItemMap.setLayers

    def with_background(item, layers):
        # QGIS runs by now: the project's layers are read into the atlas's project once.
        project = QgsProject.instance()
        background = QgsProject()
        if not background.read(project_path):
            raise SystemExit("cannot read " + project_path)
        layers_below = [layer.clone() for layer in background.layerTreeRoot().layerOrder()]
        project.addMapLayers(layers_below)
        set_layers(item, list(layers) + layers_below)

    QgsLayoutItemMap.setLayers = with_background
    atlas.main()


if __name__ == "__main__":
    main()
