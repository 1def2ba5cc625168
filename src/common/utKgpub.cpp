/*
 * Path, version, date-text and deletion helpers built on Qt and std::filesystem, with no state
 * kept between calls. ProgramFolder builds on ProgramFilePath, and FillDateTemplate feeds
 * ChineseDigits, ChineseMonth and ChineseDay into a text. The two deletion functions turn a Qt
 * path into a filesystem path and report failure by their result, with exceptions caught;
 * DeleteFolderTree leaves the recursion to RemoveTree. Failures that concern the operator, in
 * OpenDocument and ProgramVersion, go through ShowMessage, so they reach whichever interface is
 * installed at that moment.
 */
#include "common/utKgpub.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/utUserInterface.h"

namespace fs = std::filesystem;

namespace tessaro {
namespace {

// Indexed by the digit's value, so the order 0 to 9 must stay; index 0 is the circle.
const QChar kChineseNumerals[] = {0x25CB, 0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D};
const QChar kTen(0x5341);  // 十

// encodeName yields the bytes Qt itself uses for file names, so both libraries name the same file.
fs::path ToFsPath(const QString& path) {
  return fs::path(QFile::encodeName(path).toStdString());
}

// Gives the owner full rights on a folder so its entries can be listed and removed.
void MakeFolderWritable(const fs::path& folder) {
  // The error is dropped on purpose of the flow: a folder that stays locked makes the listing or
  // the removal in RemoveTree fail.
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
}

// Removes every entry below \a folder, then the folder. Links are removed, not followed.
bool RemoveTree(const fs::path& folder) {
  MakeFolderWritable(folder);
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // The entries are collected before the first deletion, because whether an iterator notices
  // changes to its folder is unspecified. A failed increment ends the loop and leaves ec set for
  // the test below.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return false;

  for (const fs::directory_entry& entry : entries) {
    // The status of the entry itself, so a link to a folder does not count as a folder and is
    // unlinked further down instead of being entered.
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) return false;
    if (fs::is_directory(status)) {
      if (!RemoveTree(entry.path())) return false;
      continue;
    }
    // Links are left out here because changing permissions through a link would alter its target.
    // An error is not tested, since the removal below sets ec anew.
    if (fs::is_regular_file(status)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    // remove gives false without an error for an entry that is already gone, so an entry that
    // vanishes meanwhile also ends in failure.
    if (!fs::remove(entry.path(), ec) || ec) return false;
  }
  return fs::remove(folder, ec) && !ec;
}

}  // namespace

// applicationFilePath needs an application object; before one exists the kernel's link to the
// running executable answers. Empty when that link cannot be read.
QString ProgramFilePath() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? QString() : QFile::decodeName(exe.c_str());
}

// Falls back to the current folder when the program's file is unknown, so the result is never
// empty.
QString ProgramFolder() {
  const QString file = ProgramFilePath();
  if (file.isEmpty()) return QDir::currentPath() + QLatin1Char('/');
  return QFileInfo(file).absolutePath() + QLatin1Char('/');
}

QString UserDataFolder() {
  // The generic location does not contain the application name, so the folder is the same before
  // and after setApplicationName.
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
  const QString folder = QDir::cleanPath(base + QStringLiteral("/tessaro"));
  QDir().mkpath(folder);
  return folder + QLatin1Char('/');
}

QString FileBaseName(const QString& path) {
  return QFileInfo(path).completeBaseName();
}

QString ShortVersion(const QString& version) {
  const int dot = version.indexOf(QLatin1Char('.'));
  if (dot < 0) return version;
  return version.left(dot + 2);
}

// The path decides whether there is an answer, but the version is not read from that file: it is
// the constant TESSARO_VERSION.
QString ProgramVersion(const QString& programPath) {
  if (programPath.isEmpty() || !QFileInfo(programPath).isFile()) {
    // Qt message boxes break lines at "\n" only.
    ShowMessage(
        QStringLiteral("获取产品信息时遇到致命错误，请尝试重新启动软件。\n若仍未能解决问题，请联系产品服务人员。"),
        QStringLiteral("错误"), MessageIcon::Error);
    return QString();
  }
  return ShortVersion(QStringLiteral(TESSARO_VERSION));
}

QString OpenDocumentErrorText(int result) {
  switch (result) {
    case 0:
      return QStringLiteral("操作系统内存资源不足！");
    case 2:
      return QStringLiteral("文件找不到！");
    case 3:
      return QStringLiteral("路径找不到！");
    case 11:
      return QStringLiteral("文件执行格式错误，不能打开！");
    case 27:
      return QStringLiteral("文件名错误！");
    default:
      return QStringLiteral("文件运行错误！");
  }
}

int OpenDocument(const QString& path, const QString& verb) {
  Q_UNUSED(verb);
  // Callers test against 32, so the success value has to stay above it and each failure code at or
  // below it.
  constexpr int kOpened = 42, kFileNotFound = 2, kPathNotFound = 3, kNoAssociation = 31;
  int result = kOpened;
  const QFileInfo info(path);
  if (path.isEmpty()) {
    result = kFileNotFound;
  } else if (!info.exists()) {
    // With "/data/a.pdf" missing, the result is 2 when "/data" exists and 3 when it does not.
    result = info.absoluteDir().exists() ? kFileNotFound : kPathNotFound;
  } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))) {
    result = kNoAssociation;
  }
  if (result <= 32) {
    ShowMessage(OpenDocumentErrorText(result), QStringLiteral("打开文件") + path, MessageIcon::Error);
  }
  return result;
}

bool ConfirmOkCancel(const QString& message, const QString& caption) {
  return UserInterface().AskOkCancel(message, caption);
}

