// End-to-end runs of the built tessaro-cli for the commands answered without the GIS runtime.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Runs the built tessaro-cli as a child process and checks what a caller sees: exit code, stdout
// and stderr of the sheet and gauss commands, with arguments and with lines on stdin. Most tests
// go through RunCli, which fills a CliRun, and read --json output with JsonLine. Tests that
// redirect stdout or change the child's environment drive QProcess themselves. The cases expect 0
// for success, 1 for data that is refused or output that cannot be written, and 2 for a wrong use
// of the options. Runs share no state, so the tests may go in any order.
struct CliRun {
  int exitCode = -1;
  QString out;
  QString err;
  // Blank lines are dropped here. A test that checks the place of a blank line must split out
  // itself.
  QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
  QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// Gives input to the child's stdin and collects both output streams after it ends. EXPECT is used
// because ASSERT cannot stand in a function that returns a value, so a failed start or a timeout
// is recorded and the caller goes on.
CliRun RunCli(const QStringList& args, const QByteArray& input = QByteArray()) {
  QProcess process;
  process.start(QStringLiteral(TESSARO_CLI_PATH), args);
  EXPECT_TRUE(process.waitForStarted(10000));
  process.write(input);
  // Ends the child's stdin once the pending bytes are written. Without it a command that reads a
  // stream would wait for more lines until the timeout.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(30000));
  CliRun run;
  // Qt defines the exit code only for a normal exit. After a crash it becomes -1, which no
  // expected code equals.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// Text that is not a JSON object gives an empty object instead of an error. Its fields then read
// as "", 0 or false, so a comparison with any other value fails.
QJsonObject JsonLine(const QString& line) {
  return QJsonDocument::fromJson(line.toUtf8()).object();
}

// The number traced: row E spans latitude 16 to 20 and column 45 longitude 84 to 90, and letter G
// cuts them into 96 by 96 cells. Row 095 counts from the north, so south is 20 - 95/24 = 16 +
// 1/24. Column 066 gives west = 84 + 65/16 = 88.0625. The central meridian is the middle of 84 to
// 90.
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
  // North gets a tolerance because adding a height of 1/24 to the south edge can round in the last
  // bits. The other values are compared exactly.
  EXPECT_NEAR(o["north"].toDouble(), 16.0 + 2.0 / 24, 1e-12);
  EXPECT_EQ(o["central_meridian"].toDouble(), 87);
}

TEST(SheetCommand, InvalidNumbersExitOneWithTheirMessageOnce) {
  // Several cases lie just past a limit. Letter H has 192 rows and columns, so 193 is the first
  // one outside, and letter K has 2304, so 2305 is outside. Row and column 000 fail because
  // counting starts at 1, and e45g095066 because lower case is not accepted.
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
    // The case without a message fixes only the exit code and the single line. Code 1 instead of 2
    // also shows that -10 was read as a longitude and not as an unknown option.
    if (c.message) {
      EXPECT_EQ(run.errLines().front(), QString::fromUtf8(c.message));
    }
  }
  // With --json the error moves to stdout as an object and stderr stays empty, but the exit code
  // is still 1.
  const CliRun json = RunCli({"sheet", "info", "e45g095066", "--json"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(JsonLine(json.out.trimmed())["error"].toString(), QStringLiteral("输入的e45g095066,错误的图幅号"));
  EXPECT_TRUE(json.err.isEmpty());
}

TEST(SheetCommand, StdinStreamWritesOneLinePerInputLine) {
  // One bad line makes the exit code 1 but does not stop the stream. The last line ends in CR LF,
  // and the CR must not count as part of the number. Its old number J-50-5-(24)-c is the
  // south-west quarter of J50G003040, so row 2*2+2 = 6 and column 39*2+1 = 79 of letter H.
  const CliRun info = RunCli({"sheet", "info", "--json"}, "E45G095066\nJ50G09506\n\nJ-50-5-(24)-c\r\n");
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_TRUE(info.err.isEmpty()) << info.err.toStdString();
  const QStringList lines = info.outLines();
  ASSERT_EQ(lines.size(), 4) << info.out.toStdString();
  EXPECT_EQ(JsonLine(lines[0])["normalized"].toString(), "E45G095066");
  EXPECT_EQ(JsonLine(lines[1])["error"].toString(), QStringLiteral("图幅号输入错误"));
  EXPECT_EQ(JsonLine(lines[1])["input"].toString(), "J50G09506");
  EXPECT_EQ(JsonLine(lines[1])["line"].toInt(), 2);
  EXPECT_EQ(JsonLine(lines[2])["input"].toString(), "");  // a blank line keeps its place
  EXPECT_FALSE(JsonLine(lines[2]).contains("error"));
  EXPECT_EQ(JsonLine(lines[3])["normalized"].toString(), "J50H006079");

  const CliRun text = RunCli({"sheet", "info"}, "E45G095066\nJ50G09506\n\nJ-50-5-(24)-c\n");
  // Split without dropping empty parts, to see the blank third row. The fifth part is the empty
  // text after the last newline.
  const QStringList rows = text.out.split('\n');
  ASSERT_EQ(rows.size(), 5) << text.out.toStdString();
  EXPECT_TRUE(rows[0].startsWith("E45G095066 "));
  // In text mode a refused line leaves a star on stdout and its message, with the line number, on
  // stderr. Output lines therefore still pair with input lines.
  EXPECT_EQ(rows[1], "*");
  EXPECT_EQ(rows[2], "");
  EXPECT_TRUE(rows[3].startsWith("J50H006079 "));
  EXPECT_EQ(text.errLines(), QStringList{QStringLiteral("第 2 行: 图幅号输入错误")});

  const CliRun at =
      RunCli({"sheet", "at", "--scale", "5000", "--json"}, "116.45 39.89\nnot a point\n88.0625 16.041666666666668\n");
  EXPECT_EQ(at.exitCode, 1);
  const QStringList points = at.outLines();
  ASSERT_EQ(points.size(), 3) << at.out.toStdString();
  EXPECT_EQ(JsonLine(points[0])["new"].toString(), "J50H006079");
  EXPECT_EQ(JsonLine(points[0])["old"].toString(), "J-50-5-(24)-c");
  EXPECT_TRUE(JsonLine(points[1]).contains("error"));
  EXPECT_EQ(JsonLine(points[1])["input"].toString(), "not a point");
  // For letter H a cell is 1/48 degree high and 1/32 wide: 20 - 190/48 = 16.041666... and 84 +
  // 130/32 = 88.0625. If a cell did not own its south and west edges, this point would go to row
  // 191 or column 130.
  EXPECT_EQ(JsonLine(points[2])["new"].toString(), "E45H190131");  // the south-west corner is inside

  const CliRun single = RunCli({"sheet", "at", "-10", "30", "--scale", "10000", "--json"});
  EXPECT_EQ(single.exitCode, 1);
  // For a point given as arguments, the echoed input is the two values joined by a space.
  EXPECT_EQ(JsonLine(single.out.trimmed())["input"].toString(), "-10 30");
  EXPECT_TRUE(single.err.isEmpty());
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
    // The denominators are given both bare and as 1:500, and both forms must be accepted. The
    // prefix is removed here to compare the plain number.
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

// Row 3 gives south = 40 - 3/24 = 39.875 and column 40 gives west = 114 + 39/16 = 116.4375. In the
// old number, 5 is the fifth half-degree column of the top row, and 24 is row 3, column 8 of the 8
// by 8 cells inside it.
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

// Kilometre numbers of the plane grid: the extent in metres, and the sheet of a plane point.
TEST(SheetCommand, GridSheetsByKilometreNumberAndByPoint) {
  const struct {
    QStringList args;
    const char* number;
    const char* basic;  // empty for rectangular sheets
    double west, south, east, north;
  } cases[] = {
      {{"info", "6230.0-10.0", "--scale", "1000"}, "6230.0-10.0", "6230-10-III-III", 10000, 6230000, 10500, 6230500},
      {{"info", "10.40-27.75", "--scale", "500", "--grid", "rect40x50"}, "10.40-27.75", "", 27750, 10400, 28000, 10600},
      {{"info", "20-10-IV-I", "--numbering", "basic"}, "20.5-11.0", "20-10-IV-I", 11000, 20500, 11500, 21000},
      {{"at", "39500123.4", "3300100", "--scale", "500", "--grid", "square", "--epsg", "4527"},
       "3300.00-39500.00",
       "3300-39500-III-III-III",
       39500000,
       3300000,
       39500250,
       3300250},
      {{"at", "502600", "3301999.99", "--scale", "5000", "--grid", "rect40x50"},
       "3300-502.5",
       "",
       502500,
       3300000,
       505000,
       3302000},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(QStringList{"sheet"} + c.args + QStringList{"--json"});
    ASSERT_EQ(run.exitCode, 0) << c.args.join(' ').toStdString() << ": " << run.err.toStdString();
    const QJsonObject o = JsonLine(run.out.trimmed());
    EXPECT_EQ(o["number"].toString(), c.number);
    EXPECT_EQ(o["basic"].toString(), c.basic) << c.number;
    EXPECT_EQ(o["west"].toDouble(), c.west) << c.number;
    EXPECT_EQ(o["south"].toDouble(), c.south) << c.number;
    EXPECT_EQ(o["east"].toDouble(), c.east) << c.number;
    EXPECT_EQ(o["north"].toDouble(), c.north) << c.number;
  }
  const CliRun zoned = RunCli(
      {"sheet", "at", "39500123.4", "3300100", "--scale", "500", "--grid", "square", "--epsg", "4527", "--json"});
  // The leading 39 of the easting is the zone number and stays in the sheet number and the extent.
  // Here it is also reported by itself.
  EXPECT_EQ(JsonLine(zoned.out.trimmed())["zone"].toInt(), 39);
  EXPECT_EQ(JsonLine(zoned.out.trimmed())["epsg"].toInt(), 4527);

  // A stream of numbers: one line for each, the bad one named on stderr.
  const CliRun stream = RunCli({"sheet", "info", "--scale", "1000"}, "6230.0-10.0\n6230.2-10.0\n\n");
  // Square 1:1000 sheets start at multiples of 0.5 km, so none starts at 6230.2. In the expected
  // rows, the first empty text is the blank input line and the second follows the last newline.
  EXPECT_EQ(stream.exitCode, 1);
  EXPECT_EQ(
      stream.out.split('\n'),
      (QStringList{"6230.0-10.0 6230-10-III-III 1:1000 正方形 X 6230000 至 6230500 Y 10000 至 10500", "*", "", ""}));
  EXPECT_TRUE(stream.err.contains("6230.2-10.0")) << stream.err.toStdString();

  // Code 1 is for a number or point that cannot be resolved, even when the remedy is an option
  // such as --scale. Code 2 is for an option value that does not fit the command, or for at
  // without its --grid.
  const struct {
    QStringList args;
    int exitCode;
    const char* message;
  } refused[] = {
      {{"info", "6230.0-10.0"}, 1, "--scale"},
      {{"info", "10.40-27.75", "--scale", "500"}, 1, "格网"},
      {{"info", "6230-10", "--scale", "1000"}, 1, "1位小数"},
      {{"info", "20-10-I", "--numbering", "basic", "--scale", "1000"}, 1, "1:2000"},
      {{"info", "6230.0-10.0", "--scale", "10000"}, 2, "1:10000"},
      {{"info", "A-1", "--numbering", "rowcol", "--scale", "1000"}, 2, "测区"},
      {{"at", "-5", "3300000", "--scale", "500", "--grid", "square"}, 1, "超出范围"},
      {{"at", "500000", "3300000", "--scale", "500", "--epsg", "4527"}, 2, "--grid"},
      {{"at", "500000", "3300000", "--scale", "500", "--grid", "hexagon"}, 2, "square"},
  };
  for (const auto& r : refused) {
    const CliRun run = RunCli(QStringList{"sheet"} + r.args);
    EXPECT_EQ(run.exitCode, r.exitCode) << r.args.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(r.message))) << run.err.toStdString();
  }
}

TEST(Cli, UsageErrorsExitTwo) {
  // A missing operand can also mean a stream on stdin, so two cases draw the line. Half a point
  // (30 alone) is a usage error, and an unknown option is refused before any input is read as a
  // stream.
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
    // With --json the usage error is a JSON line and stderr stays empty.
    const CliRun json = RunCli(args + QStringList{"--json"});
    EXPECT_EQ(json.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(json.err.isEmpty()) << json.err.toStdString();
    EXPECT_TRUE(JsonLine(json.out.trimmed())["usage"].toBool()) << json.out.toStdString();
    EXPECT_FALSE(JsonLine(json.out.trimmed())["error"].toString().isEmpty());
  }
}

// Quiet must not swallow the result: exactly one line remains on stdout.
TEST(Cli, QuietIsAcceptedByEveryLightCommand) {
  for (const QStringList& args : {QStringList{"sheet", "info", "E45G095066", "-q"},
                                  QStringList{"sheet", "at", "116.45", "39.89", "--scale", "10000", "--quiet"},
                                  QStringList{"gauss", "forward", "30", "121", "-q"}}) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << args.join(' ').toStdString() << run.err.toStdString();
    EXPECT_EQ(run.outLines().size(), 1);
    EXPECT_TRUE(run.err.isEmpty());
  }
}

