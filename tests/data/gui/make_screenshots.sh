#!/usr/bin/env bash
# Redraws the screenshots of this folder under Xvfb (a real X server): the main window with a project
# open, each page of the frame-parameters dialog, the frame tool in each creation mode, a clip-print layout
# window and its print preview. Look at every image before committing it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$here/../../.." && pwd)/${TESSARO_BUILD_DIR:-build}/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
# A small project: the 1:10,000 sheets around E45G095066 in Xian 1980 / CM 87.
"$bin/tessaro-cli" sheet index --scale 10000 --bbox 88 16 88.1875 16.125 --plane --cm 87 --out "$work/sheets.shp" >/dev/null
QT_QPA_PLATFORM=offscreen "$bin/tessaro_screenshots" "$work" "$work/sheets.shp" "$work/map.qgz" >/dev/null
xvfb-run -a -s "-screen 0 1280x800x24" bash -c "
  '$bin/tessaro' '$work/map.qgz' --snapshot '$here/main_window.png' &&
  '$bin/tessaro_screenshots' '$here'"
# A clip-print layout window over a real map, and its print preview through libvellum.so.
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb TESSARO_SCREENSHOT_DIR="$here" \
  "$bin/tessaro_gui_tests" --gtest_filter='LayoutWindowTest.PreviewShowsThePageThroughThePreviewLibrary' >/dev/null
