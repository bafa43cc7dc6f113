#pragma once

// Hand-built picture and metafile files for the tests: little-endian fields appended one after
// the other, and fields of a finished file changed in place.

#include <QByteArray>
#include <QStringView>
#include <QtEndian>
#include <cstring>

namespace testing_support {

class Bytes {
  public:
    Bytes& u8(quint8 v) { return raw(QByteArray(1, char(v))); }
    Bytes& u16(quint16 v) { return little(v); }
    Bytes& u32(quint32 v) { return little(v); }
    Bytes& i32(qint32 v) { return little(v); }
    Bytes& f32(float v) {
        quint32 bits;
        std::memcpy(&bits, &v, sizeof bits);
        return u32(bits);
    }
    // UTF-16 units, without a terminator.
    Bytes& utf16(QStringView text) {
        for (const QChar c : text) {
            u16(c.unicode());
        }
        return *this;
    }
    Bytes& raw(const QByteArray& bytes) {
        data.append(bytes);
        return *this;
    }
    // Zeros up to the given size.
    Bytes& padTo(qsizetype size) {
        data.append(size - data.size(), '\0');
        return *this;
    }

    QByteArray data;

  private:
    template <typename T>
    Bytes& little(T v) {
        char b[sizeof v];
        qToLittleEndian(v, b);
        return raw(QByteArray(b, sizeof v));
    }
};

// The bytes with the 16- or 32-bit field at the given offset set to value.
inline QByteArray patched16(QByteArray bytes, qsizetype at, quint16 value) {
    qToLittleEndian(value, bytes.data() + at);
    return bytes;
}

inline QByteArray patched32(QByteArray bytes, qsizetype at, quint32 value) {
    qToLittleEndian(value, bytes.data() + at);
    return bytes;
}

}  // namespace testing_support