TEST(Cli, AResultThatCannotBeWrittenExitsOne) {
  // The two cases fail at different moments. The short result may sit in a buffer, so its error
  // can show only when the output is flushed at the end. The stream runs into the limit while it
  // is still being written.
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
      // The limit applies to regular files and not to pipes, so stdout has to go to a file.
      // QProcess takes the redirection only if it is set before start.
      process.setStandardOutputFile(folder.filePath("limited.txt"));
      // Bash takes the first word after the script as $0 and the rest as $@, so the program path
      // and its arguments need no quoting. With exec the program replaces the shell, and the exit
      // status seen below is its own.
      process.start(
          "bash", QStringList{"-c", QStringLiteral("ulimit -f %1; exec \"$0\" \"$@\"").arg(c.limit), TESSARO_CLI_PATH} +
                      c.args);
      ASSERT_TRUE(process.waitForStarted(10000));
      // Each point gives a result line of nearly 30 bytes, so 2000 of them pass the 4 KB limit
      // many times over.
      for (int i = 0; i < 2000; ++i) process.write("30 121\n");
    } else {
      // Every write to this device fails with "no space left".
      process.setStandardOutputFile("/dev/full");
      process.start(TESSARO_CLI_PATH, c.args);
      ASSERT_TRUE(process.waitForStarted(10000));
    }
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    // Writing past the file-size limit raises SIGXFSZ, which ends a process by default. A normal
    // exit shows that the program got a write error instead and could report it.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains("无法写入标准输出"));
  }
}

