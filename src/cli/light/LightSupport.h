// Plumbing of the light commands: a fast reader of stdin lines, a parser of number pairs and a buffered
// writer for million-line runs.
#pragma once

#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::cli {

//! Reads lines from a stream in large blocks. A line longer than the maximum line length is not kept: it
//! is returned empty with \a tooLong set, and the rest of it is skipped.
class TLineReader {
 public:
  static constexpr size_t kMaxLineLength = 1 << 16;

  //! \a maxLineLength is at most \a bufferSize - 2 (room for a "\r" and one more byte).
  explicit TLineReader(std::FILE* stream, size_t bufferSize = 1 << 20, size_t maxLineLength = kMaxLineLength)
      : mStream(stream), mBuffer(bufferSize), mMaxLineLength(std::min(maxLineLength, bufferSize - 2)) {}

  //! The next line without its "\n" (and "\r"); false at the end of the stream. The view stays valid until
  //! the next call.
  bool Next(std::string_view& line, bool& tooLong);
  //! 1-based number of the line last returned.
  long long LineNumber() const { return mLineNumber; }

 private:
  bool Fill();
  //! Ends the current line at \a end (exclusive).
  void Take(size_t end, bool& tooLong, std::string_view& line);

  std::FILE* mStream;
  std::vector<char> mBuffer;
  size_t mMaxLineLength;
  size_t mBegin = 0;
  size_t mEnd = 0;
  bool mEof = false;
  long long mLineNumber = 0;
};

//! True for a line holding nothing but blanks (spaces, tabs, "\r").
bool IsBlankLine(std::string_view line);

//! Splits \a line at blanks into exactly two finite numbers (C locale; an optional leading "+"; no hex,
//! no inf or nan). False for anything else.
bool ParseNumberPair(std::string_view line, double& first, double& second);

//! \a object as one compact JSON line (UTF-8, with its newline).
std::string JsonLine(const QJsonObject& object);

//! The text of an input line as it is echoed in a result: UTF-8 (damaged bytes replaced), at most 80
//! characters.
QString EchoedInput(std::string_view line);

//! The JSON line that stands in place of a stdin line: {"error": message, "input": …, "line": n}, or
//! {"input": "", "line": n} for a blank line when \a message is empty.
std::string StreamJsonLine(const QString& message, std::string_view input, long long lineNumber);

//! Collects output and writes it to stdout in large blocks.
class TOutputBuffer {
 public:
  ~TOutputBuffer() { Flush(); }
  void Append(std::string_view text);
  void Append(char c) { mText.push_back(c); }
  //! \a value with exactly \a decimals digits after the point.
  void AppendFixed(double value, int decimals);
  //! Writes out once enough has collected.
  void MaybeFlush() {
    if (mText.size() >= (1u << 16)) Flush();
  }
  void Flush();

 private:
  std::string mText;
};

}  // namespace tessaro::cli
