// The coordinate transformations GDAL's OpenFileGDB writer needs for the spatial index of each class,
// made once per coordinate system instead of once per class.
//
// GDAL 3.6 writes the spatial index of a class of a transverse Mercator or Mercator system with its
// northings clamped to the system's range of latitudes. For that it builds, at every sync of every
// class, a transformation from the system's geographic system to the system itself, read again from
// the class's stored ESRI text: PROJ then searches its database by name, 10 to 30 ms a class, most of
// the time of writing a sheet. GDAL takes a transformation from its cache of transformations when one
// between the same two definitions is there, and removes it as it does. Before a class is synced, one
// cloned from a transformation built once for the system is put into that cache.
#pragma once

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <map>
#include <memory>
#include <string>

namespace tessaro {

//! The stored text of the coordinate system of the class \a className of \a dataset (the ESRI text
//! GDAL writes into the class), empty when the class has none or the driver does not tell it.
std::string FileGdbStoredSystemText(GDALDataset& dataset, const char* className);

class TFileGdbIndexTransforms {
 public:
  TFileGdbIndexTransforms();
  ~TFileGdbIndexTransforms();
  TFileGdbIndexTransforms(const TFileGdbIndexTransforms&) = delete;
  TFileGdbIndexTransforms& operator=(const TFileGdbIndexTransforms&) = delete;

  //! Call right before a class whose stored system text is \a storedText is synced. Nothing for a
  //! system the index writer builds no transformation for, or one PROJ cannot transform.
  void BeforeSync(const std::string& storedText);
  //! Systems seen so far, with or without a transformation.
  size_t SystemCount() const { return mOfText.size(); }

 private:
  struct TCtDeleter {
    void operator()(OGRCoordinateTransformation* ct) const;
  };
  using TransformPtr = std::unique_ptr<OGRCoordinateTransformation, TCtDeleter>;
  static TransformPtr Build(const std::string& storedText);

  std::map<std::string, TransformPtr> mOfText;  //!< null where the writer needs none
};

}  // namespace tessaro
