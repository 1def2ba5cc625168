// settings show FILE: what a settings file holds, record by record, and where a damaged file stops.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>
#include <optional>

#include "cli/gis/GisCommands.h"
#include "common/utError.h"
#include "common/utFontSpec.h"
#include "settings/utKdSetFile.h"

namespace tessaro::cli {
namespace {

// Prints the contents of one settings file, as text lines or as a single JSON object. Show pulls
// events one by one from TKdSettingsParser and passes them on at once, to PrintLine or to a
// TJsonShowWriter, so no list of records builds up. The writer turns the flat events into nested
// arrays, which makes the order of calls matter: a window, its records, its fonts, and Finish once
// at the end. Damage ends the reading but is no failure of the command: what was read stays shown
// and the exit code is kExitOk.
const std::vector<OptionSpec> kOptions = {
    {QStringLiteral("json"), 0, QStringLiteral("结果为一个 JSON 对象")},
};

QString HelpText() {
  return FormatHelp(QStringLiteral("tessaro-cli settings show FILE [--json]"),
                    QStringLiteral("按文件顺序列出设置文件中的每个窗口、每条控件值（控件、属性、值）和每个字体记录\n"
                                   "（按钮、字体、磅值、样式、颜色）；文件损坏时给出读取停止的位置。"),
                    kOptions);
}

// A top byte of 0xFF marks a system colour, with its number in the low 24 bits: 0xFF000005 gives
// "system:5". With another top byte only the low 24 bits count, and the result is "#RRGGBB" in
// capitals.
QString ColorText(std::uint32_t color) {
  if ((color >> 24) == 0xFF) return QStringLiteral("system:%1").arg(color & 0x00FFFFFF);
  return FromColorRef(int(color & 0x00FFFFFF)).name(QColor::HexRgb).toUpper();
}

QJsonObject FontObject(const QString& button, const TKdFontRecord& font) {
  QJsonObject o{{QStringLiteral("button"), button}};
  if (!font.described()) {
    // A font without a description still gets the five keys, as nulls, so that font objects have
    // the same shape. The list must match the inserts below.
    for (const char* key : {"face", "points", "bold", "italic", "color"}) o.insert(QLatin1String(key), QJsonValue());
    return o;
  }
  o.insert(QStringLiteral("face"), font.faceName);
  o.insert(QStringLiteral("points"), font.points());
  o.insert(QStringLiteral("bold"), font.bold());
  o.insert(QStringLiteral("italic"), font.italic != 0);
  o.insert(QStringLiteral("color"), ColorText(font.color));
  return o;
}

QString FontLine(const QString& button, const TKdFontRecord& font) {
  if (!font.described()) return QStringLiteral("  字体 %1：（没有字体描述）").arg(button);
  // Each style word brings its own leading space because the template has none before %4: a plain
  // font thus leaves no double space before the colour.
  QString style;
  if (font.bold()) style += QStringLiteral(" 粗体");
  if (font.italic) style += QStringLiteral(" 斜体");
  if (font.underline) style += QStringLiteral(" 下划线");
  if (font.strikeOut) style += QStringLiteral(" 删除线");
  return QStringLiteral("  字体 %1：%2 %3 磅%4 颜色 %5")
      .arg(button, font.faceName)
      .arg(font.points())
      .arg(style, ColorText(font.color));
}

//! The JSON result written while the file is read, so that a file of any length is shown in bounded
//! memory: {"windows": [{"name", "records": […], "fonts": […]}…], "stopped_at"} on one line.
class TJsonShowWriter {
 public:
  // Output starts on construction, so create the writer only when JSON is wanted and nothing else
  // will go to stdout before it.
  TJsonShowWriter() { Write("{\"windows\":["); }

  void Window(const QString& name) {
    CloseWindow();
    // The counter is tested before it goes up: the first window sees 0 and gets no comma, later
    // ones do.
    Write(QByteArray(mWindows++ ? "," : "") + "{\"name\":" + Text(name) + ",\"records\":[");
    mOpen = true;
    mInFonts = false;
    mItems = 0;
  }
  void Record(const QJsonObject& record) {
    // A record is dropped unless a window's "records" array is the open one; written elsewhere it
    // would break the JSON or land among the fonts.
    if (mOpen && !mInFonts) Item(record);
  }
  void ValuesEnd() {
    // A repeated call does nothing, so Font and CloseWindow can call this without knowing whether
    // the records have ended.
    if (!mOpen || mInFonts) return;
    Write("],\"fonts\":[");
    mInFonts = true;
    mItems = 0;
  }
  void Font(const QJsonObject& font) {
    ValuesEnd();
    if (mOpen) Item(font);
  }
  void Finish(const QJsonValue& stoppedAt) {
    // Closes whatever is still open, so a file that breaks off among its records still gives
    // well-formed JSON.
    CloseWindow();
    Write("],\"stopped_at\":" + (stoppedAt.isString() ? Text(stoppedAt.toString()) : QByteArray("null")) + "}\n");
    std::fflush(stdout);
  }

