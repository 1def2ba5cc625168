#include "app/utPdfMerge.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <vector>

#include "app/utFontProgramUnion.h"
#include "common/utError.h"

namespace tessaro {
namespace {

QString CannotWrite(const QString& fileName, const QString& reason) {
  return QStringLiteral("不能写入文件%1: %2").arg(QDir::toNativeSeparators(fileName), reason);
}

// The joined document, written object by object as the parts are read: only the offsets of the objects
// written and the fonts shared by the parts stay in memory, so memory does not grow with the pages.
class TJoinedDocument {
 public:
  static constexpr size_t kPagesPerOpen = 250;  // about 8 MB of objects

  explicit TJoinedDocument(const QString& fileName) : mFile(fileName) {
    if (!mFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw TessaroError(Failure());
    Write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    mPagesNumber = Reserve();
    mCatalogNumber = Reserve();
  }

  //! Copies the pages of \a part, in order, after those copied before; with \a keepInfo, its document
  //! information too. qpdf keeps every object it has read until the part is closed: the part is opened
  //! anew for every kPagesPerOpen pages, only the numbers its objects were given are kept between.
  void AddPart(const QString& part, bool keepInfo) {
    TPartCopy copy(*this);
    // qpdf reads a file through stdio, seeking (a system call) for every object it reads: the part is
    // read through a mapping of it instead. Its pages stay the kernel's to drop, not the join's memory.
    QFile file(part);
    const uchar* mapped = file.open(QIODevice::ReadOnly) && file.size() > 0 ? file.map(0, file.size()) : nullptr;
    const QByteArray description = QFile::encodeName(part);
    size_t pageCount = 0;
    for (size_t first = 0; first == 0 || first < pageCount; first += kPagesPerOpen) {
      auto source = std::make_unique<QPDF>();
      source->setSuppressWarnings(true);  // a damaged part that cannot be read throws
      if (mapped)
        source->processMemoryFile(description.constData(), reinterpret_cast<const char*>(mapped), size_t(file.size()));
      else
        source->processFile(description.constData());
      source->pushInheritedAttributesToPage();
      const std::vector<QPDFObjectHandle>& pages = source->getAllPages();
      if (first == 0) {
        pageCount = pages.size();
        for (const QPDFObjectHandle& page : pages) {
          const int number = Reserve();
          copy.numberOf[page.getObjGen()] = number;
          copy.overrides[page.getObjGen()]["/Parent"] = Reference(mPagesNumber);
          mPageNumbers.push_back(number);
        }
      }
      if (pages.size() != pageCount) throw TessaroError(QStringLiteral("文件%1在读取时改变了").arg(part));
      for (size_t i = first; i < std::min(pageCount, first + kPagesPerOpen); ++i) {
        ShareFontPrograms(copy, pages[i]);
        copy.queue.push_back(pages[i]);
        copy.WriteQueued();
      }
      if (keepInfo && first + kPagesPerOpen >= pageCount) {
        QPDFObjectHandle info = source->getTrailer().getKey("/Info");
        if (info.isIndirect() && info.isDictionary()) {
          mInfoNumber = copy.NumberOf(info);
          copy.WriteQueued();
        }
      }
      if (pageCount == 0) break;
    }
  }

  //! Writes the shared fonts, the page tree and the cross-reference table, and closes the file.
  void Finish() {
    for (auto& [name, font] : mFonts) {
      if (font.number == 0) continue;
      const QByteArray program = font.glyphs.Program();
      QByteArray compressed = qCompress(program, 9).mid(4);  // the zlib stream without Qt's length
      BeginObject(font.number);
      Write(QStringLiteral("<< /Length %1 /Length1 %2 /Filter /FlateDecode >>\nstream\n")
                .arg(compressed.size())
                .arg(program.size())
                .toLatin1());
      Write(compressed);
      Write("\nendstream\nendobj\n");
    }
    BeginObject(mPagesNumber);
    Write(QStringLiteral("<< /Type /Pages /Count %1 /Kids [").arg(mPageNumbers.size()).toLatin1());
    for (size_t i = 0; i < mPageNumbers.size(); ++i) Write((i % 10 ? " " : "\n") + Reference(mPageNumbers[i]));
    Write(" ] >>\nendobj\n");
    BeginObject(mCatalogNumber);
    Write(QStringLiteral("<< /Type /Catalog /Pages %1 >>\nendobj\n")
              .arg(QString::fromLatin1(Reference(mPagesNumber)))
              .toLatin1());

    const qint64 xref = mFile.pos();
    QByteArray table = QStringLiteral("xref\n0 %1\n0000000000 65535 f \n").arg(mOffsets.size()).toLatin1();
    QCryptographicHash id(QCryptographicHash::Md5);
    for (size_t n = 1; n < mOffsets.size(); ++n) {
      table += QStringLiteral("%1 00000 n \n").arg(mOffsets[n], 10, 10, QLatin1Char('0')).toLatin1();
      id.addData(reinterpret_cast<const char*>(&mOffsets[n]), sizeof mOffsets[n]);
    }
    Write(table);
    const QByteArray hex = id.result().toHex();
    QByteArray trailer =
        "trailer\n<< /Size " + QByteArray::number(qulonglong(mOffsets.size())) + " /Root " + Reference(mCatalogNumber);
    if (mInfoNumber > 0) trailer += " /Info " + Reference(mInfoNumber);
    trailer += " /ID [<" + hex + "> <" + hex + ">] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    Write(trailer);
    errno = 0;
    if (!mFile.flush() || mFile.error() != QFile::NoError) throw TessaroError(Failure());
    mFile.close();
  }

 private:
  //! What one part's objects became in the joined document.
  struct TPartCopy {
    explicit TPartCopy(TJoinedDocument& into) : document(into) {}
    TJoinedDocument& document;
    std::map<QPDFObjGen, int> numberOf;
    //! Keys of dictionaries written with other values: a page's parent, a font's program.
    std::map<QPDFObjGen, std::map<std::string, QByteArray>> overrides;
    std::deque<QPDFObjectHandle> queue;                //!< numbered, not written yet
    std::map<QPDFObjGen, QByteArray> mapOfDescriptor;  //!< the CIDToGIDMap of a joined font program

    int NumberOf(QPDFObjectHandle object) {
      const QPDFObjGen key = object.getObjGen();
      auto it = numberOf.find(key);
      if (it != numberOf.end()) return it->second;
      // A page's tree is the joined document's; the pages themselves are numbered beforehand.
      if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Pages")) return document.mPagesNumber;
      const int number = document.Reserve();
      numberOf[key] = number;
      queue.push_back(object);
      return number;
    }

    void WriteValue(QByteArray& out, QPDFObjectHandle value) {
      if (value.isIndirect())
        out += Reference(NumberOf(value));
      else
        WriteDirect(out, value, nullptr);
    }

    //! \a value itself, also when it is an indirect object; \a changed replaces or adds keys.
    void WriteDirect(QByteArray& out, QPDFObjectHandle value, const std::map<std::string, QByteArray>* changed,
                     const QByteArray& lastKeys = QByteArray()) {
      if (value.isArray()) {
        out += '[';
        for (const QPDFObjectHandle& item : value.getArrayAsVector()) {
          WriteValue(out, item);
          out += ' ';
        }
        out += ']';
      } else if (value.isDictionary()) {
        out += "<<";
        for (const std::string& key : value.getKeys()) {
          if (!lastKeys.isEmpty() && key == "/Length") continue;  // a stream's, written with its data
          out += ' ' + QByteArray::fromStdString(QPDFObjectHandle::newName(key).unparse()) + ' ';
          const auto replaced = changed ? changed->find(key) : std::map<std::string, QByteArray>::const_iterator();
          if (changed && replaced != changed->end())
            out += replaced->second;
          else
            WriteValue(out, value.getKey(key));
        }
        if (changed)
          for (const auto& [key, replacement] : *changed)
            if (!value.hasKey(key)) out += ' ' + QByteArray::fromStdString(key) + ' ' + replacement;
        out += lastKeys + " >>";
      } else {
        out += QByteArray::fromStdString(value.unparseResolved());
      }
    }

    void WriteQueued() {
      while (!queue.empty()) {
        QPDFObjectHandle object = queue.front();
        queue.pop_front();
        const QPDFObjGen key = object.getObjGen();
        auto changes = overrides.find(key);
        const std::map<std::string, QByteArray>* changed = changes == overrides.end() ? nullptr : &changes->second;
        QByteArray out;
        document.BeginObject(numberOf.at(key));
        if (object.isStream()) {
          const std::shared_ptr<Buffer> data = object.getRawStreamData();
          WriteDirect(out, object.getDict(), changed, " /Length " + QByteArray::number(qulonglong(data->getSize())));
          document.Write(out + "\nstream\n");
          document.Write(
              QByteArray::fromRawData(reinterpret_cast<const char*>(data->getBuffer()), int(data->getSize())));
          document.Write("\nendstream\nendobj\n");
        } else {
          WriteDirect(out, object, changed);
          document.Write(out + "\nendobj\n");
        }
      }
    }
  };

  //! The glyphs of one font that the parts embed subsets of, and the object of their union.
  struct TSharedFont {
    TFontProgramUnion glyphs;
    int number = 0;
  };

  // Each part's CID fonts keep their widths and text maps; their programs become one per font, each
  // part's glyph numbers mapped onto it by a CIDToGIDMap. Programs that cannot be joined that way are
  // shared when their bytes are the same.
  void ShareFontPrograms(TPartCopy& copy, QPDFObjectHandle page) {
    QPDFObjectHandle fonts = page.getKey("/Resources").getKey("/Font");
    if (!fonts.isDictionary()) return;
    for (const std::string& key : fonts.getKeys()) {
      QPDFObjectHandle font = fonts.getKey(key);
      if (!font.isDictionary()) continue;
      std::vector<QPDFObjectHandle> descendants = {font};
      if (font.getKey("/DescendantFonts").isArray()) descendants = font.getKey("/DescendantFonts").getArrayAsVector();
      for (QPDFObjectHandle cidFont : descendants) {
        QPDFObjectHandle descriptor = cidFont.getKey("/FontDescriptor");
        if (!cidFont.isIndirect() || !descriptor.isIndirect() || copy.overrides.count(cidFont.getObjGen())) continue;
        if (copy.overrides.count(descriptor.getObjGen())) {
          // A descriptor already joined: the glyph numbers of its program are mapped alike.
          auto map = copy.mapOfDescriptor.find(descriptor.getObjGen());
          if (map != copy.mapOfDescriptor.end()) copy.overrides[cidFont.getObjGen()]["/CIDToGIDMap"] = map->second;
          continue;
        }
        for (const char* programKey : {"/FontFile", "/FontFile2", "/FontFile3"}) {
          QPDFObjectHandle program = descriptor.getKey(programKey);
          if (!program.isStream() || !program.isIndirect()) continue;
          std::optional<int> shared;
          if (std::string(programKey) == "/FontFile2" && cidFont.getKey("/Subtype").isNameAndEquals("/CIDFontType2"))
            shared = JoinTrueTypeProgram(copy, cidFont, program);
          if (!shared) shared = SameProgram(copy, program);
          copy.overrides[descriptor.getObjGen()][programKey] = Reference(*shared);
        }
      }
    }
  }

  //! The shared program of \a cidFont's TrueType \a program, its glyphs mapped by a new CIDToGIDMap;
  //! nothing when the font maps its glyphs itself or the program cannot be joined.
  std::optional<int> JoinTrueTypeProgram(TPartCopy& copy, QPDFObjectHandle cidFont, QPDFObjectHandle program) {
    QPDFObjectHandle map = cidFont.getKey("/CIDToGIDMap");
    if (!map.isNull() && !map.isNameAndEquals("/Identity")) return std::nullopt;
    // The six letters before "+" name the subset, not the font.
    std::string name = cidFont.getKey("/BaseFont").isName() ? cidFont.getKey("/BaseFont").getName() : std::string();
    const size_t plus = name.find('+');
    if (plus == 7) name = "/" + name.substr(plus + 1);
    std::shared_ptr<Buffer> data;
    try {
      data = program.getStreamData(qpdf_dl_generalized);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    TSharedFont& font = mFonts[name];
    const std::optional<std::vector<std::uint16_t>> numbers = font.glyphs.Add(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data->getBuffer()), int(data->getSize())));
    if (!numbers) return std::nullopt;
    if (font.number == 0) font.number = Reserve();
    QByteArray table;
    table.reserve(int(2 * numbers->size()));
    for (std::uint16_t glyph : *numbers) table.append(char(glyph >> 8)).append(char(glyph & 0xff));
    const int mapNumber = Reserve();
    BeginObject(mapNumber);
    Write("<< /Length " + QByteArray::number(table.size()) + " >>\nstream\n");
    Write(table);
    Write("\nendstream\nendobj\n");
    copy.overrides[cidFont.getObjGen()]["/CIDToGIDMap"] = Reference(mapNumber);
    copy.mapOfDescriptor[cidFont.getKey("/FontDescriptor").getObjGen()] = Reference(mapNumber);
    return font.number;
  }

