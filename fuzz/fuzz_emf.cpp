// The enhanced metafile reader and the player.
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
    // Always an enhanced metafile: the header type and the signature go in.
    if (bytes.size() >= 4) {
        qToLittleEndian<quint32>(1, bytes.data());
    }
    if (bytes.size() >= 44) {
        qToLittleEndian<quint32>(0x464D4520, bytes.data() + 40);
    }
    try {
        invoice::fuzz::draw(invoice::Picture::fromMetafile(invoice::Metafile::parse(bytes)));
    } catch (const invoice::Error&) {
    }
    return 0;
}
