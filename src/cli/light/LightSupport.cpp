/*
 * Splits a stdin stream into lines, parses number pairs from them and builds the JSON or text
 * written back to stdout. TLineReader hands out views into its own buffer: Next searches for a
 * newline, calls Fill when it needs more bytes and lets Take set the view and count the line. A
 * view must be used or copied before the next call, because Fill moves the buffered bytes.
 */
#include "cli/light/LightSupport.h"

#include <QJsonDocument>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tessaro::cli {

// Moves the unread bytes to the front, then reads into the free space behind them. Next keeps at
// most mMaxLineLength + 1 unread bytes, so at least one byte is free and a zero read means end or
// error, not a full buffer.
bool TLineReader::Fill() {
  if (mEof) return false;
  if (mBegin > 0) {
    std::memmove(mBuffer.data(), mBuffer.data() + mBegin, mEnd - mBegin);
    mEnd -= mBegin;
    mBegin = 0;
  }
  const size_t n = std::fread(mBuffer.data() + mEnd, 1, mBuffer.size() - mEnd, mStream);
  if (n == 0) mEof = true;
  mEnd += n;
  return n > 0;
}

bool TLineReader::Next(std::string_view& line, bool& tooLong) {
  tooLong = false;
  size_t scanned = 0;  // bytes of the current line already searched, from mBegin
  for (;;) {
    const char* from = mBuffer.data() + mBegin + scanned;
    if (const void* newline = std::memchr(from, '\n', mEnd - mBegin - scanned)) {
      const size_t end = size_t(static_cast<const char*>(newline) - mBuffer.data());
      Take(end, tooLong, line);
      mBegin = end + 1;
      return true;
    }
    scanned = mEnd - mBegin;
    // With a limit of 65536, 65537 bytes may still be a full line plus "\r"; 65538 cannot be.
    if (scanned > mMaxLineLength + 1) {  // too long even without a final "\r": drop it
      tooLong = true;
      mBegin = mEnd;
      scanned = 0;
    }
    if (!Fill()) {
      // A last line without "\n" is still returned, as is a dropped one with nothing left in the
      // buffer.
      if (mEnd == mBegin && !tooLong) return false;
      Take(mEnd, tooLong, line);
      mBegin = mEnd;
      return true;
    }
  }
}

void TLineReader::Take(size_t end, bool& tooLong, std::string_view& line) {
  ++mLineNumber;
  size_t length = end - mBegin;
  if (length > 0 && mBuffer[end - 1] == '\r') --length;
  if (length > mMaxLineLength) tooLong = true;
  line = tooLong ? std::string_view() : std::string_view(mBuffer.data() + mBegin, length);
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

//! The next blank-separated token of \a rest, removed from it; empty at the end.
std::string_view NextToken(std::string_view& rest) {
  size_t i = 0;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  size_t j = i;
  while (j < rest.size() && !IsBlank(rest[j])) ++j;
  const std::string_view token = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return token;
}

// from_chars takes no leading "+", so it is stripped here, and "+-5" is refused. It does accept
// "inf" and "nan", hence the isfinite test; "1e999" fails as out of range.
bool ParseFiniteNumber(std::string_view token, double& value) {
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) return false;
  }
  if (token.empty()) return false;
  const char* end = token.data() + token.size();
  const auto [ptr, error] = std::from_chars(token.data(), end, value, std::chars_format::general);
  return error == std::errc() && ptr == end && std::isfinite(value);
}

}  // namespace

bool IsBlankLine(std::string_view line) {
  for (char c : line)
    if (!IsBlank(c)) return false;
  return true;
}

bool ParseNumberPair(std::string_view line, double& first, double& second) {
  std::string_view rest = line;
  const std::string_view a = NextToken(rest);
  const std::string_view b = NextToken(rest);
  if (!NextToken(rest).empty()) return false;
  double x = 0.0, y = 0.0;
  if (!ParseFiniteNumber(a, x) || !ParseFiniteNumber(b, y)) return false;
  first = x;
  second = y;
  return true;
}

std::string JsonLine(const QJsonObject& object) {
  std::string line = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
  line.push_back('\n');
  return line;
}

QString EchoedInput(std::string_view line) {
  // A UTF-8 character has at most 4 bytes, so 320 bytes suffice; a character cut there lies beyond
  // the 80 kept.
  const QString text = QString::fromUtf8(line.data(), int(std::min<size_t>(line.size(), 4 * 80)));
  return text.left(80);
}

std::string StreamJsonLine(const QString& message, std::string_view input, long long lineNumber) {
  QJsonObject object{{QStringLiteral("input"), EchoedInput(input)}, {QStringLiteral("line"), double(lineNumber)}};
  if (!message.isEmpty()) object.insert(QStringLiteral("error"), message);
  return JsonLine(object);
}

void TOutputBuffer::Append(std::string_view text) {
  mText.append(text.data(), text.size());
}

void TOutputBuffer::AppendFixed(double value, int decimals) {
  // The largest double has 309 digits before the point; a result that does not fit appends
  // nothing.
  char digits[400];
  const auto [ptr, error] = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, decimals);
  if (error == std::errc()) mText.append(digits, size_t(ptr - digits));
}

void TOutputBuffer::Flush() {
  if (mText.empty()) return;
  std::fwrite(mText.data(), 1, mText.size(), stdout);
  std::fflush(stdout);
  mText.clear();
}

}  // namespace tessaro::cli