  //! The object of a font program with the same bytes written before, or a new one for \a program.
  int SameProgram(TPartCopy& copy, QPDFObjectHandle program) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const std::shared_ptr<Buffer> data = program.getRawStreamData();
    hash.addData(reinterpret_cast<const char*>(data->getBuffer()), int(data->getSize()));
    QPDFObjectHandle dictionary = program.getDict();
    for (const std::string& key : dictionary.getKeys())
      if (key != "/Length") hash.addData(QByteArray::fromStdString(key + dictionary.getKey(key).unparse()));
    const QByteArray digest = hash.result();
    auto it = mProgramOfDigest.constFind(digest);
    if (it != mProgramOfDigest.constEnd()) {
      copy.numberOf[program.getObjGen()] = *it;
      return *it;
    }
    const int number = copy.NumberOf(program);
    mProgramOfDigest.insert(digest, number);
    return number;
  }

  static QByteArray Reference(int number) { return QByteArray::number(number) + " 0 R"; }

  int Reserve() {
    mOffsets.push_back(0);
    return int(mOffsets.size()) - 1;
  }

  void BeginObject(int number) {
    mOffsets[size_t(number)] = mFile.pos();
    Write(QByteArray::number(number) + " 0 obj\n");
  }

  void Write(const QByteArray& bytes) {
    errno = 0;
    if (mFile.write(bytes) != bytes.size()) throw TessaroError(Failure());
  }

