// tessaro-cli frames as the operator runs it: JSON results, adding to or replacing an output, the
// name-template check, a settings file read through the control table, and the command-line overrides.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <functional>
#include <memory>

#include "AreaFixtures.h"
#include "CliFixtures.h"
#include "SettingsFixtures.h"
#include "SheetFixtures.h"
#include "settings/utKdSetFile.h"
#include "settings/utKdStream.h"
#include "support/TestFiles.h"

namespace tessaro {
namespace {

using TCliResult = test::TCliRun;

TCliResult RunFramesCli(const QStringList& args) {
  return test::RunCli(QStringList{"frames", "--json"} + args, 60000);
}

QStringList Bases(const QJsonObject& result) {
  QStringList bases;
  for (const QJsonValue& d : result.value("datasets").toArray()) bases << d.toObject().value("base").toString();
  return bases;
}

class FramesCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shp = test::WriteAreas(folder,
                           {{"A", 7, 500120, 3450100, 503870, 3452900}, {"B", 7, 510000, 3460000, 512000, 3461500}});
  }

  QStringList Areas(const QString& out, const QString& nameTemplate = "T[NAME]") const {
    return {"--mode", "areas", "--input", shp, "--name-template", nameTemplate, "--out", out};
  }

  test::TempFolder folder;
  QString shp;
};

TEST_F(FramesCommandTest, AreasRunAddsToAnOutputUnlessOverwritten) {
  const QString out = folder.file("out.gpkg");
  TCliResult r = RunFramesCli(Areas(out));
  ASSERT_EQ(r.status, 0) << r.errors.toStdString();
  EXPECT_EQ(Bases(r.json), (QStringList{"TA", "TB"}));
  const QJsonObject first = r.json.value("datasets").toArray().at(0).toObject();
  EXPECT_EQ(first.value("dataset").toString(), "yTA");
  EXPECT_EQ(first.value("lines").toInt(), 17);
  EXPECT_EQ(first.value("polygons").toInt(), 0);
  EXPECT_EQ(first.value("texts").toInt(), 22);
  EXPECT_FALSE(r.json.value("cancelled").toBool(true));
  EXPECT_TRUE(r.json.contains("elapsed_ms"));
  EXPECT_EQ(r.json.value("out").toString(), out);
  EXPECT_TRUE(r.json.value("messages").isArray());
  EXPECT_TRUE(r.errors.isEmpty()) << r.errors.toStdString();  // with --json nothing but JSON

  r = RunFramesCli(Areas(out));
  ASSERT_EQ(r.status, 0) << r.errors.toStdString();
  EXPECT_EQ(Bases(r.json), (QStringList{"TA1", "TB1"}));

  r = RunFramesCli(Areas(out) << "--overwrite");
  ASSERT_EQ(r.status, 0) << r.errors.toStdString();
  EXPECT_EQ(Bases(r.json), (QStringList{"TA", "TB"}));
}

