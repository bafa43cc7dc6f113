#include "metafile.h"

#include <QtEndian>

#include "error.h"
#include "metafile_records.h"

namespace invoice {

namespace metafile {

void invalid() {
    throw Error(QStringLiteral("Metafile is not valid"));
}

void cutShort() {
    throw Error(QStringLiteral("Stream read error"));
}

}  // namespace metafile

namespace {

// A placeable Windows metafile starts with its key, then the rest of the 22-byte placeable
// header and the 18-byte metafile header. An enhanced metafile starts with its header record:
// type 1, then the record's size.
constexpr quint32 kPlaceableKey = 0x9AC6CDD7;
constexpr qsizetype kPlaceableHeadersSize = 22 + 18;
constexpr quint32 kEnhancedHeaderType = 1;

}  // namespace

std::shared_ptr<const Metafile> Metafile::parse(const QByteArray& bytes) {
    if (bytes.size() < 4) {
        metafile::cutShort();
    }
    const quint32 first = qFromLittleEndian<quint32>(bytes.constData());
    if (first == kPlaceableKey) {
        if (bytes.size() < kPlaceableHeadersSize) {
            metafile::cutShort();
        }
        auto content = std::make_unique<metafile::Content>(metafile::readWindowsMetafile(bytes));
        metafile::checkWork(*content);
        return std::shared_ptr<const Metafile>(
            new Metafile(Format::Windows, bytes, std::move(content)));
    }
    if (first == kEnhancedHeaderType) {
        if (bytes.size() < 8 ||
            quint64(bytes.size()) < qFromLittleEndian<quint32>(bytes.constData() + 4)) {
            metafile::cutShort();
        }
        auto content = std::make_unique<metafile::Content>(metafile::readEnhancedMetafile(bytes));
        metafile::checkWork(*content);
        return std::shared_ptr<const Metafile>(
            new Metafile(Format::Enhanced, bytes, std::move(content)));
    }
    // A Windows metafile without the placeable header does not say how large it is meant to
    // be, so it is refused like anything else.
    metafile::invalid();
}

Metafile::Metafile(Format format, QByteArray bytes, std::unique_ptr<metafile::Content> content)
    : format_(format), bytes_(std::move(bytes)), content_(std::move(content)) {}

Metafile::~Metafile() = default;

Metafile::Format Metafile::format() const {
    return format_;
}

QSize Metafile::naturalSize() const {
    return content_->naturalSize;
}

bool Metafile::play(QPainter& painter, const QRectF& target) const {
    return metafile::play(*content_, painter, target);
}

}  // namespace invoice
