// Small services shared by the windows and the frame generators: the program's folder and version,
// the user data folder, opening a document, confirmation, date placeholders with Chinese numerals,
// folder deletion and text helpers. Operations that take widgets are in gui/utKgpubWidgets.h.
#pragma once

#include <QDate>
#include <QString>

namespace tessaro {

//! The running program's file (absolute path).
QString ProgramFilePath();
//! The folder of the running program's file, ending with "/".
QString ProgramFolder();
//! The user's writable data folder for Tessaro (XDG data home + "/tessaro/"), created when missing,
//! ending with "/". Holds the settings file, the scratch geodatabase "temp.gdb" and "Logs/".
QString UserDataFolder();

//! The file name of \a path without folder and without its last extension ("a/b.c.shp" gives "b.c").
QString FileBaseName(const QString& path);

//! The short form of a version text: up to and including the first character after the first "."
//! ("1.2.0.3" gives "1.2", "10.15.2" gives "10.1"). A text without "." is returned whole.
QString ShortVersion(const QString& version);
//! The short version of the program compiled in. When \a programPath does not name an existing file
//! the operator is told (caption "错误") and the result is empty.
QString ProgramVersion(const QString& programPath);

//! Opens \a path with the desktop's associated application. \a verb is accepted for callers but the
//! desktop offers only "open". Returns a value above 32 on success; otherwise 2 (file missing),
//! 3 (folder missing) or 31 (no application could open it), after telling the operator.
int OpenDocument(const QString& path, const QString& verb = QString());
//! The operator's text for a failed OpenDocument result code.
QString OpenDocumentErrorText(int result);

//! Asks \a message with OK and Cancel, Cancel preselected; true only for OK.
bool ConfirmOkCancel(const QString& message, const QString& caption);

//! True when \a text ends with \a suffix, letter case ignored; an empty suffix is never found.
bool EndsWithText(const QString& text, const QString& suffix);

//! Every character (code point; a surrogate pair is one) of \a text followed by "\r\n".
QString OneCharPerLine(const QString& text);

//! The decimal digits of \a n (n >= 0) as Chinese numerals, 0 as "○"; empty for a negative n.
QString ChineseDigits(long long n);
//! A month 1-12 written in Chinese ("七", "十", "十二"); empty outside 1-12.
QString ChineseMonth(int month);
//! A day 1-31 written in Chinese ("九", "十", "十五", "二十", "三十一"); empty outside 1-31.
QString ChineseDay(int day);
//! \a text with the placeholders YYYY, YY, MM, DD (Chinese) and yyyy, yy, mm, dd (decimal) replaced by
//! \a date, in that order.
QString FillDateTemplate(const QString& text, const QDate& date);
//! FillDateTemplate with today's date.
QString FillDateTemplate(const QString& text);

//! Deletes \a folder with everything below it. Read-only files are deleted too; symbolic links are
//! removed themselves, never followed. Returns 0 on success or when the folder does not exist, -1 on
//! failure (what could not be deleted stays).
int DeleteFolderTree(const QString& folder);
//! Deletes the file or folder \a path at once, without asking. True on success; false when it is
//! missing or could not be deleted.
bool DeleteSilently(const QString& path);

//! A file-dialog filter "desc|pattern|desc|pattern" in the dialog's form "desc (pattern);;desc (pattern)";
//! patterns separated by ";" become space-separated.
QString FileDialogFilter(const QString& filterText);
//! \a path with its extension replaced by \a extension (a leading "." is added when missing); a path
//! without extension gets it appended.
QString ReplaceExtension(const QString& path, const QString& extension);

}  // namespace tessaro
