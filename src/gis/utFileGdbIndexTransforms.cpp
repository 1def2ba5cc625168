#include "gis/utFileGdbIndexTransforms.h"

#include <cpl_string.h>
#include <ogrsf_frmts.h>

namespace tessaro {

std::string FileGdbStoredSystemText(GDALDataset& dataset, const char* className) {
  // A class without a definition is no error of the caller's.
  CPLErrorStateBackuper keepState;
  CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
  const std::string sql = std::string("GetLayerDefinition ") + className;
  OGRLayer* result = dataset.ExecuteSQL(sql.c_str(), nullptr, nullptr);
  if (!result) return {};
  std::string xml;
  if (std::unique_ptr<OGRFeature> row{result->GetNextFeature()}) xml = row->GetFieldAsString(0);
  dataset.ReleaseResultSet(result);
  const size_t open = xml.find("<WKT>");
  const size_t close = open == std::string::npos ? open : xml.find("</WKT>", open);
  if (close == std::string::npos) return {};
  const std::string escaped = xml.substr(open + 5, close - open - 5);
  char* text = CPLUnescapeString(escaped.c_str(), nullptr, CPLES_XML);
  std::string stored = text ? text : "";
  CPLFree(text);
  return stored;
}

void TFileGdbIndexTransforms::TCtDeleter::operator()(OGRCoordinateTransformation* ct) const {
  delete ct;
}

TFileGdbIndexTransforms::TFileGdbIndexTransforms() = default;
TFileGdbIndexTransforms::~TFileGdbIndexTransforms() = default;

TFileGdbIndexTransforms::TransformPtr TFileGdbIndexTransforms::Build(const std::string& storedText) {
  // The same steps as the index writer, so that the cache knows the transformation by the same key
  // (the definitions of both systems and their axis orders).
  if (storedText.empty() || storedText[0] == '{') return nullptr;
  // A text or system PROJ cannot read or transform is left to the writer, which tells of it itself.
  CPLErrorStateBackuper keepState;
  CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
  OGRSpatialReference projected;
  if (projected.importFromWkt(storedText.c_str()) != OGRERR_NONE || !projected.IsProjected()) return nullptr;
  const char* method = projected.GetAttrValue("PROJECTION");
  if (!method || !(EQUAL(method, SRS_PT_TRANSVERSE_MERCATOR) || EQUAL(method, SRS_PT_MERCATOR_1SP) ||
                   EQUAL(method, SRS_PT_MERCATOR_2SP)))
    return nullptr;
  std::unique_ptr<OGRSpatialReference> geographic(projected.CloneGeogCS());
  if (!geographic) return nullptr;
  return TransformPtr(OGRCreateCoordinateTransformation(geographic.get(), &projected));
}

void TFileGdbIndexTransforms::BeforeSync(const std::string& storedText) {
  auto it = mOfText.find(storedText);
  if (it == mOfText.end()) it = mOfText.emplace(storedText, Build(storedText)).first;
  if (!it->second) return;
  // DestroyCT hands the clone to the cache rather than freeing it; a clone still there at the next
  // call is replaced, so the cache holds one per system at most.
  OGRCoordinateTransformation::DestroyCT(it->second->Clone());
}

}  // namespace tessaro
