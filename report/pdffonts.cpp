/*
 * Turns a face that Qt draws with into embedded PDF fonts. PdfFont reads metrics from the face's
 * raw tables and collects glyphs through use(), each with the characters it shows. write then
 * subsets only those glyphs with HarfBuzz and writes the Type 0 font, its descendant, descriptor,
 * font file, CIDToGIDMap, CIDSet and ToUnicode objects, so every use() call must come before
 * write. The subsetter reads the face from the installed file that fontconfig finds with the same
 * head table, or else from the tables Qt hands out. PdfFonts keeps one PdfFont per face and gives
 * each a resource name and object number.
 */
#include "pdffonts.h"

#include <fontconfig/fontconfig.h>
#include <hb-subset.h>
#include <hb.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <algorithm>
#include <cmath>

#include "error.h"

namespace invoice {
namespace {

// The texts of the report's messages.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(invoice::Report)
};

// Reads a big-endian 16-bit value. An offset outside the table gives 0, so a missing or short
// table reads as zeros instead of failing.
quint32 bigEndian16(const QByteArray& table, qsizetype at) {
    if (at < 0 || at + 2 > table.size()) {
        return 0;
    }
    return (quint32(quint8(table[at])) << 8) | quint8(table[at + 1]);
}

// Reinterprets the two bytes as two's complement: 0xFFF6 gives -10.
qint32 signed16(const QByteArray& table, qsizetype at) {
    return static_cast<qint16>(static_cast<quint16>(bigEndian16(table, at)));
}

// The PostScript name of the face (name 6 of its name table), kept to the characters a PDF
// name takes without escapes.
QByteArray postscriptName(const QRawFont& font) {
    const QByteArray name = font.fontTable("name");
    // In the name table the record count is at offset 2, the string storage offset at 4, and
    // 12-byte records start at 6.
    const quint32 count = bigEndian16(name, 2);
    const quint32 strings = bigEndian16(name, 4);
    QByteArray found;
    for (quint32 i = 0; i < count && found.isEmpty(); ++i) {
        const qsizetype record = 6 + 12 * qsizetype(i);
        const quint32 platform = bigEndian16(name, record);
        // Only name id 6, the PostScript name, is wanted. The loop stops at the first such record
        // that yields text.
        if (bigEndian16(name, record + 6) != 6) {
            continue;
        }
        const quint32 length = bigEndian16(name, record + 8);
        const qsizetype at = strings + bigEndian16(name, record + 10);
        const QByteArray text = name.mid(at, length);
        // Platforms 0 and 3 store UTF-16BE. Taking every second byte keeps the low bytes, so
        // "\0A\0r" gives "Ar". Other platforms are read one byte per character.
        const bool wide = platform == 0 || platform == 3;
        for (qsizetype c = wide ? 1 : 0; c < text.size(); c += wide ? 2 : 1) {
            found.append(text[c]);
        }
    }
    if (found.isEmpty()) {
        found = font.familyName().toLatin1();
    }
    QByteArray clean;
    for (const char c : found) {
        // Keeps printable ASCII only, whether char is signed or not: bytes of 0x80 and up fail one
        // test or the other. PDF delimiters and '#' are dropped too.
        if (c > ' ' && c < 0x7F && !QByteArray("()<>[]{}/%#").contains(c)) {
            clean.append(c);
        }
    }
    return clean.isEmpty() ? QByteArray("Font") : clean;
}

// The tables of a face as HarfBuzz asks for them, each read from the face once: the subsetter
// asks for some tables many times, and a large face's glyph table is megabytes.
struct FaceTables {
    // Keeps a reference to the QRawFont it is given, so that font must outlive the FaceTables.
    explicit FaceTables(const QRawFont& f) : font(f) {}
    ~FaceTables() {
        for (auto& [tag, blob] : blobs) {
            hb_blob_destroy(blob);
        }
    }
    // Copying is deleted because two copies would each destroy the same blobs.
    FaceTables(const FaceTables&) = delete;
    FaceTables& operator=(const FaceTables&) = delete;
    const QRawFont& font;
    std::map<hb_tag_t, hb_blob_t*> blobs;
};

// The table callback of hb_face_create_for_tables. The first request for a tag reads the table
// into a heap QByteArray owned by its blob and freed with the blob's last reference. Every request
// returns a new reference, so the cached one stays alive until ~FaceTables. A table the face lacks
// becomes an empty blob.
hb_blob_t* fontTable(hb_face_t*, hb_tag_t tag, void* user) {
    auto* tables = static_cast<FaceTables*>(user);
    auto [it, added] = tables->blobs.try_emplace(tag, nullptr);
    if (added) {
        const char name[4] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
        auto* table = new QByteArray(tables->font.fontTable(name));
        it->second = hb_blob_create(table->constData(), static_cast<unsigned>(table->size()),
                                    HB_MEMORY_MODE_READONLY, table,
                                    [](void* bytes) { delete static_cast<QByteArray*>(bytes); });
    }
    return hb_blob_reference(it->second);
}

// The face as the file fontconfig names for it, mapped rather than read: the face that Qt
// draws with (the same header), or none.
hb_face_t* mappedFace(const QRawFont& font) {
    // Qt's head table is the fingerprint: a file is taken only when its head table is byte for
    // byte equal. An empty head table therefore matches nothing.
    const QByteArray head = font.fontTable("head");
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(font.familyName().toUtf8().constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    // Lists every file of the family by name alone, with its path and face index inside the file.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    hb_face_t* found = nullptr;
    for (int i = 0; fonts != nullptr && i < fonts->nfont && found == nullptr; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) {
            continue;
        }
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(reinterpret_cast<const char*>(file));
        if (blob == nullptr) {
            continue;
        }
        // The face holds its own reference to the blob, so the blob is released right away. The
        // face found is returned to the caller, who must destroy it.
        hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
        hb_blob_destroy(blob);
        hb_blob_t* itsHead = hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd'));
        unsigned length = 0;
        const char* data = hb_blob_get_data(itsHead, &length);
        if (!head.isEmpty() && QByteArrayView(data, length) == QByteArrayView(head)) {
            found = face;
        } else {
            hb_face_destroy(face);
        }
        hb_blob_destroy(itsHead);
    }
    if (fonts != nullptr) {
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// Upper-case hex, zero-padded to four digits: 26 gives "001A". Values over 0xFFFF give more
// digits.
QByteArray hex4(quint32 value) {
    return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
}

// QString iterates UTF-16 code units, so a character outside the BMP becomes its two surrogates:
// U+1F600 gives "D83DDE00".
QByteArray utf16Hex(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        out += hex4(c.unicode());
    }
    return out;
}

}  // namespace

PdfFont::PdfFont(const QRawFont& font) : font_(font) {
    const QByteArray head = font.fontTable("head");
    const QByteArray hhea = font.fontTable("hhea");
    hmtx_ = font.fontTable("hmtx");
    // unitsPerEm is at offset 18 of head; the number of long horizontal metrics is at offset 34 of
    // hhea.
    unitsPerEm_ = static_cast<int>(bigEndian16(head, 18));
    longMetrics_ = static_cast<int>(bigEndian16(hhea, 34));
    // TrueType outlines: the maximum profile of version 1.0 (0.5 goes with CFF outlines).
    const QByteArray maxp = font.fontTable("maxp");
    // Version 1.0 of maxp reads as 0x0001 then 0x0000. A face with zero units per em or no long
    // metrics is not embedded, which also keeps width() and write() from dividing by zero for
    // embedded faces.
    embeddable_ = bigEndian16(maxp, 0) == 1 && bigEndian16(maxp, 2) == 0 && unitsPerEm_ > 0 &&
                  longMetrics_ > 0;
    postscriptName_ = postscriptName(font);
}

PdfFont::~PdfFont() = default;

int PdfFont::width(quint32 glyph) const {
    // Glyphs beyond the last long metric share its advance. Each long metric is 4 bytes with the
    // advance first. Example: advance 1229 at 2048 units per em gives 1229 × 1000 / 2048 = 600.1,
    // rounded to 600.
    const qsizetype entry = std::min<qsizetype>(glyph, longMetrics_ - 1);
    const quint32 advance = bigEndian16(hmtx_, 4 * entry);
    return static_cast<int>(std::lround(advance * 1000.0 / unitsPerEm_));
}

void PdfFont::use(quint32 glyph, const QString& characters) {
    // A glyph is kept once. Its first non-empty characters win: a later empty string never erases
    // them, and a later text only fills in an empty one.
    const auto [it, added] = used_.try_emplace(glyph, characters);
    if (!added && it->second.isEmpty()) {
        it->second = characters;
    }
}

QByteArray PdfFont::subsetTag() const {
    // The tag depends only on the name and the set of glyph ids, so the same subset always gets
    // the same six letters A–Z. The glyph ids are hashed in their native byte order.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(postscriptName_);
    for (const auto& [glyph, text] : used_) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&glyph), sizeof glyph));
    }
    const QByteArray digest = hash.result();
    QByteArray tag;
    for (int i = 0; i < 6; ++i) {
        tag.append(static_cast<char>('A' + quint8(digest[i]) % 26));
    }
    return tag;
}