TEST(GaussCommand, ForwardWorkedExamples) {
  // With --zone-number the easting starts with the zone, 120/3 = 40, followed by 500000 plus the
  // distance from the meridian. So 40596490 lies about 96.5 km east of 120. The datums differ by
  // up to about 59 m in x, far above the tolerance.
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
  // No --datum is given, yet the xian80 coordinates come back to 30 and 121, so this fixes the
  // default datum. The tolerance of 1e-8 degree is about a millimetre, in keeping with input of
  // three decimals.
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

TEST(GaussCommand, RefusesWhatItCannotProjectOrNumber) {
  // Code 1 is for a point out of range, code 2 for a meridian that cannot be used. A zone number
  // needs a meridian that a zone has: 6-degree zones have 81 and 87 but not 84, and 3-degree zones
  // have multiples of 3, not 121. In the inverse the leading digits must match the meridian: 120
  // needs 40, so 39 is refused, and an easting without a prefix counts as zone 0.
  const struct {
    QStringList args;
    int exitCode;
    const char* message;  // in the error text
  } cases[] = {
      {{"forward", "91", "121"}, 1, "纬度 91"},
      {{"forward", "-90.5", "121", "--cm", "120"}, 1, "纬度 -90.5"},
      {{"forward", "30", "181"}, 1, "经度 181"},
      {{"forward", "1e308", "1e308"}, 1, "纬度"},
      {{"forward", "30", "-100", "--zone-number"}, 1, "带号只用于东经"},
      {{"forward", "30", "121", "--cm", "-1000"}, 2, "--cm"},
      {{"inverse", "3e6", "5e5", "--cm", "200"}, 2, "--cm"},
      {{"forward", "30", "85", "--zones", "6", "--cm", "84", "--zone-number"}, 2, "84度不是"},
      {{"forward", "30", "121", "--cm", "121", "--zone-number"}, 2, "121度不是"},
      {{"inverse", "3320535.984", "39596488.794", "--cm", "120", "--zone-number"}, 1, "带号 39"},
      {{"inverse", "3320535.984", "596488.794", "--cm", "120", "--zone-number"}, 1, "带号 0"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(QStringList{"gauss"} + c.args + QStringList{"--json"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
    EXPECT_TRUE(JsonLine(run.out.trimmed())["error"].toString().contains(QString::fromUtf8(c.message)))
        << c.args.join(' ').toStdString() << ": " << run.out.toStdString();
  }
  // In a stream the point keeps its line.
  const CliRun stream = RunCli({"gauss", "forward", "--cm", "120"}, "1e308 1e308\n30 121\n");
  EXPECT_EQ(stream.exitCode, 1);
  ASSERT_EQ(stream.outLines().size(), 2);
  // One star for each coordinate keeps the two columns of the output.
  EXPECT_EQ(stream.outLines()[0], "* *");
  EXPECT_TRUE(stream.outLines()[1].startsWith("3320535.98")) << stream.out.toStdString();
}

// Covers the 60 meridians of the 3-degree zones (3 to 180) and the 30 of the 6-degree zones (3 to
// 177). A point 1.2 degrees west of its meridian stays within the 1.5-degree half width of the
// narrower zone. Six decimals of a metre pass between the two runs, far finer than the 1e-8 degree
// allowed.
TEST(GaussCommand, EveryMeridianTakenWithAZoneNumberComesBackToItsPoint) {
  for (const int zones : {3, 6}) {
    for (int cm = 3; cm <= 180; cm += zones == 3 ? 3 : 6) {
      const QString lon = QString::number(cm - 1.2);
      const QStringList options = {"--zones", QString::number(zones), "--cm", QString::number(cm), "--zone-number"};
      const CliRun forward = RunCli(QStringList{"gauss", "forward", "35", lon, "--json"} + options);
      ASSERT_EQ(forward.exitCode, 0) << cm << forward.out.toStdString();
      const QJsonObject xy = JsonLine(forward.out.trimmed());
      const CliRun inverse = RunCli(QStringList{"gauss", "inverse", QString::number(xy["x"].toDouble(), 'f', 6),
                                                QString::number(xy["y"].toDouble(), 'f', 6), "--json"} +
                                    options);
      ASSERT_EQ(inverse.exitCode, 0) << cm << inverse.out.toStdString();
      const QJsonObject latLon = JsonLine(inverse.out.trimmed());
      EXPECT_NEAR(latLon["lat"].toDouble(), 35.0, 1e-8) << zones << " " << cm;
      EXPECT_NEAR(latLon["lon"].toDouble(), cm - 1.2, 1e-8) << zones << " " << cm;
    }
  }
}

TEST(GaussCommand, StdinWritesOneLinePerInputLineWithErrorLinesInPlace) {
  // Seven lines, each with its own difficulty: a CR LF ending, a word for a number, a blank line,
  // a tab as separator, nan, 100000 digits, and a last line without a newline.
  const QByteArray input = "30 121\r\n30 abc\n\n31\t120.5\nnan 3\n" + QByteArray(100000, '7') + "\n30 121";
  const CliRun run = RunCli({"gauss", "forward", "--cm", "120", "--zones", "3"}, input);
  EXPECT_EQ(run.exitCode, 1);
  const QStringList lines = run.out.split('\n');
  ASSERT_EQ(lines.size(), 8) << run.out.toStdString();  // 7 lines and the end of the last one
  EXPECT_TRUE(lines[0].startsWith("3320535.98")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "* *");
  EXPECT_EQ(lines[2], "");
  EXPECT_TRUE(lines[3].startsWith("3431083.23")) << lines[3].toStdString();
  EXPECT_EQ(lines[4], "* *");
  EXPECT_EQ(lines[5], "* *");     // too long
  EXPECT_EQ(lines[6], lines[0]);  // last line without a newline
  const QStringList errors = run.errLines();
  ASSERT_EQ(errors.size(), 3) << run.err.toStdString();
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("第 2 行"))) << errors[0].toStdString();
  EXPECT_TRUE(errors[1].startsWith(QStringLiteral("第 5 行"))) << errors[1].toStdString();
  EXPECT_TRUE(errors[2].startsWith(QStringLiteral("第 6 行"))) << errors[2].toStdString();  // too long

  // 1e300 is a valid finite number but far outside the projection, so it must be refused as data
  // and not give a meaningless position.
  const CliRun inverse = RunCli({"gauss", "inverse", "--cm", "120"}, "3320535.984383 596488.793511\n1e300 5e5\n");
  EXPECT_EQ(inverse.exitCode, 1);
  ASSERT_EQ(inverse.outLines().size(), 2);
  const QStringList latLon = inverse.outLines().front().split(' ');
  ASSERT_EQ(latLon.size(), 2);
  EXPECT_EQ(latLon[0].section('.', 1).size(), 10);  // ten decimals
  EXPECT_NEAR(latLon[0].toDouble(), 30.0, 1e-8);
  EXPECT_NEAR(latLon[1].toDouble(), 121.0, 1e-8);
  EXPECT_EQ(inverse.outLines()[1], "* *");
  EXPECT_EQ(inverse.errLines(), QStringList{QStringLiteral("第 2 行: 输入的数据,错误")});

  const CliRun json = RunCli({"gauss", "forward", "--cm", "120", "--json"}, "30 121\n30 abc\n\n");
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_TRUE(json.err.isEmpty()) << json.err.toStdString();
  const QStringList objects = json.outLines();
  // A blank input line also gives an object, with an empty input field. That is why three are
  // counted here although outLines drops blank lines.
  ASSERT_EQ(objects.size(), 3) << json.out.toStdString();
  EXPECT_NEAR(JsonLine(objects[0])["x"].toDouble(), 3320535.98, 0.01);
  EXPECT_EQ(JsonLine(objects[1])["input"].toString(), "30 abc");
  EXPECT_EQ(JsonLine(objects[1])["line"].toInt(), 2);
  EXPECT_TRUE(JsonLine(objects[1])["error"].toString().startsWith(QStringLiteral("第 2 行")));
  EXPECT_EQ(JsonLine(objects[2])["input"].toString(), "");
}

}  // namespace

namespace {

// Help, --version and option mistakes of every command, the GIS module's included, are answered by
// tessaro-cli itself: the dynamic loader's record of the run names no QGIS library.
TEST(Cli, HelpVersionAndOptionMistakesNeedNoGisRuntime) {
  struct Case {
    QStringList args;
    int exitCode;
    QString expected;  //!< in stdout for exit 0 and with --json, else in stderr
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
    // A new folder for each case keeps the loader logs of one run out of the next.
    QTemporaryDir folder;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LD_DEBUG=files makes the glibc loader record the libraries it loads. LD_DEBUG_OUTPUT sends
    // the record to ld.<process id> instead of stderr, where it would mix with the messages
    // checked below.
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), folder.filePath(QStringLiteral("ld")));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TESSARO_CLI_PATH), c.args);
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString name = c.args.join(' ');
    EXPECT_EQ(process.exitCode(), c.exitCode) << name.toStdString();
    const bool onStdout = c.exitCode == 0 || c.args.contains(QStringLiteral("--json"));
    const QString shown =
        QString::fromUtf8(onStdout ? process.readAllStandardOutput() : process.readAllStandardError());
    EXPECT_TRUE(shown.contains(c.expected)) << name.toStdString() << ": " << shown.toStdString();
    QString loaded;
    // A process started by the command would inherit the settings and write a log under its own
    // id, so all the logs are joined.
    for (const QString& log : QDir(folder.path()).entryList({QStringLiteral("ld.*")})) {
      QFile file(folder.filePath(log));
      if (file.open(QIODevice::ReadOnly)) loaded += QString::fromUtf8(file.readAll());
    }
    // Must come with the next check: with no log at all, the absence of the library would prove
    // nothing.
    EXPECT_FALSE(loaded.isEmpty()) << name.toStdString();
    EXPECT_FALSE(loaded.contains(QStringLiteral("libqgis_core"))) << name.toStdString();
  }
}

}  // namespace
