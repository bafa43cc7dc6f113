/*
 * Turns the pre-print check's findings into one translated line each, and merges findings that
 * repeat on consecutive pages. describeFinding builds the place part (pages, invoice line counted
 * from 1, and the element's name unless the sentence names it) and appends whatIsLost's wording,
 * chosen by the finding's kind. addPageFindings stamps each of a page's findings with its page
 * number. When an earlier finding ending on the page before matches it in every other field, that
 * finding's last page is extended instead of a copy being added.
 */
#include "findings.h"

#include <QCoreApplication>
#include <QStringList>

#include "amountwords.h"
#include "numbertext.h"

namespace invoice {
namespace {

// The texts of the pre-print check's findings.
struct Text {
    // Gives tr() the context "invoice::Findings", under which these texts are translated.
    Q_DECLARE_TR_FUNCTIONS(invoice::Findings)
};

QString points(double size) {
    // 'g' with precision 4 keeps at most four significant digits: 7.5 gives "7.5 pt", 10.25 gives
    // "10.25 pt".
    return QString::number(size, 'g', 4) + QStringLiteral(" pt");
}

QString elementName(const Finding& f) {
    if (!f.element) {
        return {};
    }
    // The titles are marked for translation where the report is defined.
    return f.element->title.isEmpty()
               ? f.element->name
               : QCoreApplication::translate("invoice::ReportElements",
                                             f.element->title.toUtf8().constData());
}

// The findings on the amount in words name their element in their sentence.
bool namesItsElement(const Finding& f) {
    // For these kinds describeFinding leaves the element's name out of the place part.
    return f.kind == Finding::Kind::WordsDiffer || f.kind == Finding::Kind::WordsUnread ||
           f.kind == Finding::Kind::QuantityDiffers;
}

QString whatIsLost(const Finding& f) {
    switch (f.kind) {
        case Finding::Kind::TextCut: {
            // A one-line box reports characters only: 12 of 30 lost gives "12 of 30 characters do
            // not fit".
            if (f.boxLines <= 1) {
                return (f.charactersLost == 1 ? Text::tr("%1 of %2 characters does not fit")
                                              : Text::tr("%1 of %2 characters do not fit"))
                    .arg(f.charactersLost)
                    .arg(f.characterCount);
            }
            QStringList parts;
            // With 13 lines of which 10 are shown and 2 characters cut, this gives "3 lines of 13
            // and 2 characters do not fit".
            const int linesLost = f.lineCount - f.linesShown;
            if (linesLost > 0) {
                parts << (linesLost == 1 ? Text::tr("%1 line of %2") : Text::tr("%1 lines of %2"))
                             .arg(linesLost)
                             .arg(f.lineCount);
            }
            if (f.charactersCut > 0) {
                parts << (f.charactersCut == 1 ? Text::tr("%1 character")
                                               : Text::tr("%1 characters"))
                             .arg(f.charactersCut);
            }
            // The singular verb only when a lone part counts one: "1 line of 4 does not fit", but
            // "1 line of 4 and 1 character do not fit".
            const bool one = parts.size() == 1 && (linesLost == 1 || f.charactersCut == 1);
            return parts.join(Text::tr(" and ")) +
                   (one ? Text::tr(" does not fit") : Text::tr(" do not fit"));
        }
        case Finding::Kind::NumberShrunk: {
            QString what = Text::tr("%1 printed at %2 instead of %3")
                               .arg(f.text, points(f.pointSize),
                                    points(f.element ? f.element->font.pointSize : 0));
            // pastBoxMm stays 0 unless the smallest size still overflows; then it is given with
            // one decimal.
            if (f.pastBoxMm > 0) {
                what += Text::tr(", the smallest size, reaching %1 mm past its box")
                            .arg(QString::number(f.pastBoxMm, 'f', 1));
            }
            return what;
        }
        case Finding::Kind::MissingGlyph: {
            QStringList shown;
            QStringList codes;
            // toUcs4 joins surrogate pairs, so each character gets one code, zero-padded to four
            // hex digits and upper-cased: 0xE9 gives "U+00E9".
            for (const char32_t c : f.text.toUcs4()) {
                shown << QString::fromUcs4(&c, 1);
                codes << QStringLiteral("U+%1")
                             .arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'))
                             .toUpper();
            }
            return (shown.size() == 1 ? Text::tr("no glyph for %1 (%2) in %3")
                                      : Text::tr("no glyphs for %1 (%2) in %3"))
                .arg(shown.join(u' '), codes.join(QStringLiteral(", ")), f.face);
        }
        case Finding::Kind::PictureClipped:
            // The box's width and height are the element's, in design pixels like the picture's
            // size.
            return Text::tr(
                       "the picture of %1 × %2 pixels is clipped to its box of "
                       "%3 × %4")
                .arg(f.pictureSize.width())
                .arg(f.pictureSize.height())
                .arg(f.element ? f.element->width : 0)
                .arg(f.element ? f.element->height : 0);
        case Finding::Kind::Missing:
            return Text::tr("missing");
        case Finding::Kind::WordsDiffer:
            return Text::tr("%1 reads %2, the total is %3")
                .arg(elementName(f), centsText(f.wordsCents), centsText(f.totalCents));
        case Finding::Kind::WordsUnread:
            return Text::tr("%1 not checked: %2").arg(elementName(f), f.problem);
        case Finding::Kind::ValueCut:
            return Text::tr("%1 of %2 characters cut; the invoice keeps %3 bytes")
                .arg(f.charactersCut)
                .arg(f.characterCount)
                .arg(f.bytesKept);
        case Finding::Kind::QuantityDiffers: {
            const QString made = numberText(f.amountQuantity);
            return Text::tr("quantity %1 prints as %2; its amount uses %1").arg(made, f.text);
        }
    }
    // A kind outside the enumerators gives an empty description.
    return {};
}

bool samePlaceAndLoss(const Finding& a, const Finding& b) {
    // Every field except page and lastPage must match, so a header text cut alike on each page
    // merges, while another row, box position or loss stays a separate finding.
    return a.kind == b.kind && a.element == b.element && a.row == b.row && a.boxMm == b.boxMm &&
           a.text == b.text && a.lineCount == b.lineCount && a.linesShown == b.linesShown &&
           a.charactersLost == b.charactersLost && a.charactersCut == b.charactersCut &&
           a.characterCount == b.characterCount && a.bytesKept == b.bytesKept &&
           a.pointSize == b.pointSize && a.face == b.face && a.pictureSize == b.pictureSize &&
           a.wordsCents == b.wordsCents && a.totalCents == b.totalCents && a.problem == b.problem &&
           a.amountQuantity == b.amountQuantity;
}

}  // namespace

QString describeFinding(const Finding& f) {
    QString where = f.lastPage > f.page ? Text::tr("pages %1-%2").arg(f.page).arg(f.lastPage)
                                        : Text::tr("page %1").arg(f.page);
    if (f.row >= 0) {
        where += Text::tr(", invoice line %1").arg(f.row + 1);
    }
    if (f.element && !namesItsElement(f)) {
        where += QStringLiteral(", ") + elementName(f);
    }
    return where + QStringLiteral(": ") + whatIsLost(f);
}

void addPageFindings(std::vector<Finding>& findings, const std::vector<Finding>& ofPage,
                     int pageNumber) {
    // f is a copy, so the page's own list keeps its unset page numbers.
    for (Finding f : ofPage) {
        f.page = pageNumber;
        f.lastPage = pageNumber;
        bool extended = false;
        for (Finding& earlier : findings) {
            // Only a run ending on the page just before extends, and the first match wins; a
            // finding last seen two pages back starts a new entry, so "pages 1-2" and "page 4"
            // stay apart.
            if (earlier.lastPage == pageNumber - 1 && samePlaceAndLoss(earlier, f)) {
                earlier.lastPage = pageNumber;
                extended = true;
                break;
            }
        }
        if (!extended) {
            findings.push_back(std::move(f));
        }
    }
}

}  // namespace invoice
