// The Windows metafile reader and the player.
#include <QByteArray>
#include <QtEndian>
#include <cstddef>
#include <cstdint>

#include "error.h"
#include "fuzz_support.h"
#include "metafile.h"
#include "picture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    invoice::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Always a placeable Windows metafile: the key goes over the first bytes.
    if (bytes.size() >= 4) {
        qToLittleEndian<quint32>(0x9AC6CDD7, bytes.data());
    }
    try {
        invoice::fuzz::draw(invoice::Picture::fromMetafile(invoice::Metafile::parse(bytes)));
    } catch (const invoice::Error&) {
    }
    return 0;
}
