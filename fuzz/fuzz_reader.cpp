// One fuzz target per picture reader, built from this file with FUZZ_READER set to the reader:
//   bitmap, icon  the loaders of bitmap and icon files (the input goes to a file, as
//                 loadPicture reads files);
//   wmf, emf      the metafile readers and the player; the first bytes are made those of a
//                 placeable Windows metafile or an enhanced metafile, so that every input
//                 reaches the records.
#include <QByteArray>
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "error.h"
#include "fuzz_support.h"
#include "metafile.h"
#include "picture.h"

#define FUZZ_STRINGIFY(x) #x
#define FUZZ_NAME(x) FUZZ_STRINGIFY(x)

namespace {

const char* const kReader = FUZZ_NAME(FUZZ_READER);

invoice::Picture read(QByteArray bytes) {
    if (std::strcmp(kReader, "wmf") == 0) {
        if (bytes.size() >= 4) {
            qToLittleEndian<quint32>(0x9AC6CDD7, bytes.data());  // the placeable key
        }
        return invoice::Picture::fromMetafile(invoice::Metafile::parse(bytes));
    }
    if (std::strcmp(kReader, "emf") == 0) {
        if (bytes.size() >= 4) {
            qToLittleEndian<quint32>(1, bytes.data());  // the header record's type
        }
        if (bytes.size() >= 44) {
            qToLittleEndian<quint32>(0x464D4520, bytes.data() + 40);  // " EMF"
        }
        return invoice::Picture::fromMetafile(invoice::Metafile::parse(bytes));
    }
    const char* extension = std::strcmp(kReader, "icon") == 0 ? "ico" : "bmp";
    return invoice::loadPicture(invoice::fuzz::writeInput(bytes, extension));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    invoice::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        invoice::fuzz::draw(read(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    } catch (const invoice::Error&) {
    }
    return 0;
}