TEST_F(FramesCommandTest, FailuresAndUsage) {
  const QString out = folder.file("bad.gdb");
  const struct {
    const char* name;
    QStringList args;
    int status;
    const char* error;  // the JSON error, for failures
  } cases[] = {
      {"empty template", Areas(out, " "), 1, "文件名不能为空"},
      {"no closing bracket", Areas(out, "T[NAME"), 1, "文件名格式不正确"},
      {"field that repeats is no name field", Areas(out, "T[CODE]"), 1, nullptr},
      {"geographic output", Areas(out) << "--geographic", 1, "矩形图廓只能在平面坐标下生成"},
      {"unknown mode", {"--mode", "sheets", "--out", out}, 2, nullptr},
      {"unknown field",
       Areas(out) << "--set"
                  << "Foo=1",
       2, "--set Foo=1: 未知的参数: Foo"},
      {"value the field cannot take",
       Areas(out) << "--set"
                  << "GridType=x",
       2, "--set GridType=x: 参数GridType的值不正确: x（应为0到3之间的整数）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TCliResult r = RunFramesCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.errors.toStdString();
    if (c.error) {
      EXPECT_EQ(r.json.value("error").toString(), QString::fromUtf8(c.error));
    }
    EXPECT_EQ(r.json.value("usage").toBool(), c.status == 2);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.toStdString();
    EXPECT_FALSE(QFile::exists(out));
  }
  // A field whose values repeat is named with a value it repeats and the features that have it.
  const QString repeated = RunFramesCli(Areas(out, "T[CODE]")).json.value("error").toString();
  EXPECT_EQ(repeated, QStringLiteral("%1的字段CODE有重复的值“7”（FID 0 和 1），不能用来给数据集命名："
                                     "名称模板的字段在每个要素中必须不同")
                          .arg(shp));
}

//! A copy of the fixture's shapefile as \a base, with \a damage done to it.
QString DamagedCopy(const QString& shp, const QString& base, const std::function<void(const QString&)>& damage) {
  const QString from = shp.chopped(4), to = QFileInfo(shp).absolutePath() + "/" + base;
  for (const char* suffix : {".shp", ".shx", ".dbf", ".prj"}) QFile::copy(from + suffix, to + suffix);
  damage(to);
  return to + ".shp";
}

void Truncate(const QString& file) {
  QFile f(file);
  if (f.open(QIODevice::ReadWrite)) f.resize(f.size() - 10);
}

TEST_F(FramesCommandTest, DamagedInputsAndUnsupportedSheetsAreNamed) {
  const QString out = folder.file("named.gpkg");
  const struct {
    const char* name;
    QStringList args;
    const char* error;
  } cases[] = {
      {"missing table",
       Areas(out).replaceInStrings(shp, DamagedCopy(shp, "nodbf", [](const QString& b) { QFile::remove(b + ".dbf"); })),
       "缺少属性表文件nodbf.dbf"},
      {"missing index",
       Areas(out).replaceInStrings(shp, DamagedCopy(shp, "noshx", [](const QString& b) { QFile::remove(b + ".shx"); })),
       "缺少索引文件noshx.shx"},
      {"truncated shapes",
       Areas(out).replaceInStrings(shp, DamagedCopy(shp, "cutshp", [](const QString& b) { Truncate(b + ".shp"); })),
       "cutshp.shp不完整"},
      {"truncated table",
       Areas(out).replaceInStrings(shp, DamagedCopy(shp, "cutdbf", [](const QString& b) { Truncate(b + ".dbf"); })),
       "cutdbf.dbf不完整"},
      {"missing file", Areas(out).replaceInStrings(shp, folder.file("none.shp")), "none.shp不存在"},
      {"sheet beyond the coordinate systems",
       {"--mode", "number", "--sheet", "J60G001001", "--out", out},
       "不在本程序的坐标系统之内"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TCliResult r = RunFramesCli(c.args);
    EXPECT_EQ(r.status, 1) << r.errors.toStdString();
    EXPECT_TRUE(r.json.value("error").toString().contains(QString::fromUtf8(c.error)))
        << r.json.value("error").toString().toStdString();
    EXPECT_FALSE(QFile::exists(out));
  }
}

// One annotation text of the sheet: its position and font.
struct TTextRow {
  double x = 0, y = 0;
  QString font;
  double size = 0;
};

TTextRow FindText(const QString& path, const QString& layerName, const QString& text) {
  std::unique_ptr<GDALDataset> ds(
      GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  TTextRow row;
  if (!ds) return row;
  OGRLayer* layer = ds->GetLayerByName(layerName.toUtf8().constData());
  if (!layer) return row;
  for (auto& f : *layer)
    if (QString::fromUtf8(f->GetFieldAsString("TextString")) == text) {
      row.x = f->GetGeometryRef()->toPoint()->getX();
      row.y = f->GetGeometryRef()->toPoint()->getY();
      row.font = QString::fromUtf8(f->GetFieldAsString("FontName"));
      row.size = f->GetFieldAsDouble("FontSize");
    }
  return row;
}

TEST_F(FramesCommandTest, SettingsFileThenCommandLineOverrides) {
  const QString settings = folder.file("tessaro.set");
  test::WriteFrameWindowSettings(settings);
  // Scale 1:25000: gap 400, band 300; the upper right text sits 300 + 20 left of the outer right edge.
  const QString out = folder.file("set.gdb");
  TCliResult r = RunFramesCli(Areas(out) << "--settings" << settings);
  ASSERT_EQ(r.status, 0) << r.errors.toStdString();
  TTextRow text = FindText(out, "a_TA", "机密");
  EXPECT_DOUBLE_EQ(text.x, 503870 + 400 + 300 - 300 - 20);
  EXPECT_EQ(text.font, "黑体");
  EXPECT_EQ(text.size, 12);

  // --scale wins over the settings file, --set over both.
  const QString out2 = folder.file("set2.gdb");
  r = RunFramesCli(Areas(out2) << "--settings" << settings << "--scale"
                               << "10000"
                               << "--set"
                               << "UpperRightText=绝密");
  ASSERT_EQ(r.status, 0) << r.errors.toStdString();
  text = FindText(out2, "a_TA", "绝密");
  EXPECT_DOUBLE_EQ(text.x, 503870 + 160 + 120 - 120 - 20);
}

// Every value outside its field's range is a usage error (exit 2) that names the field, the value and
// the range, from --set and from a settings file alike, and nothing is written.
TEST_F(FramesCommandTest, ValuesOutsideTheirRangeAreOneUsageErrorNamingFieldValueAndRange) {
  const QString out = folder.file("bounds.gpkg");
  // 10,000 characters: an argument of 100,000 is beyond what the system hands a process.
  const QString longTitle(10000, QChar(0x56FE));
  const struct {
    const char* name;
    QString assignment;
    QString error;
  } cases[] = {
      {"negative grid interval", "GridInterval=-5", "参数GridInterval=-5超出范围：应在0到1000000米之间"},
      {"infinite grid interval", "GridInterval=inf", "参数GridInterval的值不正确: inf（应为0到1000000米之间的整数）"},
      {"zero grid interval with a grid", "GridInterval=0", "参数GridInterval必须是正数，而不是0"},
      {"fractional grid interval", "GridInterval=0.0001",
       "参数GridInterval的值不正确: 0.0001（应为0到1000000米之间的整数）"},
      {"font of 1001 points", "CornerFont=宋体,1001", "参数CornerFont的字号1001超出范围：应在1到1000磅之间"},
      {"font of -1 points", "CornerFont=宋体,-1",
       "字体格式不正确: 宋体,-1 (应为 字体名,磅数[,bold][,italic][,#RRGGBB])"},
      {"margin of 1e308", "MainTitleMargin=1e308", "参数MainTitleMargin=1e308超出范围：应在0到10000（0.1毫米）之间"},
      {"margin of 100 km", "MainTitleMargin=1e9", "参数MainTitleMargin=1e9超出范围：应在0到10000（0.1毫米）之间"},
      {"cross arm of 1e308", "CrossArmLength=1e308", "参数CrossArmLength=1e308超出范围：应在0到10000米之间"},
      {"title of 10000 characters", "MainTitle=" + longTitle, "参数MainTitle的长度10000超出范围：最多200个字符"},
      {"grid type 9", "GridType=9", "参数GridType=9超出范围：应在0到3之间"},
      {"diagram 99.9 mm right", "DiagramX=999", "参数DiagramX=999超出范围：应在-200到200（0.1毫米）之间"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TCliResult r = RunFramesCli(Areas(out) << "--set" << c.assignment);
    EXPECT_EQ(r.status, 2) << r.errors.toStdString();
    // The checks across fields come after every field was set: their message has no --set before it.
    const bool acrossFields = c.error.contains(QStringLiteral("必须是正数"));
    EXPECT_EQ(r.json.value("error").toString(), acrossFields ? c.error : "--set " + c.assignment + ": " + c.error);
    EXPECT_TRUE(r.json.value("usage").toBool());
    EXPECT_FALSE(QFile::exists(out));
  }

  // A settings file: the message names the file, the window and the control of the record.
  const QString settings = folder.file("bounds.set");
  {
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    TKdItemWriter w(file);
    w.WriteString(kWindowMarker);
    w.WriteString("TFrmset");
    w.WriteString("seMain,Value,1e9");
    w.WriteString(kSectionEndMarker);
    w.WriteString(kSectionEndMarker);
    w.WriteString(kFileEndMarker);
  }
  TCliResult r = RunFramesCli(Areas(out) << "--settings" << settings);
  EXPECT_EQ(r.status, 2) << r.errors.toStdString();
  EXPECT_EQ(r.json.value("error").toString(),
            QStringLiteral("设置文件%1中的TFrmset.seMain: 参数MainTitleMargin=1e9超出范围：应在0到10000（0.1毫米）之间")
                .arg(settings));
  EXPECT_FALSE(QFile::exists(out));
}

// The lower-left text of a fresh installation names the datum the frame is drawn in; a text the
// operator wrote out, in a settings file or by --set, stays as written.
TEST_F(FramesCommandTest, FreshLowerLeftTextNamesTheRunsDatumAndASetTextStays) {
  const QString settings = folder.file("datum.set");
  {
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    TKdItemWriter w(file);
    w.WriteString(kWindowMarker);
    w.WriteString("TFrmset");
    w.WriteString("molb,lines,测绘<Br>1954年北京坐标系。<Br>");
    w.WriteString(kSectionEndMarker);
    w.WriteString(kSectionEndMarker);
    w.WriteString(kFileEndMarker);
  }
  const struct {
    const char* epsg;
    QStringList options;
    const char* lowerLeftLine;  // the second line of the lower-left text
    const char* lowerLeftEnd;   // what follows it
  } cases[] = {
      {"2383", {}, "1980西安坐标系。", "1956年黄海高程系。"},
      {"2435", {}, "1954年北京坐标系。", "1956年黄海高程系。"},
      {"4547", {}, "2000国家大地坐标系。", "1956年黄海高程系。"},
      {"2383", {"--settings", settings}, "1954年北京坐标系。", ""},
      {"4547", {"--set", "LowerLeftText=测绘\\n1954年北京坐标系。"}, "1954年北京坐标系。", ""},
      {"4547", {"--set", "LowerLeftText=测绘\\n[DATUM]"}, "2000国家大地坐标系", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString("%1 %2").arg(c.epsg, c.options.join(' ')).toStdString());
    const QString out = folder.file(QString("datum%1.gpkg").arg(&c - cases));
    const TCliResult r = RunFramesCli(QStringList{"--mode", "rect", "--rect", "500120", "3450100", "503870", "3452900",
                                                  "--epsg", c.epsg, "--out", out} +
                                      c.options);
    ASSERT_EQ(r.status, 0) << r.errors.toStdString();
    const test::TStoredSheet sheet = test::ReadStoredSheet(out, "cuttemp");
    const auto lowerLeft = std::find_if(sheet.texts.begin(), sheet.texts.end(), [&](const test::TStoredText& t) {
      const QStringList lines = t.text.split('\n');
      return lines.size() >= 2 && (lines[0] == "测绘" || lines[0].startsWith("采用"));
    });
    ASSERT_NE(lowerLeft, sheet.texts.end());
    const QStringList lines = lowerLeft->text.split('\n');
    const int at = lines[0] == "测绘" ? 1 : 2;
    ASSERT_GT(lines.size(), at);
    EXPECT_EQ(lines[at], QString::fromUtf8(c.lowerLeftLine)) << lowerLeft->text.toStdString();
    EXPECT_EQ(lines.value(at + 1), QString::fromUtf8(c.lowerLeftEnd));
  }
}

//! A shapefile \a name of \a type with a NAME field: a good rectangle first, then the shapes of \a wkts
//! (an empty text: a feature without a shape).
QString WriteShapes(const test::TempFolder& folder, const char* name, OGRwkbGeometryType type,
                    const std::vector<const char*>& wkts) {
  const QString path = folder.file(QString::fromLatin1(name) + ".shp");
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
  std::unique_ptr<GDALDataset> ds(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
  OGRSpatialReference srs;
  srs.importFromEPSG(2383);
  OGRLayer* layer = ds->CreateLayer(name, &srs, type, nullptr);
  OGRFieldDefn field("NAME", OFTString);
  layer->CreateField(&field);
  for (size_t i = 0; i < wkts.size(); ++i) {
    OGRFeature f(layer->GetLayerDefn());
    f.SetField("NAME", QByteArray::number(int(i)).constData());
    if (*wkts[i]) {
      OGRGeometry* shape = nullptr;
      OGRGeometryFactory::createFromWkt(wkts[i], nullptr, &shape);
      f.SetGeometryDirectly(shape);
    }
    EXPECT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
  }
  return path;
}

// --mode areas frames polygons with an area; any other feature is named with its FID and what it is,
// and nothing is written.
TEST_F(FramesCommandTest, AreasRefuseWhatIsNoPolygonByItsFid) {
  const char* good = "POLYGON((500120 3450100,500120 3452900,503870 3452900,503870 3450100,500120 3450100))";
  const struct {
    const char* name;
    OGRwkbGeometryType type;
    std::vector<const char*> wkts;
    const char* error;
  } cases[] = {
      {"points", wkbPoint, {"POINT(500000 3450000)"}, "FID 0 是点"},
      {"lines", wkbLineString, {"LINESTRING(500000 3450000,501000 3451000)"}, "FID 0 是线"},
      {"flat",
       wkbPolygon,
       {good, "POLYGON((500000 3450000,501000 3451000,502000 3452000,500000 3450000))"},
       "FID 1 是面积为零的面"},
      {"shapeless", wkbPolygon, {good, ""}, "FID 1 没有几何形状"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString input = WriteShapes(folder, c.name, c.type, c.wkts);
    const QString out = folder.file(QString::fromLatin1(c.name) + ".gpkg");
    const TCliResult r =
        RunFramesCli({"--mode", "areas", "--input", input, "--name-template", "T[NAME]", "--out", out});
    EXPECT_EQ(r.status, 1) << r.errors.toStdString();
    const QString error = r.json.value("error").toString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.error)) && error.contains(input)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
  }
}

// More processes than the machine holds are lowered to what it holds, with a notice kept in the result.
TEST_F(FramesCommandTest, JobsBeyondTheCoresAreLoweredWithANotice) {
  const TCliResult r = RunFramesCli(Areas(folder.file("jobs.gpkg")) << "--jobs"
                                                                    << "1000");
  ASSERT_EQ(r.status, 0) << r.errors.toStdString();
  EXPECT_EQ(Bases(r.json), (QStringList{"TA", "TB"}));
  const QString messages = r.json.value("messages").toVariant().toStringList().join('\n');
  EXPECT_TRUE(messages.contains("--jobs 1000 超过了")) << messages.toStdString();
}

// A settings file that cannot be read to its end would give half its parameters: the run fails, names
// the file and writes nothing.
TEST_F(FramesCommandTest, ASettingsFileThatCannotBeReadFailsTheRun) {
  const QString whole = folder.file("whole.set");
  test::WriteFrameWindowSettings(whole);
  QFile in(whole);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray bytes = in.readAll();
  const struct {
    const char* name;
    QByteArray content;
  } cases[] = {
      {"cut", bytes.chopped(12)},  // the end markers after the frame tool's records
      {"empty", QByteArray()},
      {"garbage", QByteArray(2000, '\xb7')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = folder.file(QString(c.name) + ".set");
    ASSERT_TRUE(test::WriteTestFile(file, c.content));
    const QString out = folder.file(QString(c.name) + ".gdb");
    const TCliResult r = RunFramesCli(Areas(out) << "--settings" << file);
    EXPECT_EQ(r.status, 1) << r.errors.toStdString();
    const QString error = r.json.value("error").toString();
    EXPECT_TRUE(error.contains(QStringLiteral("设置文件%1").arg(file))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
  }
}

}  // namespace
}  // namespace tessaro