  //! The system's reason when there is one: a buffered write that failed leaves Qt's "Unknown error".
  QString Failure() const {
    const int error = errno;
    return CannotWrite(mFile.fileName(),
                       error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : mFile.errorString());
  }

  QFile mFile;
  std::vector<qint64> mOffsets = {0};  //!< by object number; 0 is the head of the free list
  std::vector<int> mPageNumbers;
  int mPagesNumber = 0, mCatalogNumber = 0, mInfoNumber = 0;
  std::map<std::string, TSharedFont> mFonts;  //!< by font name without the subset's tag
  QHash<QByteArray, int> mProgramOfDigest;
};

}  // namespace

void MergePdfFiles(const QStringList& parts, const QString& fileName) {
  MergePdfFiles(parts, fileName, [](int) {});
}

void MergePdfFiles(const QStringList& parts, const QString& fileName, const std::function<void(int)>& beforePart) {
  if (parts.isEmpty()) throw TessaroError(QStringLiteral("没有可输出的页面"));
  TJoinedDocument document(fileName);
  for (const QString& part : parts) {
    beforePart(int(&part - &parts.front()));
    try {
      document.AddPart(part, &part == &parts.front());
    } catch (const TessaroError&) {
      throw;
    } catch (const std::exception& e) {
      throw TessaroError(
          QStringLiteral("不能读取文件%1: %2").arg(QDir::toNativeSeparators(part), QString::fromLocal8Bit(e.what())));
    }
  }
  document.Finish();
}

}  // namespace tessaro
