# Qt 5, QGIS 3.22 and GDAL as Debian ships them.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Xml Svg PrintSupport Test)
find_package(GDAL REQUIRED)

find_path(QGIS_INCLUDE_DIR qgsapplication.h PATHS /usr/include/qgis REQUIRED)
find_library(QGIS_CORE_LIBRARY qgis_core REQUIRED)
find_library(QGIS_GUI_LIBRARY qgis_gui REQUIRED)
find_path(QT_WEBKIT_INCLUDE_DIR QtWebKitWidgets/QWebView
          PATHS /usr/include/x86_64-linux-gnu/qt5 /usr/include/qt5)

# Debian's QGIS is built with QtWebKit: layout headers need WITH_QTWEBKIT and the WebKit include folders.
add_library(Qgis::core INTERFACE IMPORTED)
target_include_directories(Qgis::core SYSTEM INTERFACE ${QGIS_INCLUDE_DIR}
  ${QT_WEBKIT_INCLUDE_DIR} ${QT_WEBKIT_INCLUDE_DIR}/QtWebKit ${QT_WEBKIT_INCLUDE_DIR}/QtWebKitWidgets)
target_compile_definitions(Qgis::core INTERFACE WITH_QTWEBKIT)
target_link_libraries(Qgis::core INTERFACE ${QGIS_CORE_LIBRARY} Qt5::Core Qt5::Gui Qt5::Xml Qt5::Svg
  Qt5::PrintSupport GDAL::GDAL)

add_library(Qgis::gui INTERFACE IMPORTED)
target_link_libraries(Qgis::gui INTERFACE ${QGIS_GUI_LIBRARY} Qgis::core Qt5::Widgets)

if(TESSARO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TESSARO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