// The subset's font program, and the map from the original glyph ids (the character ids) to
// the subset's, two bytes each.
QByteArray PdfFont::fontProgram(QByteArray* cidToGid) const {
    // tables is declared before face and so outlives it: face may read through it until
    // hb_face_destroy.
    FaceTables tables(font_);
    hb_face_t* face = mappedFace(font_);
    if (face == nullptr) {
        face = hb_face_create_for_tables(fontTable, &tables, nullptr);
    }
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr) {
        hb_face_destroy(face);
        throw Error(Text::tr("The PDF's fonts could not be made"));
    }
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    // Glyph 0, the glyph of no character, is kept in every subset.
    hb_set_add(glyphs, 0);
    for (const auto& [glyph, text] : used_) {
        hb_set_add(glyphs, glyph);
    }
    // A PDF draws glyphs by their ids: the tables that shape text are not needed.
    hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "morx", "kern", "DSIG"}) {
        hb_set_add(drop, hb_tag_from_string(tag, 4));
    }
    // Hinting is left out of the subset.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face, input);
    hb_face_t* subset = plan != nullptr ? hb_subset_plan_execute_or_fail(plan) : nullptr;
    QByteArray program;
    if (subset != nullptr) {
        hb_blob_t* blob = hb_face_reference_blob(subset);
        unsigned length = 0;
        const char* data = hb_blob_get_data(blob, &length);
        program = QByteArray(data, length);
        hb_blob_destroy(blob);
        // The mapping belongs to the plan, so it is read before the plan is destroyed below.
        const hb_map_t* map = hb_subset_plan_old_to_new_glyph_mapping(plan);
        const quint32 last = used_.empty() ? 0 : used_.rbegin()->first;
        // One two-byte entry per original glyph id up to the highest used, all zero to begin with.
        // Example: used glyphs 3 and 70 numbered 1 and 2 in the subset give 142 bytes, with 00 01
        // at bytes 6–7 and 00 02 at bytes 140–141.
        cidToGid->fill('\0', 2 * qsizetype(last + 1));
        for (const auto& [glyph, text] : used_) {
            const hb_codepoint_t to = hb_map_get(map, glyph);
            if (to != HB_MAP_VALUE_INVALID) {
                (*cidToGid)[2 * glyph] = static_cast<char>(to >> 8);
                (*cidToGid)[2 * glyph + 1] = static_cast<char>(to & 0xFF);
            }
        }
        hb_face_destroy(subset);
    }
    hb_subset_plan_destroy(plan);
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    // A plan or subset that could not be made leaves program empty. Everything is freed before the
    // throw.
    if (program.isEmpty()) {
        throw Error(Text::tr("The PDF's fonts could not be made"));
    }
    return program;
}

