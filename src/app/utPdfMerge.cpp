#include "app/utPdfMerge.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <exception>
#include <memory>
#include <vector>

#include "common/utError.h"

namespace tessaro {

void MergePdfFiles(const QStringList& parts, const QString& fileName) {
  if (parts.isEmpty()) throw TessaroError(QStringLiteral("没有可输出的页面"));
  // Pages are copied from their parts when the result is written: every part stays open until then.
  std::vector<std::unique_ptr<QPDF>> sources;
  QPDF merged;
  merged.emptyPDF();
  QPDFPageDocumentHelper mergedPages(merged);
  for (const QString& part : parts) {
    auto source = std::make_unique<QPDF>();
    try {
      source->processFile(QFile::encodeName(part).constData());
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*source).getAllPages())
        mergedPages.addPage(page, false);
    } catch (const std::exception& e) {
      throw TessaroError(
          QStringLiteral("不能读取文件%1: %2").arg(QDir::toNativeSeparators(part), QString::fromLocal8Bit(e.what())));
    }
    sources.push_back(std::move(source));
  }
  QPDFObjectHandle info = sources.front()->getTrailer().getKey("/Info");
  if (info.isDictionary()) merged.getTrailer().replaceKey("/Info", merged.copyForeignObject(info));
  try {
    QPDFWriter writer(merged, QFile::encodeName(fileName).constData());
    // The pages' streams are copied as they are, neither decoded nor compressed again.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
  } catch (const std::exception& e) {
    throw TessaroError(
        QStringLiteral("不能写入文件%1: %2").arg(QDir::toNativeSeparators(fileName), QString::fromLocal8Bit(e.what())));
  }
}

}  // namespace tessaro
