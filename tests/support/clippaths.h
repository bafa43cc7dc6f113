#pragma once

// An enhanced metafile that costs far more to draw than its size says: a picture of side × side
// pixels (96 to the inch) with paths rectangles turned by 30 degrees (a clip region of a row of
// rectangles for every row of its grid), each combined with the clip in turn (BEGINPATH,
// RECTANGLE, ENDPATH, SELECTCLIPPATH: RGN_COPY, then RGN_OR and RGN_AND by turns), then one red
// rectangle drawn through the last clip. 52 bytes a path: 249,998 paths make 13 MB.

#include <QByteArray>

#include "bytes.h"

namespace testing_support {

inline QByteArray clipPathMetafile(int paths, int side = 1000) {
    Bytes records;
    quint32 count = 0;
    const auto add = [&](quint32 type, std::initializer_list<qint32> fields) {
        records.u32(type).u32(quint32(8 + 4 * fields.size()));
        for (const qint32 f : fields) {
            records.i32(f);
        }
        ++count;
    };
    // EMR_SETWORLDTRANSFORM: turned by 30 degrees about the middle.
    const float c = 0.8660254f;
    const float sn = 0.5f;
    const float half = float(side) / 2;
    records.u32(35).u32(32).f32(c).f32(sn).f32(-sn).f32(c);
    records.f32(half - c * half + sn * half).f32(half - sn * half - c * half);
    ++count;
    for (int i = 0; i < paths; ++i) {
        const int inset = i % (side / 4);
        add(59, {});                                                  // EMR_BEGINPATH
        add(43, {inset, inset / 2, side - inset / 2, side - inset});  // EMR_RECTANGLE
        add(60, {});                                                  // EMR_ENDPATH
        add(67, {i == 0 ? 5 : i % 2 + 1});                            // EMR_SELECTCLIPPATH
    }
    add(39, {1, 0, 0x0000FF, 0});                   // EMR_CREATEBRUSHINDIRECT: red
    add(37, {1});                                   // EMR_SELECTOBJECT
    add(37, {qint32(0x80000008)});                  // NULL_PEN
    add(43, {0, 0, side, side});                    // EMR_RECTANGLE
    records.u32(14).u32(20).u32(0).u32(0).u32(20);  // EMR_EOF
    ++count;
    const qint32 frame = qint32(side * 2540 / 96);
    Bytes b;
    b.u32(1).u32(108).i32(0).i32(0).i32(side - 1).i32(side - 1);
    b.i32(0).i32(0).i32(frame).i32(frame);
    b.u32(0x464D4520).u32(0x10000).u32(quint32(108 + records.data.size())).u32(count + 1);
    b.u16(16).u16(0).u32(0).u32(0).u32(0);
    b.i32(960).i32(960).i32(254).i32(254);  // 960 pixels on 254 mm
    b.u32(0).u32(0).u32(0).i32(254000).i32(254000);
    return b.data + records.data;
}

}  // namespace testing_support