 private:
  static QByteArray Text(const QString& text) {
    // QJsonDocument does the quoting and escaping, but takes only an array or object as its root.
    // The text is wrapped in an array and the brackets cut off: ["ab"] has 6 bytes, and mid(1, 4)
    // leaves "ab" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
  }
  static void Write(const QByteArray& bytes) { std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout); }
  void Item(const QJsonObject& item) {
    Write(QByteArray(mItems++ ? "," : "") + QJsonDocument(item).toJson(QJsonDocument::Compact));
  }
  void CloseWindow() {
    if (!mOpen) return;
    // Opens "fonts" if no font came, so a window always has both arrays, even when empty.
    ValuesEnd();
    Write("]}");
    mOpen = false;
  }

  int mWindows = 0;
  // Items written to the array now open; set back to 0 whenever a new array starts, as it decides
  // on the comma.
  int mItems = 0;
  bool mOpen = false;
  bool mInFonts = false;
};

//! The program's settings files hold a few kilobytes; a file far larger is no settings file, and its
//! records (an empty one takes two bytes) would be shown as gigabytes.
constexpr qint64 kLargestSettingsFile = 16 * 1024 * 1024;

int Show(const QString& path, bool json) {
  const QFileInfo info(path);
  if (!info.isFile()) throw TessaroError(QStringLiteral("设置文件“%1”不存在").arg(path));
  // Tested before opening. A file of exactly 16777216 bytes still passes.
  if (info.size() > kLargestSettingsFile)
    throw TessaroError(QStringLiteral("“%1”有%2字节，不是本程序写的设置文件（设置文件不超过%3MB）")
                           .arg(path)
                           .arg(info.size())
                           .arg(kLargestSettingsFile / (1024 * 1024)));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw TessaroError(QStringLiteral("不能读取设置文件“%1”（%2）").arg(path, file.errorString()));

  TKdSettingsParser parser(file);
  std::optional<TJsonShowWriter> writer;
  // Made only after the checks above, so an exception from them leaves no half-written object on
  // stdout.
  if (json) writer.emplace();
  // Stays null when the whole file is read; a string here means damage, which both Finish and the
  // text branch test for.
  QJsonValue stoppedAt;
  for (bool done = false; !done;) {
    const TKdEvent e = parser.Next();
    switch (e.kind) {
      case TKdEvent::Window:
        if (writer)
          writer->Window(e.text);
        else
          PrintLine(QStringLiteral("窗口 %1").arg(e.text));
        break;
      case TKdEvent::Value: {
        const std::optional<TKdValueRecord> r = SplitValueRecord(e.text);
        if (writer) {
          if (r)
            writer->Record({{QStringLiteral("component"), r->component},
                            {QStringLiteral("property"), r->property},
                            {QStringLiteral("value"), r->value}});
          else  // fewer than two commas: the program ignores it
            writer->Record({{QStringLiteral("component"), e.text},
                            {QStringLiteral("property"), QJsonValue()},
                            {QStringLiteral("value"), QJsonValue()}});
        } else {
          PrintLine(r ? QStringLiteral("  %1.%2 = %3").arg(r->component, r->property, r->value)
                      : QStringLiteral("  （无效记录，读取时忽略）%1").arg(e.text));
        }
        break;
      }
      case TKdEvent::Font:
        if (writer)
          writer->Font(FontObject(e.text, e.font));
        else
          PrintLine(FontLine(e.text, e.font));
        break;
      case TKdEvent::ValuesEnd:
        if (writer) writer->ValuesEnd();
        break;
      // Nothing to write: the next window or Finish closes the fonts array.
      case TKdEvent::FontsEnd:
        break;
      case TKdEvent::FileEnd:
        done = true;
        break;
      case TKdEvent::Damaged:
        stoppedAt = e.text;
        done = true;
        break;
    }
  }
  if (writer)
    writer->Finish(stoppedAt);
  else if (stoppedAt.isString())
    PrintLine(QStringLiteral("文件已损坏，读取停止于%1").arg(stoppedAt.toString()));
  return kExitOk;
}

}  // namespace

int RunSettingsCommand(const QStringList& args) {
  // Looked up in the raw arguments because ParseArgs can itself throw inside the lambda, before
  // there are parsed options to ask.
  const bool json = args.contains(QStringLiteral("--json"));
  return Guarded(json, HelpText(), [&] {
    const CliArgs parsed = ParseArgs(args, kOptions);
    if (parsed.Has(QStringLiteral("help"))) {
      PrintLine(HelpText());
      return int(kExitOk);
    }
    // value(0) gives an empty string for an empty list, so no subcommand and a wrong one both end
    // here and differ only in the message.
    if (parsed.positional.value(0) != QLatin1String("show"))
      throw UsageError(parsed.positional.isEmpty() ? QStringLiteral("缺少子命令 show")
                                                   : QStringLiteral("未知子命令 %1").arg(parsed.positional[0]));
    if (parsed.positional.size() != 2) throw UsageError(QStringLiteral("需要一个设置文件"));
    return Show(parsed.positional[1], parsed.Has(QStringLiteral("json")));
  });
}

CommandSpec SettingsCommandSpec() {
  return {QStringLiteral("settings"), HelpText(), kOptions};
}

}  // namespace tessaro::cli
