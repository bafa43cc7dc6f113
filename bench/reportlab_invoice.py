#!/usr/bin/env python3
"""The yardstick of the whole job: a commercial invoice as a short Python ReportLab script
would print it. It sends the program's statements to the same SQLite file in one read
transaction (the invoice lines; for each line its remark, its order's reference and the
order's price), merges neighbouring lines of one order and part as the program does, and
writes the same texts on Letter pages of 66 lines in the report's fonts.

    python3 reportlab_invoice.py DATABASE INVOICE WORDS OUT.pdf
"""
import sqlite3
import sys
from decimal import Decimal

from reportlab.lib.pagesizes import letter
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

LINES_PER_PAGE = 66


def quoted(value):
    if isinstance(value, (int, float)):
        return str(value)
    return "'" + str(value).replace("'", "''") + "'"


def read_invoice(path, number):
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("BEGIN")  # one read transaction, as the program reads one snapshot
    lines = db.execute(
        "SELECT MAS_NO,MAS_DATE,DADDR_NAME, DADDRESS1, DADDRESS2, DADDRESS3,STK_C, "
        "SP_STK_C, UOM_QTY,TRADE, ORI_SRC_PK_NO FROM SP_MAS_ITEM WHERE MAS_CODE='CINV' "
        "AND LOC_NO=8 AND MAS_NO=" + number + " ORDER BY STK_C").fetchall()
    rows = []
    for (mas_no, date, name, a1, a2, a3, stk, part, qty, trade, order_pk) in lines:
        remark = db.execute(
            "SELECT REMARK FROM SP_MAS WHERE MAS_CODE='CINV'  AND LOC_NO = 8  AND MAS_NO = "
            + quoted(mas_no)).fetchone()
        ref = db.execute("SELECT MAS_NO,CS_REF , OUR_REF FROM SP_MAS WHERE PK_NO = "
                         + quoted(order_pk)).fetchone()
        price = db.execute("SELECT * FROM  QD_SO_PRICE WHERE MAS_NO = "
                           + quoted(ref[2] if ref else "")).fetchone()
        p = Decimal(str(price[1])) if price else Decimal(0)
        q = Decimal(str(qty))
        key = (ref[1] if ref else None, part, p)
        if rows and rows[-1]["key"] == key:
            rows[-1]["qty"] += q
            rows[-1]["amount"] += q * p
        else:
            rows.append({"key": key, "po": (ref[1] if ref else "") or "", "part": part or "",
                         "qty": q, "price": p, "amount": q * p,
                         "remark": (remark[0] if remark else "") or ""})
        header = (name, a1, a2, a3, date, price)
    db.execute("COMMIT")
    db.close()
    return rows, (header if lines else None)


def main():
    path, number, words, out = sys.argv[1:5]
    rows, header = read_invoice(path, number)
    if not rows:
        return 2
    pdfmetrics.registerFont(
        TTFont("Ming", "/usr/share/fonts/truetype/arphic/uming.ttc", subfontIndex=2))
    pdfmetrics.registerFont(
        TTFont("Kai", "/usr/share/fonts/truetype/arphic/ukai.ttc", subfontIndex=2))
    pdfmetrics.registerFont(
        TTFont("Sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"))
    name, a1, a2, a3, date, price = header
    c = canvas.Canvas(out, pagesize=letter)
    width, height = letter
    pages = (len(rows) + LINES_PER_PAGE - 1) // LINES_PER_PAGE
    total_qty = sum(r["qty"] for r in rows)
    total_amount = sum(r["amount"] for r in rows)
    for page in range(pages):
        c.setFont("Kai", 12)
        c.drawString(40, height - 40, "COMMERCIAL INVOICE")
        c.setFont("Ming", 10)
        y = height - 60
        for text in (name, a1, a2, a3, "No. " + number, str(date)[:10],
                     (price[2] if price else "") or ""):
            c.drawString(40, y, str(text or ""))
            y -= 12
        c.line(40, y, width - 40, y)
        y -= 10
        for r in rows[page * LINES_PER_PAGE:(page + 1) * LINES_PER_PAGE]:
            c.setFont("Ming", 10)
            c.drawString(40, y, r["po"])
            c.drawString(120, y, r["part"])
            c.drawRightString(360, y, "{:,.0f} PCS".format(r["qty"]))
            c.drawRightString(450, y, "{:,.4f}".format(r["price"]))
            c.drawRightString(width - 40, y, "{:,.2f}".format(r["amount"]))
            y -= 7.5
        if page == pages - 1:
            c.setFont("Sans", 10)
            c.drawString(40, y - 12, words)
            c.drawRightString(360, y - 12, "{:,.0f} PCS".format(total_qty))
            c.drawRightString(width - 40, y - 12, "USD {:,.2f}".format(total_amount))
            c.drawString(40, y - 24, rows[0]["remark"])
        c.showPage()
    c.save()
    return 0


if __name__ == "__main__":
    sys.exit(main())
