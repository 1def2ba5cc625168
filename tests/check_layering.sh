#!/usr/bin/env bash
# Fails when a layer includes a layer below it, or when a layer other than gui, desktop and preview
# includes Qt Widgets (or QGIS's widgets).
set -u
src=${1:?source folder}
order=(common geodesy settings gis frames app gui desktop preview cli)
widget_layers=" gui desktop preview "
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

# Every class header of QtWidgets (QWidget, QSpinBox, …), or a fixed list where Qt's headers are elsewhere.
widgets_dir=$(ls -d /usr/include/*/qt5/QtWidgets /usr/include/qt5/QtWidgets 2>/dev/null | head -n 1)
if [ -n "$widgets_dir" ]; then
  names=$(ls "$widgets_dir" | grep -v '\.h$' | paste -sd'|')
else
  names='QWidget|QApplication|QMessageBox|QDialog|QPushButton|QSpinBox|QLineEdit|QComboBox|QCheckBox'
fi
pattern="#include +<((QtWidgets/.*)|($names)>|(qgsmapcanvas|qgslayoutview|qgsmaptool)[a-z]*\.h>)"
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  [[ $widget_layers == *" $layer "* ]] && continue
  hits=$(grep -rnE "$pattern" "$dir" 2>/dev/null)
  if [ -n "$hits" ]; then echo "$layer includes widgets:"; echo "$hits"; status=1; fi
done
exit $status
