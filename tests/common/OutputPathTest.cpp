// The file a write to a path reaches: links followed to the real file, also to one still to be made,
// the folder's own links resolved, and a loop left as the path itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/utOutputPath.h"

using namespace tessaro;

TEST(OutputPath, LinksAreFollowedToTheFileTheyName) {
  QTemporaryDir temp;
  // The folder itself through its canonical name: /tmp may be a link.
  const QDir dir(QDir(temp.path()).canonicalPath());
  ASSERT_TRUE(dir.mkdir("real"));
  QFile existing(dir.filePath("real/out.gpkg"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  const auto link = [&](const char* target, const char* name) {
    ASSERT_EQ(::symlink(target, QFile::encodeName(dir.filePath(name)).constData()), 0) << name;
  };
  link("real/out.gpkg", "link.gpkg");      // relative, to an existing file
  link("link.gpkg", "chain.gpkg");         // a link to a link
  link("real/new.gpkg", "dangling.gpkg");  // to a file the write creates
  link("real", "folder");                  // a folder reached through a link
  link("loop-b.gpkg", "loop-a.gpkg");
  link("loop-a.gpkg", "loop-b.gpkg");

  const struct {
    const char* given;
    QString real;
  } cases[] = {
      {"real/out.gpkg", dir.filePath("real/out.gpkg")},
      {"link.gpkg", dir.filePath("real/out.gpkg")},
      {"chain.gpkg", dir.filePath("real/out.gpkg")},
      {"dangling.gpkg", dir.filePath("real/new.gpkg")},
      {"folder/out.gpkg", dir.filePath("real/out.gpkg")},
      {"folder/missing.gpkg", dir.filePath("real/missing.gpkg")},
      {"new.gpkg", dir.filePath("new.gpkg")},
      {"loop-a.gpkg", dir.filePath("loop-a.gpkg")},
  };
  for (const auto& c : cases) EXPECT_EQ(RealOutputPath(dir.filePath(c.given)), c.real) << c.given;

  // A relative path is made absolute against the working folder.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  EXPECT_EQ(RealOutputPath("link.gpkg"), dir.filePath("real/out.gpkg"));
  QDir::setCurrent(before);
}
