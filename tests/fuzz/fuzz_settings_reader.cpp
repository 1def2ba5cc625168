// The settings file reader: any bytes end in FileEnd or Damaged after at most one event per two bytes,
// the end repeats itself, and every record and font the walk yields can be split, measured and written
// again.
#include <QBuffer>
#include <cstdint>
#include <cstdlib>

#include "settings/utKdSetFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaro;
  QBuffer in;
  in.setData(reinterpret_cast<const char*>(data), int(size));
  in.open(QIODevice::ReadOnly);
  TKdSettingsParser parser(in);

  QBuffer out;
  out.open(QIODevice::WriteOnly);
  TKdItemWriter writer(out);
  // Every event before the end reads at least one item of at least two bytes.
  const size_t bound = size / 2 + 1;
  size_t events = 0;
  TKdEvent e;
  for (;;) {
    e = parser.Next();
    Check(++events <= bound);
    if (e.kind == TKdEvent::FileEnd || e.kind == TKdEvent::Damaged) break;
    if (e.kind == TKdEvent::Value) {
      Check(!IsSectionEnd(e.text));
      if (const auto record = SplitValueRecord(e.text)) Check(JoinValueRecord(*record) == e.text);
      writer.WriteString(e.text);
    }
    if (e.kind == TKdEvent::Font) {
      Check(!IsSectionEnd(e.text));
      const double points = e.font.points();
      Check(points >= 0);
      writer.WriteFontRecord(e.font);
    }
  }
  Check(e.kind != TKdEvent::Damaged || !e.text.isEmpty());
  const TKdEvent again = parser.Next();
  Check(again.kind == e.kind && again.text == e.text);
  Check(!writer.failed());
  return 0;
}