QByteArray PdfFont::toUnicode() const {
    QByteArray map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<quint32, const QString*>> known;
    for (const auto& [glyph, text] : used_) {
        // Glyph ids above 0xFFFF fall outside the two-byte code space, and glyphs with no known
        // characters get no entry.
        if (!text.isEmpty() && glyph <= 0xFFFF) {
            known.emplace_back(glyph, &text);
        }
    }
    // Entries go out in blocks of at most 100 per beginbfchar: 250 entries give blocks of 100, 100
    // and 50.
    for (size_t start = 0; start < known.size(); start += 100) {
        const size_t end = std::min(known.size(), start + 100);
        map += QByteArray::number(qulonglong(end - start)) + " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            map += '<' + hex4(known[i].first) + "> <" + utf16Hex(*known[i].second) + ">\n";
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return map;
}

QByteArray PdfFont::widths() const {
    QByteArray w = "[";
    quint32 next = 0;
    bool open = false;
    for (const auto& [glyph, text] : used_) {
        // Consecutive glyph ids share one run of the W array: glyphs 3, 4, 5 and 9 give "[3 [w w
        // w] 9 [w]]". No glyphs give "[]".
        if (!open || glyph != next) {
            w += open ? "] " : "";
            w += QByteArray::number(glyph) + " [";
            open = true;
        } else {
            w += ' ';
        }
        w += QByteArray::number(width(glyph));
        next = glyph + 1;
    }
    w += open ? "]]" : "]";
    return w;
}

QByteArray PdfFont::cidSet() const {
    const quint32 last = used_.empty() ? 0 : used_.rbegin()->first;
    // One bit per character id, most significant bit first: glyph 10 sets 0x20 in byte 1.
    QByteArray bits(qsizetype(last / 8 + 1), '\0');
    bits[0] = char(0x80);  // the glyph of no character
    for (const auto& [glyph, text] : used_) {
        bits[glyph / 8] = static_cast<char>(quint8(bits[glyph / 8]) | (0x80 >> (glyph % 8)));
    }
    return bits;
}

void PdfFont::write(int typeZero, const std::function<int()>& newObject,
                    const WriteObject& writeObject) const {
    QByteArray cidToGid;
    // The subset is made before any object is written, so a failure throws with nothing written
    // yet.
    const QByteArray program = fontProgram(&cidToGid);
    const QByteArray name = subsetTag() + '+' + postscriptName_;
    const QByteArray head = font_.fontTable("head");
    const QByteArray hhea = font_.fontTable("hhea");
    const auto scaled = [&](qint32 units) {
        return QByteArray::number(units * 1000.0 / unitsPerEm_, 'f', 3);
    };
    // Each of the six objects gets its number from newObject in this order.
    const int descendant = newObject(), descriptor = newObject(), file = newObject(),
              map = newObject(), set = newObject(), unicode = newObject();
    writeObject(typeZero,
                "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                    " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(descendant) +
                    " 0 R] /ToUnicode " + QByteArray::number(unicode) + " 0 R >>",
                nullptr, false);
    writeObject(descendant,
                "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                    " /FontDescriptor " +
                    QByteArray::number(descriptor) + " 0 R /DW 0 /W " + widths() +
                    " /CIDToGIDMap " + QByteArray::number(map) + " 0 R >>",
                nullptr, false);
    const qint32 ascent = signed16(hhea, 4), descent = signed16(hhea, 6);
    // Flags 4 marks the font symbolic. CapHeight repeats the ascent, and all metrics are scaled to
    // thousandths of the em.
    writeObject(descriptor,
                "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" +
                    scaled(signed16(head, 36)) + ' ' + scaled(signed16(head, 38)) + ' ' +
                    scaled(signed16(head, 40)) + ' ' + scaled(signed16(head, 42)) +
                    "] /ItalicAngle 0 /Ascent " + scaled(ascent) + " /Descent " + scaled(descent) +
                    " /CapHeight " + scaled(ascent) + " /StemV 80 /FontFile2 " +
                    QByteArray::number(file) + " 0 R /CIDSet " + QByteArray::number(set) +
                    " 0 R >>",
                nullptr, false);
    // The stream objects are handed over with their dictionaries still open, the stream beside
    // them, to be compressed. Length1 gives the length of the font program before compression.
    writeObject(file, "<< /Length1 " + QByteArray::number(program.size()), &program, true);
    writeObject(map, "<<", &cidToGid, true);
    const QByteArray cids = cidSet();
    writeObject(set, "<<", &cids, true);
    const QByteArray cmap = toUnicode();
    writeObject(unicode, "<<", &cmap, true);
}

PdfFonts::Entry PdfFonts::find(const QRawFont& font, const std::function<int()>& newObject) {
    // The key takes in the hex of the head table, so two faces with equal family, style and weight
    // but different files get different fonts.
    const QString key = font.familyName() + u'|' + font.styleName() + u'|' +
                        QString::number(font.weight()) + u'|' + QString::number(int(font.style())) +
                        u'|' + QString::fromLatin1(font.fontTable("head").toHex());
    const auto known = byKey_.constFind(key);
    if (known != byKey_.constEnd()) {
        // A face seen before gets its existing entry, and newObject is not called.
        return entries_[*known];
    }
    fonts_.push_back(std::make_unique<PdfFont>(font));
    // Resource names follow the order of first sight: F1, F2 and so on.
    entries_.push_back(Entry{fonts_.back().get(),
                             "F" + QByteArray::number(qsizetype(entries_.size()) + 1),
                             newObject()});
    byKey_.insert(key, entries_.size() - 1);
    return entries_.back();
}

}  // namespace invoice
