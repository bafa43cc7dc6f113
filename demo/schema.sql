-- Demo sales database for the invoice program: table definitions.
--
-- The three tables the invoice program reads, reduced to the columns it uses:
--   SP_MAS_ITEM  document lines (invoice lines are MAS_CODE 'CINV', LOC_NO 8)
--   SP_MAS       document headers (invoice remarks, sales orders with the
--                customer's P.O. number and our sales-order number)
--   QD_SO_PRICE  unit price, currency and buyer address per sales order
--                (keyed by the sales-order number as text)
--
-- Plain SQL that loads unchanged into SQLite (sqlite3 CLI) and PostgreSQL
-- (psql). Load this file first, then data.sql.

CREATE TABLE SP_MAS_ITEM (
    MAS_CODE      VARCHAR(8),
    LOC_NO        NUMERIC(4),
    MAS_NO        NUMERIC(20),
    MAS_DATE      TIMESTAMP,
    DADDR_NAME    VARCHAR(128),
    DADDRESS1     VARCHAR(64),
    DADDRESS2     VARCHAR(64),
    DADDRESS3     VARCHAR(64),
    STK_C         VARCHAR(32),
    SP_STK_C      VARCHAR(32),
    UOM_QTY       NUMERIC(20,6),
    TRADE         VARCHAR(16),
    ORI_SRC_PK_NO NUMERIC(20)
);

CREATE TABLE SP_MAS (
    PK_NO    NUMERIC(20),
    MAS_CODE VARCHAR(8),
    LOC_NO   NUMERIC(4),
    MAS_NO   NUMERIC(20),
    REMARK   VARCHAR(400),
    CS_REF   VARCHAR(40),
    OUR_REF  VARCHAR(20)
);

CREATE TABLE QD_SO_PRICE (
    MAS_NO      VARCHAR(20),
    SALES_PRICE NUMERIC(20,4),
    ADDRESS1    VARCHAR(80),
    ADDRESS2    VARCHAR(80),
    ADDRESS3    VARCHAR(80),
    CURR_CODE   VARCHAR(8)
);
