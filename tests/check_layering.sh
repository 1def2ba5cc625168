#!/usr/bin/env bash
# Fails when a layer includes a layer below it, or when a layer without widgets includes Qt Widgets.
set -u
src=${1:?source folder}
order=(common geodesy gis frames settings app preview cli)
status=0
for i in "${!order[@]}"; do
  layer=${order[$i]}
  [ -d "$src/$layer" ] || continue
  for j in "${!order[@]}"; do
    (( j > i )) || continue
    lower=${order[$j]}
    hits=$(grep -rnE "#include +[\"<]$lower/" "$src/$layer" 2>/dev/null)
    if [ -n "$hits" ]; then echo "$layer includes $lower:"; echo "$hits"; status=1; fi
  done
done
for layer in geodesy gis frames; do
  hits=$(grep -rnE '#include +<(QtWidgets/|QWidget|QApplication|QMessageBox|QDialog|QPushButton|qgsmapcanvas|qgslayoutview)' "$src/$layer" 2>/dev/null)
  if [ -n "$hits" ]; then echo "$layer includes widgets:"; echo "$hits"; status=1; fi
done
hits=$(grep -nE '#include +<(QtWidgets/|QWidget|QApplication|QMessageBox|QDialog|QPushButton)' "$src"/common/*.h "$src"/common/*.cpp 2>/dev/null)
if [ -n "$hits" ]; then echo "common (core) includes widgets:"; echo "$hits"; status=1; fi
hits=$(grep -rnE '#include +"common/widgets/' "$src/geodesy" "$src/gis" "$src/frames" "$src"/common/*.h "$src"/common/*.cpp 2>/dev/null)
if [ -n "$hits" ]; then echo "widget helpers used below settings:"; echo "$hits"; status=1; fi
exit $status
