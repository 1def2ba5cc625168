/*
 * Turns what a QPainter draws into EMF records kept in memory and hands them out as a complete
 * metafile. TEmfPaintDevice gives the painter its engine; updateState() takes over pen, brush,
 * transform and clip, and the draw methods map their points to device pixels, scale them by
 * kSubPixels and append records through Add(). Pens, brushes, fonts and the fill mode are written
 * when a drawing needs them and remembered, so an unchanged state costs no further record. Bytes()
 * puts the header and the end record around the collected records, because the size and count in
 * the header are known only after painting.
 */
#include "app/utEmfWriter.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QTextItem>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/utError.h"
#include "common/utFontSpec.h"

namespace tessaro {
namespace {

// Record types and constants of [MS-EMF].
enum : quint32 {
  EMR_HEADER = 1,
  EMR_POLYPOLYLINE = 7,  // 32-bit points, so that no page is too large for its coordinates
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_EOF = 14,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_SELECTCLIPPATH = 67,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTW = 84,
  EMR_EXTCREATEPEN = 95,
};

// Stock objects are marked by the high bit. They exist without a create record and take no slot in
// the handle table.
constexpr quint32 kNullBrush = 0x80000005;
constexpr quint32 kNullPen = 0x80000008;
// Index 0 of an EMF handle table belongs to the metafile itself, so three own objects need a count
// of 4. One slot per kind is enough, since Replace() frees a slot before filling it again.
constexpr quint32 kPenHandle = 1, kBrushHandle = 2, kFontHandle = 3, kHandleCount = 4;
// Points are rounded to whole logical units, so this factor sets the precision: x = 10.37 pixels
// becomes 207 units, which is 10.35 pixels, instead of 10.
constexpr int kSubPixels = 20;  // logical units per device pixel

// Builds one little-endian record by chained appends. The type comes first, then a zero that holds
// the place of the size until Finish().
class TRecord {
 public:
  explicit TRecord(quint32 type) { U32(type).U32(0); }
  TRecord& U32(quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    mBytes.append(b, 4);
    return *this;
  }
  TRecord& I32(qint32 v) { return U32(quint32(v)); }
  TRecord& U16(quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    mBytes.append(b, 2);
    return *this;
  }
  TRecord& U8(quint8 v) {
    mBytes.append(char(v));
    return *this;
  }
  TRecord& F32(float v) {
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  // QRect::right() is left + width - 1, so the rectangle is written with inclusive edges: QRect(0,
  // 0, 100, 50) gives 0, 0, 99, 49.
  TRecord& Rect(const QRect& r) { return I32(r.left()).I32(r.top()).I32(r.right()).I32(r.bottom()); }
  TRecord& Raw(const QByteArray& b) {
    mBytes.append(b);
    return *this;
  }
  TRecord& Pad() {
    while (mBytes.size() % 4) mBytes.append('\0');
    return *this;
  }
  int Size() const { return mBytes.size(); }
  // The size counts the padding and the eight bytes of type and size, so padding has to come
  // first. A record with one 32-bit value ends up as 12 bytes.
  QByteArray Finish() {
    Pad();
    qToLittleEndian(quint32(mBytes.size()), mBytes.data() + 4);
    return mBytes;
  }

 private:
  QByteArray mBytes;
};

}  // namespace

class TEmfPaintEngine final : public QPaintEngine {
 public:
  TEmfPaintEngine(const QSize& pixels, const QSizeF& pageMm)
      : QPaintEngine(AllFeatures), mPixels(pixels), mPageMm(pageMm) {}

