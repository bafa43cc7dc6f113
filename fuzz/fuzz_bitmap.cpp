// The bitmap loader of the pictures: the input goes to a file, as loadPicture reads files.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "error.h"
#include "fuzz_support.h"
#include "picture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    invoice::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        invoice::fuzz::draw(invoice::loadPicture(invoice::fuzz::writeInput(bytes, "bmp")));
    } catch (const invoice::Error&) {
    }
    return 0;
}