bool EndsWithText(const QString& text, const QString& suffix) {
  // Needed because endsWith is true for an empty suffix.
  if (suffix.isEmpty()) return false;
  return text.toLower().endsWith(suffix.toLower());
}

QString OneCharPerLine(const QString& text) {
  QString lines;
  // A single unit grows to three with its line end, and a surrogate pair from two to four, so
  // three times the size is enough.
  lines.reserve(text.size() * 3);
  for (int i = 0; i < text.size(); ++i) {
    lines += text.at(i);
    // Keeps both halves of a pair on one line; an unpaired surrogate gets a line of its own.
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      lines += text.at(++i);
    }
    lines += QStringLiteral("\r\n");
  }
  return lines;
}

QString ChineseDigits(long long n) {
  // A minus sign has the digit value -1 and would index before the table.
  if (n < 0) return QString();
  QString digits;
  for (QChar c : QString::number(n)) digits += kChineseNumerals[c.digitValue()];
  return digits;
}

QString ChineseMonth(int month) {
  if (month < 1 || month > 12) return QString();
  if (month < 10) return kChineseNumerals[month];
  QString text(kTen);
  // Ten is written without a zero: 10 gives "十", and 12 adds the numeral of 12 % 10 = 2 for "十二".
  if (month > 10) text += kChineseNumerals[month % 10];
  return text;
}

QString ChineseDay(int day) {
  if (day < 1 || day > 31) return QString();
  if (day < 10) return kChineseNumerals[day];
  QString text;
  // The tens numeral appears from 20 on: 15 gives "十五", 20 gives "二十", and 31 gives "三十一" from 31
  // / 10 = 3 and 31 % 10 = 1.
  if (day >= 20) text += kChineseNumerals[day / 10];
  text += kTen;
  if (day % 10 != 0) text += kChineseNumerals[day % 10];
  return text;
}

QString FillDateTemplate(const QString& text, const QDate& date) {
  const int year = date.year(), month = date.month(), day = date.day();
  const QString chineseYear = ChineseDigits(year);
  const QString decimalYear = QString::number(year);
  QString filled = text;
  // The four-letter forms must go before the two-letter ones, or YY would match twice inside YYYY.
  // Matching is case-sensitive, which separates the Chinese from the decimal placeholders. For 5
  // March 2024 "yyyy-mm-dd" gives "2024-3-5", without leading zeros, and "YY" gives "二四".
  filled.replace(QStringLiteral("YYYY"), chineseYear);
  filled.replace(QStringLiteral("YY"), chineseYear.right(2));
  filled.replace(QStringLiteral("MM"), ChineseMonth(month));
  filled.replace(QStringLiteral("DD"), ChineseDay(day));
  filled.replace(QStringLiteral("yyyy"), decimalYear);
  filled.replace(QStringLiteral("yy"), decimalYear.mid(2, 2));
  filled.replace(QStringLiteral("mm"), QString::number(month));
  filled.replace(QStringLiteral("dd"), QString::number(day));
  return filled;
}

QString FillDateTemplate(const QString& text) {
  return FillDateTemplate(text, QDate::currentDate());
}

int DeleteFolderTree(const QString& folder) {
  try {
    if (folder.isEmpty()) return 0;
    const fs::path root = ToFsPath(folder);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(root, ec);
    if (fs::is_symlink(status)) {
      // A link to a folder: remove the link, leave its target alone.
      if (!fs::is_directory(fs::status(root, ec))) return 0;
      return fs::remove(root, ec) && !ec ? 0 : -1;
    }
    // A missing path and a path that names a plain file both end here with 0, and the file is left
    // untouched.
    if (!fs::is_directory(status)) return 0;
    return RemoveTree(root) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

bool DeleteSilently(const QString& path) {
  try {
    if (path.isEmpty()) return false;
    const fs::path target = ToFsPath(path);
    std::error_code ec;
    // Looks at the path itself, so a link whose target is missing can still be deleted. Unlike
    // DeleteFolderTree, a missing path is a failure here and no permissions are changed first.
    if (!fs::exists(fs::symlink_status(target, ec))) return false;
    fs::remove_all(target, ec);
    return !ec;
  } catch (...) {
    return false;
  }
}

QString FileDialogFilter(const QString& filterText) {
  if (filterText.isEmpty()) return QString();
  const QStringList parts = filterText.split(QLatin1Char('|'));
  QStringList filters;
  // Steps through description and pattern in pairs: "Shape|*.shp;*.dbf|All|" gives "Shape (*.shp
  // *.dbf);;All (*)", the empty last pattern becoming "*".
  for (int i = 0; i < parts.size(); i += 2) {
    const QString description = parts.at(i).trimmed();
    QString pattern = i + 1 < parts.size() ? parts.at(i + 1).trimmed() : QString();
    if (pattern.isEmpty()) pattern = QStringLiteral("*");
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    pattern = pattern.simplified();
    filters << (description.isEmpty() ? pattern : description + QStringLiteral(" (") + pattern + QLatin1Char(')'));
  }
  return filters.join(QStringLiteral(";;"));
}

QString ReplaceExtension(const QString& path, const QString& extension) {
  QString suffix = extension;
  if (!suffix.isEmpty() && !suffix.startsWith(QLatin1Char('.'))) suffix.prepend(QLatin1Char('.'));
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  // The comparison with the slash ignores dots in folder names: "a.b/c" has its dot at 1 and its
  // slash at 3, so the extension is appended. An empty extension strips the old one from "a.shp".
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  // A dot that starts the file name (".profile") is not an extension.
  if (dot > slash + 1) return path.left(dot) + suffix;
  return path + suffix;
}

}  // namespace tessaro