  // The first records set up the coordinate system that the later ones rely on: the window is
  // kSubPixels times as large as the viewport, so 20 logical units cover one device pixel. The
  // records of an earlier painting are dropped.
  bool begin(QPaintDevice*) override {
    mRecords.clear();
    mCount = 0;
    Add(TRecord(EMR_SETMAPMODE).U32(8));  // MM_ANISOTROPIC
    Add(TRecord(EMR_SETWINDOWORGEX).I32(0).I32(0));
    Add(TRecord(EMR_SETWINDOWEXTEX).I32(mPixels.width() * kSubPixels).I32(mPixels.height() * kSubPixels));
    Add(TRecord(EMR_SETVIEWPORTORGEX).I32(0).I32(0));
    Add(TRecord(EMR_SETVIEWPORTEXTEX).I32(mPixels.width()).I32(mPixels.height()));
    Add(TRecord(EMR_SETBKMODE).U32(1));      // TRANSPARENT
    Add(TRecord(EMR_SETTEXTALIGN).U32(24));  // TA_BASELINE | TA_LEFT
    mPenDirty = mBrushDirty = true;
    mFontKey.clear();
    // 0 is neither of the two EMF fill modes, so the first SetFillMode() is sure to write its
    // record.
    mFillMode = 0;
    mTransform = QTransform();
    return true;
  }

  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }

  void updateState(const QPaintEngineState& state) override {
    const DirtyFlags flags = state.state();
    // The transform is taken over before the clips, because SetClip() maps its path through
    // mTransform.
    if (flags & DirtyTransform) mTransform = state.transform();
    if (flags & DirtyPen) {
      mPen = state.pen();
      // Pen and brush are just noted here. Their records follow in SelectPen() and SelectBrush()
      // when something is drawn with them, so changes nobody draws with leave no trace in the
      // file.
      mPenDirty = true;
    }
    if (flags & DirtyBrushOrigin) mBrushOrigin = state.brushOrigin();
    if (flags & DirtyBrush) {
      mBrush = state.brush();
      mBrushDirty = true;
    }
    // Clipping that is switched off is undone before a new path or region is looked at, so a clip
    // that arrives in the same update stays in force.
    if (flags & DirtyClipEnabled && !state.isClipEnabled()) ResetClip();
    if (flags & DirtyClipPath) SetClip(state.clipPath(), state.clipOperation());
    if (flags & DirtyClipRegion) {
      QPainterPath path;
      path.addRegion(state.clipRegion());
      SetClip(path, state.clipOperation());
    }
  }

