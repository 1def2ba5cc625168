// End-to-end runs of the built tessaro-cli for the commands answered without the GIS runtime.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct CliRun {
  int exitCode = -1;
  QString out;
  QString err;
  QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
  QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

CliRun RunCli(const QStringList& args, const QByteArray& input = QByteArray()) {
  QProcess process;
  process.start(QStringLiteral(TESSARO_CLI_PATH), args);
  EXPECT_TRUE(process.waitForStarted(10000));
  process.write(input);
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(30000));
  CliRun run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

QJsonObject JsonLine(const QString& line) {
  return QJsonDocument::fromJson(line.toUtf8()).object();
}

TEST(SheetCommand, InfoOfTheWorkedExample) {
  const CliRun run = RunCli({"sheet", "info", "E45G095066", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QJsonObject o = JsonLine(run.out.trimmed());
  EXPECT_EQ(o["input"].toString(), "E45G095066");
  EXPECT_EQ(o["normalized"].toString(), "E45G095066");
  EXPECT_EQ(o["scale_index"].toInt(), 6);
  EXPECT_EQ(o["scale"].toInt(), 10000);
  EXPECT_EQ(o["west"].toDouble(), 88.0625);
  EXPECT_EQ(o["south"].toDouble(), 16.0 + 1.0 / 24);  // full double precision survives the text
  EXPECT_EQ(o["lon_size"].toDouble(), 0.0625);
  EXPECT_EQ(o["lat_size"].toDouble(), 1.0 / 24);
  EXPECT_EQ(o["east"].toDouble(), 88.125);
  EXPECT_NEAR(o["north"].toDouble(), 16.0 + 2.0 / 24, 1e-12);
  EXPECT_EQ(o["central_meridian"].toDouble(), 87);
}

TEST(SheetCommand, InvalidNumbersExitOneWithTheirMessageOnce) {
  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {{"sheet", "info", "J50G09506"}, "图幅号输入错误"},
      {{"sheet", "info", "J-50-x"}, "输入的J-50-x,错误的旧图幅号"},
      {{"sheet", "info", "e45g095066"}, "输入的e45g095066,错误的图幅号"},
      {{"sheet", "at", "-10", "30", "--scale", "10000"}, nullptr},
      // Outside the grid of the scale, and numbers whose length does not fit their scale letter.
      {{"sheet", "info", "Z99G001001"}, "输入的Z99G001001,错误的图幅号"},
      {{"sheet", "info", "E45G000000"}, "输入的E45G000000,错误的图幅号"},
      {{"sheet", "info", "E45H193193"}, "输入的E45H193193,错误的图幅号"},
      {{"sheet", "info", "J-50-999"}, "输入的J-50-999,错误的旧图幅号"},
      {{"sheet", "info", "J50I0160236"}, "图幅号输入错误"},
      {{"sheet", "info", "J50I01602360"}, "输入的J50I01602360,错误的图幅号"},
      {{"sheet", "info", "J50K23052304"}, "输入的J50K23052304,错误的图幅号"},
      {{"sheet", "info", "J50J003204710"}, "图幅号输入错误"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args.join(' ').toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    ASSERT_EQ(run.errLines().size(), 1) << run.err.toStdString();
    if (c.message) {
      EXPECT_EQ(run.errLines().front(), QString::fromUtf8(c.message));
    }
  }
  const CliRun json = RunCli({"sheet", "info", "e45g095066", "--json"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(JsonLine(json.out.trimmed())["error"].toString(), QStringLiteral("输入的e45g095066,错误的图幅号"));
  EXPECT_TRUE(json.err.isEmpty());
}

TEST(SheetCommand, StdinStreamGoesOnAfterABadLine) {
  const CliRun info = RunCli({"sheet", "info", "--json"}, "E45G095066\nJ50G09506\n\nJ-50-5-(24)-c\r\n");
  EXPECT_EQ(info.exitCode, 1);
  const QStringList lines = info.outLines();
  ASSERT_EQ(lines.size(), 3) << info.out.toStdString();
  EXPECT_EQ(JsonLine(lines[0])["normalized"].toString(), "E45G095066");
  EXPECT_EQ(JsonLine(lines[1])["error"].toString(), QStringLiteral("图幅号输入错误"));
  EXPECT_EQ(JsonLine(lines[2])["normalized"].toString(), "J50H006079");

  const CliRun at =
      RunCli({"sheet", "at", "--scale", "5000", "--json"}, "116.45 39.89\nnot a point\n88.0625 16.041666666666668\n");
  EXPECT_EQ(at.exitCode, 1);
  const QStringList points = at.outLines();
  ASSERT_EQ(points.size(), 3) << at.out.toStdString();
  EXPECT_EQ(JsonLine(points[0])["new"].toString(), "J50H006079");
  EXPECT_EQ(JsonLine(points[0])["old"].toString(), "J-50-5-(24)-c");
  EXPECT_TRUE(JsonLine(points[1]).contains("error"));
  EXPECT_EQ(JsonLine(points[2])["new"].toString(), "E45H190131");  // the south-west corner is inside
}

TEST(SheetCommand, LargeScaleNumbers) {
  const struct {
    const char* denominator;
    const char* number;
    int scaleIndex;
    double west, south, lonSize, latSize;
  } cases[] = {
      {"2000", "J50I016236", 8, 114 + 235.0 / 96, 40 - 16.0 / 144, 1.0 / 96, 1.0 / 144},
      {"1000", "J50J00320471", 9, 114 + 470.0 / 192, 40 - 32.0 / 288, 1.0 / 192, 1.0 / 288},
      {"1:500", "J50K00640941", 10, 114 + 940.0 / 384, 40 - 64.0 / 576, 1.0 / 384, 1.0 / 576},
  };
  for (const auto& c : cases) {
    const CliRun at = RunCli({"sheet", "at", "116.45", "39.89", "--scale", c.denominator, "--json"});
    ASSERT_EQ(at.exitCode, 0) << at.err.toStdString();
    const QJsonObject o = JsonLine(at.out.trimmed());
    EXPECT_EQ(o["new"].toString(), c.number);
    EXPECT_EQ(o["old"].toString(), "") << c.number;
    EXPECT_EQ(o["west"].toDouble(), c.west) << c.number;
    EXPECT_EQ(o["south"].toDouble(), c.south) << c.number;

    const CliRun info = RunCli({"sheet", "info", c.number, "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QJsonObject i = JsonLine(info.out.trimmed());
    EXPECT_EQ(i["scale_index"].toInt(), c.scaleIndex);
    EXPECT_EQ(i["scale"].toInt(), QString::fromLatin1(c.denominator).remove("1:").toInt());
    EXPECT_EQ(i["west"].toDouble(), c.west) << c.number;
    EXPECT_EQ(i["south"].toDouble(), c.south) << c.number;
    EXPECT_EQ(i["lon_size"].toDouble(), c.lonSize) << c.number;
    EXPECT_EQ(i["lat_size"].toDouble(), c.latSize) << c.number;
    EXPECT_EQ(i["central_meridian"].toDouble(), 117) << c.number;
  }
  const CliRun text = RunCli({"sheet", "at", "116.45", "39.89", "--scale", "500"});
  EXPECT_EQ(text.out.trimmed(), "J50K00640941");
}

TEST(SheetCommand, AtReturnsNewAndOldNumber) {
  const CliRun run = RunCli({"sheet", "at", "116.45", "39.89", "--scale", "10000", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QJsonObject o = JsonLine(run.out.trimmed());
  EXPECT_EQ(o["new"].toString(), "J50G003040");
  EXPECT_EQ(o["old"].toString(), "J-50-5-(24)");
  EXPECT_EQ(o["west"].toDouble(), 116.4375);
  EXPECT_EQ(o["south"].toDouble(), 39.875);
  EXPECT_EQ(o["lon_size"].toDouble(), 0.0625);
  EXPECT_EQ(o["lat_size"].toDouble(), 1.0 / 24);
}

TEST(Cli, UsageErrorsExitTwo) {
  const QStringList cases[] = {
      {"sheet", "at", "116", "39"},                      // no --scale
      {"sheet", "at", "116", "39", "--scale", "20000"},  // not one of the eleven scales
      {"sheet", "at", "116", "39", "--scale", "200"},
      {"gauss", "forward", "30", "121", "--zones", "5"},
      {"gauss", "forward", "30", "121", "--datum", "wgs84"},
      {"gauss", "inverse", "3e6", "5e5"},  // no --cm
      {"gauss", "forward", "30"},
      {"sheet", "info", "--bogus"},
  };
  for (const QStringList& args : cases) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_FALSE(run.err.isEmpty());
  }
}

TEST(Cli, AResultThatCannotBeWrittenExitsOne) {
  const struct {
    const char* name;
    QStringList args;
    const char* limit;  // bash ulimit -f, KB; nullptr: stdout on a full device
  } cases[] = {
      {"full device", {"sheet", "info", "E45G095066", "--json"}, nullptr},
      {"file-size limit", {"gauss", "forward", "--cm", "120"}, "4"},
  };
  const QTemporaryDir folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess process;
    if (c.limit) {
      process.setStandardOutputFile(folder.filePath("limited.txt"));
      process.start("bash", QStringList{"-c", QStringLiteral("ulimit -f %1; exec \"$0\" \"$@\"").arg(c.limit),
                                        TESSARO_CLI_PATH} + c.args);
      ASSERT_TRUE(process.waitForStarted(10000));
      for (int i = 0; i < 2000; ++i) process.write("30 121\n");
    } else {
      process.setStandardOutputFile("/dev/full");
      process.start(TESSARO_CLI_PATH, c.args);
      ASSERT_TRUE(process.waitForStarted(10000));
    }
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains("无法写入标准输出"));
  }
}

TEST(GaussCommand, ForwardWorkedExamples) {
  const struct {
    const char* datum;
    double x, y;
  } cases[] = {{"beijing54", 3320593.453, 40596490.370},
               {"xian80", 3320535.984, 40596488.794},
               {"cgcs2000", 3320534.4364, 40596488.7481}};  // PROJ, EPSG:4490 to EPSG:4528
  for (const auto& c : cases) {
    const CliRun run = RunCli({"gauss", "forward", "30", "121", "--datum", c.datum, "--cm", "120", "--zone-number"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList fields = run.out.trimmed().split(' ');
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].section('.', 1).size(), 6);  // six decimals
    EXPECT_NEAR(fields[0].toDouble(), c.x, 0.0006) << c.datum;
    EXPECT_NEAR(fields[1].toDouble(), c.y, 0.0006) << c.datum;
  }
  const CliRun json =
      RunCli({"gauss", "inverse", "3320535.984", "40596488.794", "--cm", "120", "--zone-number", "--json"});
  ASSERT_EQ(json.exitCode, 0);
  const QJsonObject o = JsonLine(json.out.trimmed());
  EXPECT_NEAR(o["lat"].toDouble(), 30.0, 1e-8);
  EXPECT_NEAR(o["lon"].toDouble(), 121.0, 1e-8);

  const CliRun cgcs2000 = RunCli({"gauss", "inverse", "3320534.4364", "40596488.7481", "--datum", "cgcs2000", "--cm",
                                  "120", "--zone-number", "--json"});
  ASSERT_EQ(cgcs2000.exitCode, 0) << cgcs2000.err.toStdString();
  const QJsonObject c = JsonLine(cgcs2000.out.trimmed());
  EXPECT_NEAR(c["lat"].toDouble(), 30.0, 1e-9);
  EXPECT_NEAR(c["lon"].toDouble(), 121.0, 1e-9);
}

TEST(GaussCommand, StdinReportsBadLinesByNumberAndGoesOn) {
  const QByteArray input = "30 121\r\n30 abc\n\n31\t120.5\nnan 3\n" + QByteArray(100000, '7') + "\n30 121";
  const CliRun run = RunCli({"gauss", "forward", "--cm", "120", "--zones", "3"}, input);
  EXPECT_EQ(run.exitCode, 1);
  const QStringList lines = run.outLines();
  ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
  EXPECT_TRUE(lines[0].startsWith("3320535.98")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("3431083.23")) << lines[1].toStdString();
  EXPECT_EQ(lines[2], lines[0]);  // last line without a newline
  const QStringList errors = run.errLines();
  ASSERT_EQ(errors.size(), 3) << run.err.toStdString();
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("第 2 行"))) << errors[0].toStdString();
  EXPECT_TRUE(errors[1].startsWith(QStringLiteral("第 5 行"))) << errors[1].toStdString();
  EXPECT_TRUE(errors[2].startsWith(QStringLiteral("第 6 行"))) << errors[2].toStdString();  // too long

  const CliRun inverse = RunCli({"gauss", "inverse", "--cm", "120"}, "3320535.984383 596488.793511\n1e300 5e5\n");
  EXPECT_EQ(inverse.exitCode, 1);
  ASSERT_EQ(inverse.outLines().size(), 1);
  const QStringList latLon = inverse.outLines().front().split(' ');
  ASSERT_EQ(latLon.size(), 2);
  EXPECT_EQ(latLon[0].section('.', 1).size(), 10);  // ten decimals
  EXPECT_NEAR(latLon[0].toDouble(), 30.0, 1e-8);
  EXPECT_NEAR(latLon[1].toDouble(), 121.0, 1e-8);
  EXPECT_EQ(inverse.errLines(), QStringList{QStringLiteral("第 2 行: 输入的数据,错误")});
}

}  // namespace

namespace {

// Help, --version and option mistakes of every command, the GIS module's included, are answered by
// tessaro-cli itself: the dynamic loader's record of the run names no QGIS library.
TEST(Cli, HelpVersionAndOptionMistakesNeedNoGisRuntime) {
  struct Case {
    QStringList args;
    int exitCode;
    QString expected;  //!< in stdout for exit 0, else in stderr
  };
  const Case cases[] = {
      {{"frames", "--help"}, 0, QStringLiteral("GraticuleLonStep")},
      {{"render", "--help"}, 0, QStringLiteral("--jobs")},
      {{"sheet", "index", "--help"}, 0, QStringLiteral("用法: tessaro-cli sheet index")},
      {{"settings", "--help"}, 0, QStringLiteral("用法: tessaro-cli settings show")},
      {{"--version"}, 0, QStringLiteral("tessaro-cli " TESSARO_VERSION)},
      {{"render", "--version"}, 0, QStringLiteral("tessaro-cli " TESSARO_VERSION)},
      {{"gauss", "--version"}, 0, QStringLiteral("tessaro-cli " TESSARO_VERSION)},
      {{"render", "--bogus"}, 2, QStringLiteral("未知选项 --bogus")},
      {{"frames", "--mode"}, 2, QStringLiteral("选项 --mode 缺少参数")},
      {{"sheet", "index", "--scale", "1", "--scale", "2"}, 2, QStringLiteral("选项 --scale 重复")},
      {{"settings", "show", "--json", "--nosuch"}, 2, QStringLiteral("未知选项 --nosuch")},
  };
  for (const Case& c : cases) {
    QTemporaryDir folder;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), folder.filePath(QStringLiteral("ld")));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TESSARO_CLI_PATH), c.args);
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString name = c.args.join(' ');
    EXPECT_EQ(process.exitCode(), c.exitCode) << name.toStdString();
    const QString shown =
        QString::fromUtf8(c.exitCode == 0 ? process.readAllStandardOutput() : process.readAllStandardError());
    EXPECT_TRUE(shown.contains(c.expected)) << name.toStdString() << ": " << shown.toStdString();
    QString loaded;
    for (const QString& log : QDir(folder.path()).entryList({QStringLiteral("ld.*")})) {
      QFile file(folder.filePath(log));
      if (file.open(QIODevice::ReadOnly)) loaded += QString::fromUtf8(file.readAll());
    }
    EXPECT_FALSE(loaded.isEmpty()) << name.toStdString();
    EXPECT_FALSE(loaded.contains(QStringLiteral("libqgis_core"))) << name.toStdString();
  }
}

}  // namespace
