// The styles of the frame classes: lines and polygons as the layer file "line.lyr" draws them,
// texts as the annotation style draws them; as layers of the layer file and as style documents.
#pragma once

#include <QString>
#include <memory>
#include <vector>

class QgsMapLayer;

namespace tessaro {

//! "line.lyr" in the program's folder.
QString LineLyrPath();

//! The layers of the layer file \a lyrPath, owned by the caller; the first is a line layer with a
//! renderer. TessaroError when the file is missing, unreadable or starts with another layer.
std::vector<std::unique_ptr<QgsMapLayer>> LoadLayerFile(const QString& lyrPath);

//! Style documents (QML) of the three classes of a frame dataset; an empty text is no style.
struct TClassStyleDocuments {
  QString lines;
  QString polygons;
  QString texts;
};

//! The style documents of a dataset drawn at 1:\a referenceScale (symbol sizes are paper sizes at
//! that scale; 0 leaves them screen sizes): lines by the first layer of \a lyrPath, polygons by its
//! second when that is a polygon layer, texts by the annotation style. Without a readable layer
//! file only the texts have a style.
TClassStyleDocuments FrameClassStyleDocuments(double referenceScale, const QString& lyrPath = LineLyrPath());

}  // namespace tessaro