  void drawPath(const QPainterPath& path) override {
    if (PatternBrush()) {
      // The bitmap brings the fill, so the polygons that follow are passed as polylines and add
      // just the outline on top of it. The order matters: drawn first, the inner half of the
      // outline would be covered.
      FillWithBitmap(path);
      DrawPolygons(path.toSubpathPolygons(mTransform), path.fillRule(), true);
      return;
    }
    // The transform goes into the flattening, so curves are split into segments fine enough for
    // device pixels rather than for the painter's own units.
    DrawPolygons(path.toSubpathPolygons(mTransform), path.fillRule(), false);
  }

  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QPolygonF polygon;
    for (int i = 0; i < count; ++i) polygon << mTransform.map(points[i]);
    // Polygons are closed by repeating the first point, because without a fill they go out as
    // polylines, which would leave the last side open.
    if (mode != PolylineMode && !polygon.isEmpty() && polygon.first() != polygon.last()) polygon << polygon.first();
    if (mode != PolylineMode && PatternBrush()) {
      QPainterPath path;
      // This path is built from the unmapped points, as FillWithBitmap() applies mTransform
      // itself.
      path.addPolygon(QPolygonF(QVector<QPointF>(points, points + count)));
      path.closeSubpath();
      path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
      FillWithBitmap(path);
      // The fill is done, so what remains is the outline of the already closed polygon.
      mode = PolylineMode;
    }
    DrawPolygons({polygon}, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill, mode == PolylineMode);
  }

  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
    drawImage(r, pm.toImage(), sr, Qt::AutoColor);
  }

  void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override {
    // The source is widened to whole pixels and then cut to the image. If nothing is left,
    // AddBitmap() writes no record.
    AddBitmap(Logical(mTransform.mapRect(r)).toAlignedRect(), image, sr.toAlignedRect().intersected(image.rect()));
  }

  void drawTextItem(const QPointF& p, const QTextItem& textItem) override {
    const QString text = textItem.text();
    if (text.isEmpty()) return;
    const QFont font = textItem.font();
    // The square root of the determinant is the mean scale of both axes. It gives one text height
    // even when x and y are scaled differently.
    const double scale = std::sqrt(std::abs(mTransform.determinant()));
    // A font sized in points has a pixel size of -1 and is converted at 96 dpi, the resolution
    // that metric() reports: 12 pt give 16 pixels, and at scale 1 a height of 320 logical units.
    const double emPixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const int height = std::max(1, int(std::lround(emPixels * scale * kSubPixels)));
    const double angle = std::atan2(mTransform.m12(), mTransform.m11()) * 180.0 / M_PI;
    // EMF counts the text angle in tenths of a degree counter-clockwise, while Qt's positive
    // angles turn clockwise on the screen, hence the sign: a rotation by 90° becomes -900.
    SelectFont(font, height, int(std::lround(-angle * 10)));
    Add(TRecord(EMR_SETTEXTCOLOR).U32(quint32(ToColorRef(mPen.color()))));

    const QPointF origin = Logical(mTransform.map(p));
    QFont measured = font;
    // Measuring at the height in logical units gives the advances directly in the units of the
    // record and keeps their rounding small.
    measured.setPixelSize(height);
    const QFontMetricsF metrics(measured);
    std::vector<qint32> dx;
    double width = 0;
    for (int i = 0; i < text.size(); ++i) {
      const bool surrogate = text[i].isHighSurrogate() && i + 1 < text.size();
      const double advance = metrics.horizontalAdvance(text.mid(i, surrogate ? 2 : 1));
      dx.push_back(qint32(std::lround(advance)));
      width += advance;
      // The record needs one advance for each UTF-16 unit. A surrogate pair is measured as one
      // character: its first half carries the whole advance and the second half 0, so dx stays as
      // long as the text.
      if (surrogate) dx.push_back(0), ++i;
    }
    const QRect bounds = QRectF(origin.x(), origin.y() - metrics.ascent(), width, metrics.height()).toAlignedRect();
    // The advances after the text must start on a 4-byte boundary. Three characters take 6 bytes
    // and are filled up to 8, so dx starts at 76 + 8 = 84.
    QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    while (utf16.size() % 4) utf16.append('\0');
    TRecord rec(EMR_EXTTEXTOUTW);
    // Hundredths of a millimetre per logical unit, which the record asks for in the compatible
    // graphics mode (the 1 after the bounds). A page of 100 mm and 400 pixels gives 10000 / 8000 =
    // 1.25. The pixel size must not be 0 here.
    const float unitX = float(mPageMm.width() * 100 / (mPixels.width() * kSubPixels));
    const float unitY = float(mPageMm.height() * 100 / (mPixels.height() * kSubPixels));
    rec.Rect(bounds).U32(1).F32(unitX).F32(unitY);
    // 76 is the length of the fixed part of the record, at which the string begins. Any field
    // added before it has to move both offsets.
    rec.I32(qint32(std::lround(origin.x()))).I32(qint32(std::lround(origin.y()))).U32(text.size()).U32(76).U32(0);
    rec.I32(0).I32(0).I32(0).I32(0).U32(76 + utf16.size()).Raw(utf16);
    for (qint32 v : dx) rec.I32(v);
    Add(rec);
  }

  // Leaves the collected records as they are, so it can be called repeatedly. The constants 108
  // and 20 must equal the real lengths of the header and end records, since the total size is
  // computed from them beforehand.
  QByteArray Bytes() const {
    const quint32 headerSize = 108;
    const quint32 eofSize = 20;
    const quint32 total = headerSize + quint32(mRecords.size()) + eofSize;
    TRecord header(EMR_HEADER);
    header.Rect(QRect(0, 0, mPixels.width(), mPixels.height()));
    header.Rect(QRect(0, 0, int(std::lround(mPageMm.width() * 100)), int(std::lround(mPageMm.height() * 100))));
    // The two extra records in the count are the header itself and the end record.
    header.U32(0x464D4520).U32(0x10000).U32(total).U32(mCount + 2).U16(kHandleCount).U16(0);
    header.U32(0).U32(0).U32(0);
    // The page doubles as the reference device, so its pixels and millimetres describe the same
    // area as the bounds and the frame above.
    header.I32(mPixels.width()).I32(mPixels.height());
    // A page under half a millimetre would round to 0 here, and readers divide by this size to
    // find the resolution. The micrometres further down carry the finer value.
    header.I32(std::max(1, int(std::lround(mPageMm.width())))).I32(std::max(1, int(std::lround(mPageMm.height()))));
    header.U32(0).U32(0).U32(0);
    header.I32(int(std::lround(mPageMm.width() * 1000))).I32(int(std::lround(mPageMm.height() * 1000)));
    QByteArray out = header.Finish();
    out += mRecords;
    out += TRecord(EMR_EOF).U32(0).U32(16).U32(eofSize).Finish();
    return out;
  }

 private:
  // One bitmap record: \a source of \a image stretched over \a dest (logical units) as a 24-bit DIB;
  // transparent pixels are laid on white.
  void AddBitmap(const QRect& dest, const QImage& image, const QRect& source) {
    if (dest.isEmpty() || source.isEmpty()) return;
    QImage rgb(source.size(), QImage::Format_RGB888);
    rgb.fill(Qt::white);
    {
      // The painter lives in its own block so that it has finished before the pixels are read.
      QPainter p(&rgb);
      p.drawImage(QPoint(0, 0), image, source);
    }
    // DIB rows are filled up to a multiple of 4 bytes: 5 pixels take 15 bytes and give a stride of
    // 16.
    const int stride = (rgb.width() * 3 + 3) & ~3;
    QByteArray bits(stride * rgb.height(), '\0');
    for (int y = 0; y < rgb.height(); ++y) {
      // A positive height in the bitmap header means that rows run from bottom to top, so row 0 of
      // the output is the last line of the image.
      const uchar* line = rgb.constScanLine(rgb.height() - 1 - y);
      char* out = bits.data() + y * stride;
      for (int x = 0; x < rgb.width(); ++x) {
        // Qt stores red, green, blue; a 24-bit DIB wants blue, green, red.
        out[3 * x] = char(line[3 * x + 2]);
        out[3 * x + 1] = char(line[3 * x + 1]);
        out[3 * x + 2] = char(line[3 * x]);
      }
    }
    TRecord rec(EMR_STRETCHDIBITS);
    rec.Rect(dest).I32(dest.left()).I32(dest.top()).I32(0).I32(0).I32(rgb.width()).I32(rgb.height());
    // The bitmap header starts at byte 80, behind the fixed fields, and is 40 bytes long, so the
    // pixels start at 120.
    rec.U32(80).U32(40).U32(120).U32(bits.size()).U32(0).U32(0x00CC0020).I32(dest.width()).I32(dest.height());
    rec.U32(40).I32(rgb.width()).I32(rgb.height()).U16(1).U16(24).U32(0).U32(bits.size()).I32(3780).I32(3780);
    rec.U32(0).U32(0).Raw(bits);
    Add(rec);
  }

  // Hatches, textures and gradients have no EMF brush here: the fill is drawn into a bitmap that is
  // clipped to the shape.
  bool PatternBrush() const { return mBrush.style() != Qt::NoBrush && mBrush.style() != Qt::SolidPattern; }

  void FillWithBitmap(const QPainterPath& logicalPath) {
    const QRect device = mTransform.map(logicalPath).boundingRect().toAlignedRect();
    if (device.isEmpty()) return;
    const double area = double(device.width()) * device.height();
    // Small shapes are drawn up to four times finer than the device, and large ones less so to
    // limit memory. 1000 × 1000 pixels get factor 4 and 2000 × 2000 get factor 2, both making 16
    // million pixels; from 4000 × 4000 on the factor stays 1.
    const double oversample = std::clamp(std::sqrt(16e6 / area), 1.0, 4.0);
    QImage image((QSizeF(device.size()) * oversample).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return;
    image.fill(Qt::white);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      // Transforms apply from left to right: first the painter's own, then the shift of the
      // shape's corner to 0, 0, and last the enlargement.
      p.setTransform(mTransform * QTransform::fromTranslate(-device.left(), -device.top()) *
                     QTransform::fromScale(oversample, oversample));
      p.setBrushOrigin(mBrushOrigin);
      p.fillPath(logicalPath, mBrush);
    }
    // The clip to the shape must not outlive the bitmap, so the device context is saved and
    // restored around it. Pen, brush and font are not selected in between, so what is remembered
    // about them stays true.
    Add(TRecord(EMR_SAVEDC));
    SetClip(logicalPath, Qt::IntersectClip);
    AddBitmap(Logical(QRectF(device)).toAlignedRect(), image, image.rect());
    Add(TRecord(EMR_RESTOREDC).I32(-1));
    mFillMode = 0;  // restored with the device context
  }

  // Finishes a copy of the record and counts it. The header needs that count, so records have to
  // enter mRecords through here.
  void Add(const TRecord& record) {
    mRecords += TRecord(record).Finish();
    ++mCount;
  }

  QPointF Logical(const QPointF& device) const { return device * kSubPixels; }
  QRectF Logical(const QRectF& device) const {
    return QRectF(device.topLeft() * kSubPixels, device.size() * kSubPixels);
  }

  // Replaces the object in \a handle: the stock object goes in first so that the old one can go.
  void Replace(quint32 handle, quint32 stock, const TRecord& create) {
    Add(TRecord(EMR_SELECTOBJECT).U32(stock));
    // The bit is still clear at the first use of a handle, when there is nothing to delete.
    if (mCreated & (1u << handle)) Add(TRecord(EMR_DELETEOBJECT).U32(handle));
    Add(create);
    Add(TRecord(EMR_SELECTOBJECT).U32(handle));
    mCreated |= 1u << handle;
  }

  // Passing false selects the null pen, as does a pen that would leave no mark. After that the pen
  // is created again at its next use, even if it has not changed.
  void SelectPen(bool on) {
    if (!on || mPen.style() == Qt::NoPen || mPen.color().alpha() == 0) {
      if (mPenSelected != 0) Add(TRecord(EMR_SELECTOBJECT).U32(kNullPen));
      mPenSelected = 0;
      return;
    }
    if (!mPenDirty && mPenSelected == 1) return;
    double width = mPen.widthF();
    // Cosmetic and zero-width pens ignore the transform and are at least one pixel wide. Other
    // widths follow the mean scale: 0.5 at scale 4 is 2 pixels, or 40 logical units.
    if (mPen.isCosmetic() || width <= 0)
      width = std::max(1.0, width);
    else
      width *= std::sqrt(std::abs(mTransform.determinant()));
    quint32 style = 0x10000;  // PS_GEOMETRIC
    switch (mPen.style()) {
      case Qt::DashLine:
        style |= 1;
        break;
      case Qt::DotLine:
        style |= 2;
        break;
      case Qt::DashDotLine:
        style |= 3;
        break;
      case Qt::DashDotDotLine:
        style |= 4;
        break;
      default:
        break;
    }
    // Round caps and round joins are the zero values and need no bit. A dashed pen with flat caps
    // and mitred joins adds up to 0x10000 + 1 + 0x200 + 0x2000 = 0x12201.
    if (mPen.capStyle() == Qt::FlatCap)
      style |= 0x200;
    else if (mPen.capStyle() == Qt::SquareCap)
      style |= 0x100;
    if (mPen.joinStyle() == Qt::BevelJoin)
      style |= 0x1000;
    else if (mPen.joinStyle() != Qt::RoundJoin)
      style |= 0x2000;
    TRecord pen(EMR_EXTCREATEPEN);
    pen.U32(kPenHandle).U32(0).U32(0).U32(0).U32(0);
    pen.U32(style)
        .U32(std::max(1, int(std::lround(width * kSubPixels))))
        .U32(0)
        .U32(quint32(ToColorRef(mPen.color())))
        .U32(0)
        .U32(0);
    Replace(kPenHandle, kNullPen, pen);
    mPenSelected = 1;
    mPenDirty = false;
  }

  QColor BrushColor() const {
    if (const QGradient* g = mBrush.gradient(); g && !g->stops().isEmpty()) return g->stops().first().second;
    return mBrush.color();
  }

  // Works like SelectPen(): the null brush when nothing is to be filled, otherwise a solid brush
  // that is created again after a change or after the null brush.
  void SelectBrush(bool on) {
    if (!on || mBrush.style() == Qt::NoBrush || BrushColor().alpha() == 0) {
      if (mBrushSelected != 0) Add(TRecord(EMR_SELECTOBJECT).U32(kNullBrush));
      mBrushSelected = 0;
      return;
    }
    if (!mBrushDirty && mBrushSelected == 1) return;
    TRecord brush(EMR_CREATEBRUSHINDIRECT);
    brush.U32(kBrushHandle).U32(0).U32(quint32(ToColorRef(BrushColor()))).U32(0);
    Replace(kBrushHandle, kNullBrush, brush);
    mBrushSelected = 1;
    mBrushDirty = false;
  }

  void SelectFont(const QFont& font, int height, int escapement) {
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(font.family())
                            .arg(height)
                            .arg(escapement)
                            .arg(font.weight())
                            .arg(font.italic())
                            .arg(font.underline());
    if (key == mFontKey) return;
    mFontKey = key;
    TRecord rec(EMR_EXTCREATEFONTINDIRECTW);
    // A negative height asks for the em size instead of the cell height, which matches the pixel
    // size used for measuring. The angle is given twice, for the line and for its characters.
    rec.U32(kFontHandle).I32(-height).I32(0).I32(escapement).I32(escapement);
    rec.I32(font.bold() ? 700 : 400).U8(font.italic()).U8(font.underline()).U8(font.strikeOut()).U8(1);
    rec.U8(0).U8(0).U8(4).U8(0);  // default precision, antialiased quality
    // The family that Qt has resolved the font to goes into the file, not the requested name. The
    // field holds 32 UTF-16 units, so 31 are left for the name and the rest is filled with zeros.
    const QString face = QFontInfo(font).family().left(31);
    QByteArray name(reinterpret_cast<const char*>(face.utf16()), face.size() * 2);
    name = name.left(62).leftJustified(64, '\0');
    rec.Raw(name);
    Replace(kFontHandle, 0x8000000D, rec);  // SYSTEM_FONT while swapping
  }

  void SetFillMode(Qt::FillRule rule) {
    const quint32 mode = rule == Qt::WindingFill ? 2 : 1;
    if (mode == mFillMode) return;
    Add(TRecord(EMR_SETPOLYFILLMODE).U32(mode));
    mFillMode = mode;
  }

  // Device-pixel polygons as one poly-record in logical units.
  TRecord PolyRecord(quint32 type, const QList<QPolygonF>& polygons) {
    QVector<QPoint> points;
    QVector<quint32> counts;
    for (const QPolygonF& polygon : polygons) {
      // A single point makes no line. It is left out of counts and points alike, because the
      // counts have to add up to the number of points.
      if (polygon.size() < 2) continue;
      counts << quint32(polygon.size());
      for (const QPointF& p : polygon) points << Logical(p).toPoint();
    }
    TRecord rec(type);
    QRect bounds;
    // A rectangle of one unit per point gives exact inclusive bounds: (10, 20) and (30, 5) unite
    // to 10, 5, 30, 20. Without points the bounds are written as 0, 0, -1, -1.
    for (const QPoint& p : points) bounds |= QRect(p, QSize(1, 1));
    rec.Rect(bounds).U32(counts.size()).U32(points.size());
    for (quint32 c : counts) rec.U32(c);
    for (const QPoint& p : points) rec.I32(p.x()).I32(p.y());
    return rec;
  }

  void DrawPolygons(const QList<QPolygonF>& polygons, Qt::FillRule rule, bool polyline) {
    if (polygons.isEmpty()) return;
    const bool fill = !polyline && mBrush.style() != Qt::NoBrush && BrushColor().alpha() > 0;
    const bool stroke = mPen.style() != Qt::NoPen && mPen.color().alpha() > 0;
    if (!fill && !stroke) return;
    if (fill) {
      SetFillMode(rule);
      SelectBrush(true);
      // With no stroke this selects the null pen; otherwise the fill would be outlined by
      // whichever pen was selected before.
      SelectPen(stroke);
      Add(PolyRecord(EMR_POLYPOLYGON, polygons));
    } else {
      SelectBrush(false);
      SelectPen(true);
      Add(PolyRecord(EMR_POLYPOLYLINE, polygons));
    }
  }

  // An empty region combined with the copy mode removes the clip, so that the whole page can be
  // drawn on again.
  void ResetClip() { Add(TRecord(EMR_EXTSELECTCLIPRGN).U32(0).U32(5)); }

  void SetClip(const QPainterPath& path, Qt::ClipOperation op) {
    if (op == Qt::NoClip) {
      ResetClip();
      return;
    }
    const QList<QPolygonF> polygons = path.toSubpathPolygons(mTransform);
    // Between the begin and end records the polygons define a path and are not painted. The fill
    // mode decides which parts of overlapping or nested outlines belong to the clip.
    Add(TRecord(EMR_BEGINPATH));
    SetFillMode(path.fillRule());
    Add(PolyRecord(EMR_POLYPOLYGON, polygons));
    Add(TRecord(EMR_ENDPATH));
    Add(TRecord(EMR_SELECTCLIPPATH).U32(op == Qt::IntersectClip ? 1 : 5));  // RGN_AND : RGN_COPY
  }

  QSize mPixels;
  QSizeF mPageMm;
  // Finished records in drawing order, without the header and end record that Bytes() adds.
  QByteArray mRecords;
  quint32 mCount = 0;
  // Bit n is set once handle n has been created: after the first pen it is 1 << 1 = 2.
  quint32 mCreated = 0;
  QTransform mTransform;
  QPen mPen;
  QBrush mBrush;
  QPointF mBrushOrigin;
  bool mPenDirty = true, mBrushDirty = true;
  // -1 means nothing selected yet, 0 the stock null object, 1 the own object. Starting at -1 makes
  // the first request write a record even if it asks for the null object.
  int mPenSelected = -1, mBrushSelected = -1;
  QString mFontKey;
  quint32 mFillMode = 0;
};

TEmfPaintDevice::TEmfPaintDevice(const QSize& pixelSize, const QSizeF& pageMm)
    : mPixels(pixelSize), mPageMm(pageMm), mEngine(std::make_unique<TEmfPaintEngine>(pixelSize, pageMm)) {}

TEmfPaintDevice::~TEmfPaintDevice() = default;

QPaintEngine* TEmfPaintDevice::paintEngine() const {
  return mEngine.get();
}

int TEmfPaintDevice::metric(PaintDeviceMetric metric) const {
  switch (metric) {
    case PdmWidth:
      return mPixels.width();
    case PdmHeight:
      return mPixels.height();
    case PdmWidthMM:
      return int(std::lround(mPageMm.width()));
    case PdmHeightMM:
      return int(std::lround(mPageMm.height()));
    case PdmNumColors:
      return INT_MAX;
    case PdmDepth:
      return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      // drawTextItem() converts point sizes with the same 96 dpi, so both values have to change
      // together.
      return 96;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      return int(QPaintDevice::devicePixelRatioFScale());
  }
  return 0;
}

QByteArray TEmfPaintDevice::Bytes() const {
  return mEngine->Bytes();
}

void TEmfPaintDevice::Save(const QString& fileName) const {
  QFile file(fileName);
  // QFile buffers its writes, so a full disk may show up only at the flush. It is checked here
  // because closing the file reports nothing to the caller.
  if (!file.open(QIODevice::WriteOnly) || file.write(Bytes()) < 0 || !file.flush())
    throw TessaroError(QStringLiteral("不能写入文件%1: %2").arg(fileName, file.errorString()));
}

}  // namespace tessaro
