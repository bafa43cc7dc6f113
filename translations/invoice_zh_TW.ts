<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>invoice::AmountWords</name>
    <message>
        <source>the words do not make a number at %1</source>
        <translation>在 %1 處，這些字無法構成數字</translation>
    </message>
    <message>
        <source>%1 is not a number word</source>
        <translation>%1 不是數字用字</translation>
    </message>
    <message>
        <source>there is no number in it</source>
        <translation>其中沒有數字</translation>
    </message>
    <message>
        <source>the cents read %1, more than 99</source>
        <translation>分的部分讀作 %1，大於 99</translation>
    </message>
    <message>
        <source>the numerals do not make a number at %1</source>
        <translation>在 %1 處，這些數字字元無法構成數字</translation>
    </message>
    <message>
        <source>%1 is not a Chinese numeral</source>
        <translation>%1 不是中文數字</translation>
    </message>
    <message>
        <source>The total is %1, below zero: no amount in words is made for it; type the words</source>
        <translation>總金額為 %1，小於零：無法為其產生大寫金額，請自行輸入</translation>
    </message>
    <message>
        <source>The total %1 is too large for the amount in words (at most %2); type the words</source>
        <translation>總金額 %1 太大，無法產生大寫金額（最多 %2），請自行輸入</translation>
    </message>
    <message>
        <source>The amount in words of %1 would be %2 bytes long; at most %3 are allowed</source>
        <translation>%1 的大寫金額將長達 %2 位元組；最多只允許 %3 位元組</translation>
    </message>
</context>
<context>
    <name>invoice::CommandLine</name>
    <message>
        <source>Cannot read the invoice list %1: %2</source>
        <translation>無法讀取發票清單 %1：%2</translation>
    </message>
    <message>
        <source>on standard input</source>
        <translation>（標準輸入）</translation>
    </message>
    <message>
        <source>%1, line %2: the line is %3 bytes long; an invoice number has at most %4</source>
        <translation>%1，第 %2 行：此行長 %3 位元組；發票號碼最多 %4 位元組</translation>
    </message>
    <message>
        <source>standard input</source>
        <translation>標準輸入</translation>
    </message>
    <message>
        <source>The invoice list %1 holds more numbers than one run takes (at most %2, and %3 MiB of them); split it into several runs</source>
        <translation>發票清單 %1 的號碼超過一次執行所能處理的數量（最多 %2 個，合計 %3 MiB）；請分成多次執行</translation>
    </message>
    <message>
        <source>The invoice list %1 is larger than %2 MiB; split it into several runs</source>
        <translation>發票清單 %1 大於 %2 MiB；請分成多次執行</translation>
    </message>
    <message>
        <source>ADO-style connection string, e.g.
&quot;Provider=SQLite;Data Source=sales.sqlite&quot;</source>
        <translation>ADO 格式的連線字串，例如
&quot;Provider=SQLite;Data Source=sales.sqlite&quot;</translation>
    </message>
    <message>
        <source>the connection string is the first line of FILE
(- reads it from standard input)</source>
        <translation>連線字串為 FILE 的第一行
（- 表示從標準輸入讀取）</translation>
    </message>
    <message>
        <source>the invoice number; renders without windows; given
several times, prints them all in one run</source>
        <translation>發票號碼；不開視窗直接產生；指定多次時，
在一次執行中全部列印</translation>
    </message>
    <message>
        <source>the invoice numbers, one a line (- reads them from
standard input; blank lines and # lines are skipped)</source>
        <translation>發票號碼，每行一個（- 表示從標準輸入讀取；
略過空白行及以 # 開頭的行）</translation>
    </message>
    <message>
        <source>the total amount in words (at most 200 bytes)</source>
        <translation>總金額的大寫（最多 200 位元組）</translation>
    </message>
    <message>
        <source>... made from the total: NINE HUNDRED FORTY NINE AND
CENTS THIRTY TWO ONLY</source>
        <translation>……由總金額產生：NINE HUNDRED FORTY NINE AND
CENTS THIRTY TWO ONLY</translation>
    </message>
    <message>
        <source>... made in Chinese: 美金玖佰肆拾玖元參角貳分整
(auto and auto-zh in small letters only: --words AUTO
prints the word AUTO)</source>
        <translation>……以中文產生：美金玖佰肆拾玖元參角貳分整
（auto 與 auto-zh 僅限小寫：--words AUTO
會印出 AUTO 這個字）</translation>
    </message>
    <message>
        <source>a picture of the shipping marks (.bmp .ico .wmf .emf)</source>
        <translation>嘜頭圖片（.bmp .ico .wmf .emf）</translation>
    </message>
    <message>
        <source>write the invoices to FILE as one PDF, each from a new
page; - writes it to standard output (not a terminal).
FILE is replaced only by a complete PDF; a device or
FIFO is written into, a folder is refused</source>
        <translation>將發票寫入 FILE 成為一個 PDF，每張從新的一頁開始；
- 表示寫到標準輸出（不可為終端機）。
只有完整的 PDF 才會取代 FILE；裝置或 FIFO 會直接
寫入，資料夾則拒絕</translation>
    </message>
    <message>
        <source>write each invoice to DIR/invoice-NUMBER.pdf</source>
        <translation>將每張發票寫入 DIR/invoice-NUMBER.pdf</translation>
    </message>
    <message>
        <source>write PDF/A-1b, for the archive</source>
        <translation>寫出 PDF/A-1b，供歸檔保存</translation>
    </message>
    <message>
        <source>send each invoice to the default printer, one job each</source>
        <translation>將每張發票送到預設印表機，每張一個列印工作</translation>
    </message>
    <message>
        <source>... or to the printer NAME</source>
        <translation>……或送到印表機 NAME</translation>
    </message>
    <message>
        <source>print N copies, 1 to 999, collated (default 1)</source>
        <translation>列印 N 份，1 到 999，自動分頁（預設 1 份）</translation>
    </message>
    <message>
        <source>print only pages FROM to TO (or one page: --pages N);
a page the invoice does not have is an error</source>
        <translation>只列印第 FROM 到 TO 頁（或單頁：--pages N）；
發票沒有的頁碼視為錯誤</translation>
    </message>
    <message>
        <source>write or print nothing when the pre-print check finds
something the page loses (exit status 3)</source>
        <translation>列印前檢查發現頁面有遺漏時，不寫出也不列印
（結束狀態 3）</translation>
    </message>
    <message>
        <source>the locale of the report&apos;s numbers and date, e.g.
de_DE or en_US (default: the system&apos;s)</source>
        <translation>報表數字與日期所用的地區設定，例如
de_DE 或 en_US（預設：系統的設定）</translation>
    </message>
    <message>
        <source>tell on standard error which database is used, every
statement with its time, the lines, pages and stage times</source>
        <translation>在標準錯誤輸出使用的資料庫、每個陳述式及其時間、
明細行數、頁數與各階段時間</translation>
    </message>
    <message>
        <source>show this text</source>
        <translation>顯示本說明</translation>
    </message>
    <message>
        <source>show the version</source>
        <translation>顯示版本</translation>
    </message>
    <message>
        <source>Usage: %1 [CONNECTION] [--locale NAME] [--verbose]
       %1 [CONNECTION] INVOICES [--words TEXT] [--marks FILE]
          (--pdf FILE|- [--pdf-a] | --pdf-dir DIR [--pdf-a]
           | --print [--printer NAME] [--copies N] [--pages FROM-TO])
          [--locale NAME] [--strict] [--verbose]
       %1 FILE.ipf [--pdf FILE [--pdf-a]] [--locale NAME] [--verbose]
       %1 --help | --version
CONNECTION: --connection STRING | --connection-file FILE
INVOICES:   --invoice NUMBER (one or more times) | --invoices FILE

Prints a commercial invoice from the sales database.
Without --invoice the main window opens; with a page file saved by the
preview (FILE.ipf), the preview of its pages, or with --pdf their PDF.

</source>
        <translation>用法：%1 [CONNECTION] [--locale NAME] [--verbose]
      %1 [CONNECTION] INVOICES [--words TEXT] [--marks FILE]
         (--pdf FILE|- [--pdf-a] | --pdf-dir DIR [--pdf-a]
          | --print [--printer NAME] [--copies N] [--pages FROM-TO])
         [--locale NAME] [--strict] [--verbose]
      %1 FILE.ipf [--pdf FILE [--pdf-a]] [--locale NAME] [--verbose]
      %1 --help | --version
CONNECTION: --connection STRING | --connection-file FILE
INVOICES:   --invoice NUMBER（一次或多次）| --invoices FILE

從銷售資料庫列印商業發票。
不加 --invoice 時開啟主視窗；指定預覽所儲存的頁面檔（FILE.ipf）時，
開啟其頁面的預覽，若再加 --pdf 則寫出其 PDF。

</translation>
    </message>
    <message>
        <source>
Without a connection option the connection string comes from the environment
variable INVOICE_CONNECTION, then from the key connection in the group
[database] of ~/.config/invoice/invoice.conf, then of
/etc/xdg/invoice/invoice.conf, then the built-in one.

Before writing or printing, the pre-print check tells on standard error, one
warning a line, every text cut by its box, number drawn smaller than its font,
character without a glyph, clipped picture and missing amount in words, and an
amount in words that reads another amount than the total or cannot be read.

Several invoices are one run on one connection: an invoice that fails or has
no lines is told with its number and the others go on; a summary line ends
the run, and standard error shows the progress when it is a terminal.

Exit status: 0 written or printed, 1 error, 2 no data, 3 findings with
--strict, 64 bad arguments. Of several invoices: 1 when any failed, else 3
when --strict stopped any, else 2 when any had no lines.
</source>
        <translation>
未指定連線選項時，連線字串依序取自環境變數 INVOICE_CONNECTION、
~/.config/invoice/invoice.conf 中 [database] 群組的 connection 鍵、
/etc/xdg/invoice/invoice.conf 的同一鍵，最後是內建的連線字串。

寫出或列印之前，列印前檢查會在標準錯誤輸出逐行警告：被欄位框截斷的文字、
以小於其字型大小繪製的數字、沒有字形的字元、被裁切的圖片、缺少的大寫金額，
以及所讀金額與總金額不符或無法解讀的大寫金額。

多張發票在同一連線上一次執行：失敗或沒有明細的發票會連同其號碼告知，
其餘照常進行；執行結束時輸出一行摘要，標準錯誤為終端機時會顯示進度。

結束狀態：0 已寫出或已列印，1 錯誤，2 無資料，3 使用 --strict 時有檢查結果，
64 參數錯誤。多張發票時：任一張失敗為 1，否則 --strict 擋下任一張為 3，
否則任一張沒有明細為 2。
</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>不明的選項 %1</translation>
    </message>
    <message>
        <source>unexpected argument %1</source>
        <translation>多餘的參數 %1</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 不接受值</translation>
    </message>
    <message>
        <source>%1 is given more than once</source>
        <translation>%1 指定了不只一次</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 需要一個值</translation>
    </message>
    <message>
        <source>--locale takes a locale name such as de_DE or en_US, not &quot;%1&quot;</source>
        <translation>--locale 需要 de_DE 或 en_US 之類的地區名稱，而不是 &quot;%1&quot;</translation>
    </message>
    <message>
        <source>a page file (%1) goes only with --pdf FILE, --pdf-a, --locale and --verbose</source>
        <translation>頁面檔（%1）只能與 --pdf FILE、--pdf-a、--locale 及 --verbose 一起使用</translation>
    </message>
    <message>
        <source>the page file&apos;s name is empty</source>
        <translation>頁面檔的名稱是空的</translation>
    </message>
    <message>
        <source>--pdf with a page file needs a file name</source>
        <translation>與頁面檔一起使用的 --pdf 需要檔案名稱</translation>
    </message>
    <message>
        <source>--pdf-a needs --pdf or --pdf-dir</source>
        <translation>--pdf-a 需要 --pdf 或 --pdf-dir</translation>
    </message>
    <message>
        <source>%1 stands alone</source>
        <translation>%1 只能單獨使用</translation>
    </message>
    <message>
        <source>--connection-file needs a file name (- for standard input)</source>
        <translation>--connection-file 需要檔案名稱（- 表示標準輸入）</translation>
    </message>
    <message>
        <source>--words, --marks, --pdf, --pdf-dir, --pdf-a, --print, --printer, --copies, --pages and --strict need --invoice</source>
        <translation>--words、--marks、--pdf、--pdf-dir、--pdf-a、--print、--printer、--copies、--pages 及 --strict 需要 --invoice</translation>
    </message>
    <message>
        <source>--invoice and --invoices cannot be given together</source>
        <translation>--invoice 與 --invoices 不能同時指定</translation>
    </message>
    <message>
        <source>--invoices needs a file name (- for standard input)</source>
        <translation>--invoices 需要檔案名稱（- 表示標準輸入）</translation>
    </message>
    <message>
        <source>--connection-file - and --invoices - cannot both read standard input</source>
        <translation>--connection-file - 與 --invoices - 不能同時讀取標準輸入</translation>
    </message>
    <message>
        <source>--invoice needs exactly one of --pdf FILE, --pdf-dir DIR and --print</source>
        <translation>--invoice 需要 --pdf FILE、--pdf-dir DIR 及 --print 其中恰好一個</translation>
    </message>
    <message>
        <source>--pdf-dir needs a folder name</source>
        <translation>--pdf-dir 需要資料夾名稱</translation>
    </message>
    <message>
        <source>%1 needs --print</source>
        <translation>%1 需要 --print</translation>
    </message>
    <message>
        <source>--copies takes a number of copies from 1 to 999, not &quot;%1&quot;</source>
        <translation>--copies 需要 1 到 999 的份數，而不是 &quot;%1&quot;</translation>
    </message>
    <message>
        <source>--pages takes a page number or a range FROM-TO of page numbers from 1 (e.g. 2-5), not &quot;%1&quot;</source>
        <translation>--pages 需要從 1 起算的頁碼或頁碼範圍 FROM-TO（例如 2-5），而不是 &quot;%1&quot;</translation>
    </message>
    <message>
        <source>--pdf needs a file name</source>
        <translation>--pdf 需要檔案名稱</translation>
    </message>
    <message>
        <source>Not enough memory to finish the command</source>
        <translation>記憶體不足，無法完成此命令</translation>
    </message>
    <message>
        <source>no display to open the preview on (DISPLAY is not set); to write the pages as a PDF use --pdf FILE</source>
        <translation>沒有可開啟預覽的顯示器（未設定 DISPLAY）；要將頁面寫成 PDF，請使用 --pdf FILE</translation>
    </message>
    <message>
        <source>no display to open the main window on (DISPLAY is not set); to print without windows use --invoice NUMBER with --pdf FILE or --print</source>
        <translation>沒有可開啟主視窗的顯示器（未設定 DISPLAY）；要不開視窗列印，請使用 --invoice NUMBER 搭配 --pdf FILE 或 --print</translation>
    </message>
    <message>
        <source>%1: %2
Try &apos;%1 --help&apos; for more information.
</source>
        <translation>%1：%2
請執行「%1 --help」以取得更多資訊。
</translation>
    </message>
    <message>
        <source>cannot open a window: %1</source>
        <translation>無法開啟視窗：%1</translation>
    </message>
    <message>
        <source>Not enough memory to run.</source>
        <translation>記憶體不足，無法執行。</translation>
    </message>
    <message>
        <source>windows and printing</source>
        <translation>視窗與列印</translation>
    </message>
</context>
<context>
    <name>invoice::Configuration</name>
    <message>
        <source>warning: %1 holds a password and other users can read it; make it yours alone with: chmod 600 %1</source>
        <translation>警告：%1 含有密碼，且其他使用者可以讀取；請以 chmod 600 %1 設為只有您能讀取</translation>
    </message>
    <message>
        <source>The connection string on standard input is longer than 64 KiB</source>
        <translation>標準輸入上的連線字串超過 64 KiB</translation>
    </message>
    <message>
        <source>The first line of the connection file %1 is longer than 64 KiB</source>
        <translation>連線檔 %1 的第一行超過 64 KiB</translation>
    </message>
    <message>
        <source>The connection file %1 cannot be used: %2</source>
        <translation>無法使用連線檔 %1：%2</translation>
    </message>
    <message>
        <source>Cannot read the connection file %1: %2</source>
        <translation>無法讀取連線檔 %1：%2</translation>
    </message>
    <message>
        <source>Standard input holds no connection string</source>
        <translation>標準輸入沒有連線字串</translation>
    </message>
    <message>
        <source>The first line of the connection file %1 is empty</source>
        <translation>連線檔 %1 的第一行是空的</translation>
    </message>
    <message>
        <source>warning: the configuration file %1 cannot be read (%2); it is passed over</source>
        <translation>警告：無法讀取設定檔 %1（%2），已略過</translation>
    </message>
    <message>
        <source>The connection string was given with --connection.</source>
        <translation>連線字串由 --connection 指定。</translation>
    </message>
    <message>
        <source>The connection string was read from standard input (--connection-file -).</source>
        <translation>連線字串讀自標準輸入（--connection-file -）。</translation>
    </message>
    <message>
        <source>The connection string was read from the file %1 (--connection-file).</source>
        <translation>連線字串讀自檔案 %1（--connection-file）。</translation>
    </message>
    <message>
        <source>The connection string was taken from the environment variable INVOICE_CONNECTION.</source>
        <translation>連線字串取自環境變數 INVOICE_CONNECTION。</translation>
    </message>
    <message>
        <source>The connection string was read from the configuration file %1.</source>
        <translation>連線字串讀自設定檔 %1。</translation>
    </message>
    <message>
        <source>No connection string is set, so the built-in one was used (the data source qd).</source>
        <translation>未設定連線字串，因此使用了內建的連線字串（資料來源 qd）。</translation>
    </message>
    <message>
        <source>Set the connection string with --connection STRING, in the environment variable INVOICE_CONNECTION, or as connection= in the group [database] of %1.</source>
        <translation>請以 --connection STRING、環境變數 INVOICE_CONNECTION，或 %1 中 [database] 群組的 connection= 設定連線字串</translation>
    </message>
    <message>
        <source> or </source>
        <translation> 或 </translation>
    </message>
    <message>
        <source>To try the demo database: --connection &quot;Provider=SQLite;Data Source=%1&quot;</source>
        <translation>試用示範資料庫：--connection &quot;Provider=SQLite;Data Source=%1&quot;</translation>
    </message>
    <message>
        <source>warning: locale=%1 in %2 is no locale name such as de_DE or en_US; the system&apos;s locale is used</source>
        <translation>警告：%2 中的 locale=%1 不是 de_DE 或 en_US 之類的地區名稱；改用系統的地區設定</translation>
    </message>
    <message>
        <source>warning: statement_timeout=%1 in %2 is no number of seconds from 0 to 86400; the limit stays %3 s</source>
        <translation>警告：%2 中的 statement_timeout=%1 不是 0 到 86400 的秒數；時限維持 %3 秒</translation>
    </message>
</context>
<context>
    <name>invoice::Consolidation</name>
    <message>
        <source>The amount of %1 at %2 is too large to be worked out</source>
        <translation>數量 %1、單價 %2 的金額太大，無法計算</translation>
    </message>
    <message>
        <source>The total amount of the invoice is too large to be worked out</source>
        <translation>發票的總金額太大，無法計算</translation>
    </message>
</context>
<context>
    <name>invoice::Database</name>
    <message>
        <source>The database driver %1 is not installed (Debian package %2)</source>
        <translation>未安裝資料庫驅動程式 %1（Debian 套件 %2）</translation>
    </message>
    <message>
        <source>The database rejected the statement</source>
        <translation>資料庫拒絕了此陳述式</translation>
    </message>
    <message>
        <source>Invalid port &quot;%1&quot; in the Data Source</source>
        <translation>Data Source 中的連接埠 &quot;%1&quot; 無效</translation>
    </message>
    <message>
        <source>A query came after the end of the snapshot</source>
        <translation>查詢在快照結束之後才送出</translation>
    </message>
    <message>
        <source>The statement sent ahead was not the one run next</source>
        <translation>預先送出的陳述式不是接著執行的那一個</translation>
    </message>
    <message>
        <source>The database connection is not open</source>
        <translation>資料庫連線尚未開啟</translation>
    </message>
    <message>
        <source>The database file %1 changed while it was read</source>
        <translation>資料庫檔案 %1 在讀取期間被變更</translation>
    </message>
    <message>
        <source>The Data Source %1 is %2, not a database file</source>
        <translation>Data Source %1 是%2，不是資料庫檔案</translation>
    </message>
    <message>
        <source>The connection string names no Data Source (the SQLite database file)</source>
        <translation>連線字串沒有指定 Data Source（SQLite 資料庫檔案）</translation>
    </message>
    <message>
        <source>The connection to the database could not be opened</source>
        <translation>無法開啟資料庫連線</translation>
    </message>
    <message>
        <source>The database did not answer within %1 s</source>
        <translation>資料庫未在 %1 秒內回應</translation>
    </message>
    <message>
        <source>Invalid connection string: item %1 is not of the form Key=Value</source>
        <translation>連線字串無效：項目 %1 不是 Key=Value 的形式</translation>
    </message>
    <message>
        <source>Invalid connection string: item %1 has no key</source>
        <translation>連線字串無效：項目 %1 沒有鍵</translation>
    </message>
    <message>
        <source>Invalid connection string: the value of item %1 has no closing quote</source>
        <translation>連線字串無效：項目 %1 的值缺少結尾引號</translation>
    </message>
    <message>
        <source>Invalid connection string: unexpected text after the quoted value of item %1</source>
        <translation>連線字串無效：項目 %1 加引號的值之後有多餘的文字</translation>
    </message>
    <message>
        <source>The invoice number holds %1, which cannot be sent to the database</source>
        <translation>發票號碼含有 %1，無法送到資料庫</translation>
    </message>
    <message>
        <source>The look-ups sent ahead did not match the database&apos;s answers</source>
        <translation>預先送出的查詢與資料庫的回答不符</translation>
    </message>
    <message>
        <source>%1: The statement holds %2 and was not sent to the database</source>
        <translation>%1: 陳述式含有 %2，因此沒有送到資料庫</translation>
    </message>
    <message>
        <source>%1: Cannot modify the calculated field &apos;%2&apos; outside the calculated-fields handler</source>
        <translation>%1: 不能在計算欄位處理程序之外修改計算欄位 &apos;%2&apos;</translation>
    </message>
    <message>
        <source>No statement was sent ahead</source>
        <translation>沒有預先送出的查詢</translation>
    </message>
    <message>
        <source>The invoice could not be read in %1 attempts: %2</source>
        <translation>嘗試 %1 次仍無法讀取發票：%2</translation>
    </message>
</context>
<context>
    <name>invoice::FileDialogs</name>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 已經存在。
要取代它嗎？</translation>
    </message>
</context>
<context>
    <name>invoice::Files</name>
    <message>
        <source>Cannot write file %1. %2</source>
        <translation>無法寫入檔案 %1。%2</translation>
    </message>
    <message>
        <source>Cannot create file %1. %2</source>
        <translation>無法建立檔案 %1。%2</translation>
    </message>
    <message>
        <source>It is the database the invoices are read from, or a file of it</source>
        <translation>它是發票資料所讀取的資料庫或其檔案之一</translation>
    </message>
    <message>
        <source>a folder</source>
        <translation>資料夾</translation>
    </message>
    <message>
        <source>a symbolic link</source>
        <translation>符號連結</translation>
    </message>
    <message>
        <source>a FIFO</source>
        <translation>FIFO</translation>
    </message>
    <message>
        <source>a character device</source>
        <translation>字元裝置</translation>
    </message>
    <message>
        <source>a block device</source>
        <translation>區塊裝置</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>socket</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>非一般檔案</translation>
    </message>
    <message>
        <source>Only %1 of %2 bytes were written</source>
        <translation>%2 位元組中只寫入了 %1 位元組</translation>
    </message>
    <message>
        <source>It is %1; only a regular file there is replaced</source>
        <translation>它是%1；只會取代該處的一般檔案</translation>
    </message>
    <message>
        <source>It is a folder</source>
        <translation>它是資料夾</translation>
    </message>
    <message>
        <source>It is a block device, not a file</source>
        <translation>它是區塊裝置，不是檔案</translation>
    </message>
    <message>
        <source>It is a socket, not a file</source>
        <translation>它是 socket，不是檔案</translation>
    </message>
    <message>
        <source>Cannot write to standard output. %1</source>
        <translation>無法寫到標準輸出。%1</translation>
    </message>
    <message>
        <source>no such file</source>
        <translation>沒有這個檔案</translation>
    </message>
    <message>
        <source>a part of its path is not a folder</source>
        <translation>路徑中有一部分不是資料夾</translation>
    </message>
    <message>
        <source>too many levels of links</source>
        <translation>連結層數太多</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>權限不足</translation>
    </message>
    <message>
        <source>the name is too long</source>
        <translation>名稱太長</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>它是資料夾</translation>
    </message>
    <message>
        <source>it is %1, not a file</source>
        <translation>它是%1，不是檔案</translation>
    </message>
</context>
<context>
    <name>invoice::Findings</name>
    <message>
        <source>%1 of %2 characters does not fit</source>
        <translation>%2 個字元中有 %1 個放不下</translation>
    </message>
    <message>
        <source>%1 of %2 characters do not fit</source>
        <translation>%2 個字元中有 %1 個放不下</translation>
    </message>
    <message>
        <source>%1 line of %2</source>
        <translation>%2 行中的 %1 行</translation>
    </message>
    <message>
        <source>%1 lines of %2</source>
        <translation>%2 行中的 %1 行</translation>
    </message>
    <message>
        <source>%1 character</source>
        <translation>%1 個字元</translation>
    </message>
    <message>
        <source>%1 characters</source>
        <translation>%1 個字元</translation>
    </message>
    <message>
        <source> and </source>
        <translation>及</translation>
    </message>
    <message>
        <source> does not fit</source>
        <translation>放不下</translation>
    </message>
    <message>
        <source> do not fit</source>
        <translation>放不下</translation>
    </message>
    <message>
        <source>%1 printed at %2 instead of %3</source>
        <translation>%1 以 %2 而非 %3 印出</translation>
    </message>
    <message>
        <source>, the smallest size, reaching %1 mm past its box</source>
        <translation>（已是最小字級），仍超出欄位框 %1 mm</translation>
    </message>
    <message>
        <source>no glyph for %1 (%2) in %3</source>
        <translation>%3 中沒有 %1（%2）的字形</translation>
    </message>
    <message>
        <source>no glyphs for %1 (%2) in %3</source>
        <translation>%3 中沒有 %1（%2）的字形</translation>
    </message>
    <message>
        <source>the picture of %1 × %2 pixels is clipped to its box of %3 × %4</source>
        <translation>%1 × %2 像素的圖片被裁切為 %3 × %4 的框</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>缺少</translation>
    </message>
    <message>
        <source>%1 reads %2, the total is %3</source>
        <translation>%1 讀作 %2，總金額為 %3</translation>
    </message>
    <message>
        <source>%1 not checked: %2</source>
        <translation>%1 未檢查：%2</translation>
    </message>
    <message>
        <source>%1 of %2 characters cut; the invoice keeps %3 bytes</source>
        <translation>%2 個字元中有 %1 個被截掉；發票保留 %3 位元組</translation>
    </message>
    <message>
        <source>quantity %1 prints as %2; its amount uses %1</source>
        <translation>數量 %1 印成 %2；其金額以 %1 計算</translation>
    </message>
    <message>
        <source>pages %1-%2</source>
        <translation>第 %1-%2 頁</translation>
    </message>
    <message>
        <source>page %1</source>
        <translation>第 %1 頁</translation>
    </message>
    <message>
        <source>, invoice line %1</source>
        <translation>，發票第 %1 行</translation>
    </message>
</context>
<context>
    <name>invoice::Form1</name>
    <message>
        <source>Not enough memory to print the invoice</source>
        <translation>記憶體不足，無法列印發票</translation>
    </message>
    <message>
        <source>Not enough memory to load the picture %1</source>
        <translation>記憶體不足，無法載入圖片 %1</translation>
    </message>
</context>
<context>
    <name>invoice::Headless</name>
    <message>
        <source>No printer is installed</source>
        <translation>未安裝任何印表機</translation>
    </message>
    <message>
        <source>There is no printer named &quot;%1&quot;</source>
        <translation>沒有名為 &quot;%1&quot; 的印表機</translation>
    </message>
    <message>
        <source>No default printer is set</source>
        <translation>未設定預設印表機</translation>
    </message>
    <message>
        <source>The printer %1 cannot be used</source>
        <translation>無法使用印表機 %1</translation>
    </message>
    <message>
        <source>The invoice has %1 %2; --pages %3 asks for page %4</source>
        <translation>發票共 %1 %2；--pages %3 要求第 %4 頁</translation>
    </message>
    <message>
        <source>page</source>
        <translation>頁</translation>
    </message>
    <message>
        <source>pages</source>
        <translation>頁</translation>
    </message>
    <message>
        <source>%1: warning: %2</source>
        <translation>%1：警告：%2</translation>
    </message>
    <message>
        <source>invoice %1 of %2: %3, %4 elapsed</source>
        <translation>第 %1 張發票，共 %2 張：%3，已用 %4</translation>
    </message>
    <message>
        <source>, %1 left</source>
        <translation>，尚需 %1</translation>
    </message>
    <message>
        <source>error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>1 thing the page loses</source>
        <translation>頁面有 1 處遺漏</translation>
    </message>
    <message>
        <source>%1 things the pages lose</source>
        <translation>頁面有 %1 處遺漏</translation>
    </message>
    <message>
        <source>%1: nothing printed: the pre-print check found %2 (--strict)</source>
        <translation>%1：未列印：列印前檢查發現%2（--strict）</translation>
    </message>
    <message>
        <source>%1: nothing written: the pre-print check found %2 (--strict)</source>
        <translation>%1：未寫出：列印前檢查發現%2（--strict）</translation>
    </message>
    <message>
        <source>%1: listed more than once; taken once</source>
        <translation>%1：列出不只一次；只處理一次</translation>
    </message>
    <message>
        <source>Not enough memory to make the invoice</source>
        <translation>記憶體不足，無法產生發票</translation>
    </message>
    <message>
        <source>%1 invoices: %2 printed, %3 without lines, %4 failed</source>
        <translation>%1 張發票：%2 張已列印，%3 張沒有明細，%4 張失敗</translation>
    </message>
    <message>
        <source>%1 invoices: %2 written, %3 without lines, %4 failed</source>
        <translation>%1 張發票：%2 張已寫出，%3 張沒有明細，%4 張失敗</translation>
    </message>
    <message>
        <source> (%1 by --strict)</source>
        <translation>（其中 %1 張由 --strict 擋下）</translation>
    </message>
    <message>
        <source>, in %1 s</source>
        <translation>，費時 %1 秒</translation>
    </message>
    <message>
        <source>Not enough memory to load the picture %1</source>
        <translation>記憶體不足，無法載入圖片 %1</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 不是資料夾</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>資料夾 %1 不存在</translation>
    </message>
    <message>
        <source>The invoice number is %1 characters long, too long to be part of a file name (at most %2)</source>
        <translation>發票號碼長 %1 個字元，太長而無法作為檔案名稱的一部分（最多 %2 個）</translation>
    </message>
    <message>
        <source>The invoice number %1 cannot be part of a file name (letters, digits and . _ + - only)</source>
        <translation>發票號碼 %1 不能作為檔案名稱的一部分（只能有字母、數字及 . _ + -）</translation>
    </message>
    <message>
        <source>The amount in words is %1 bytes long; at most %2 are allowed (a Chinese character counts two).</source>
        <translation>大寫金額長 %1 位元組；最多只允許 %2 位元組（一個中文字算兩個位元組）。</translation>
    </message>
    <message>
        <source>standard output is a terminal: nothing written. Send the PDF through a pipe or into a file (--pdf - &gt; FILE), or name the file with --pdf FILE</source>
        <translation>標準輸出是終端機：未寫出任何內容。請將 PDF 經由管線送出或導向檔案（--pdf - &gt; FILE），或以 --pdf FILE 指定檔案</translation>
    </message>
    <message>
        <source>This program cannot print</source>
        <translation>本程式無法列印</translation>
    </message>
</context>
<context>
    <name>invoice::Messages</name>
    <message>
        <source>[%1 characters left out]</source>
        <translation>[省略 %1 個字元]</translation>
    </message>
</context>
<context>
    <name>invoice::Modules</name>
    <message>
        <source>The module %1 for %2 cannot be loaded: %3</source>
        <translation>無法載入%2所用的模組 %1：%3</translation>
    </message>
    <message>
        <source>The module %1 for %2 is not installed: it is in none of %3</source>
        <translation>%2所用的模組 %1 未安裝：%3 之中都沒有它</translation>
    </message>
</context>
<context>
    <name>invoice::NoticeBar</name>
    <message>
        <source>Pre-print check</source>
        <translation>列印前檢查</translation>
    </message>
    <message>
        <source>What the pages lose</source>
        <translation>頁面的遺漏</translation>
    </message>
    <message>
        <source>Click a line to see it on its page</source>
        <translation>按一下某一行即可在其頁面上查看</translation>
    </message>
    <message>
        <source>Use: </source>
        <translation>使用：</translation>
    </message>
    <message>
        <source>Print &quot;%1&quot; as the amount in words of this preview</source>
        <translation>以「%1」作為此預覽的大寫金額列印</translation>
    </message>
    <message>
        <source>The pre-print check found something the page loses:</source>
        <translation>列印前檢查發現頁面有遺漏：</translation>
    </message>
    <message>
        <source>The pre-print check found %1 things the pages lose:</source>
        <translation>列印前檢查發現頁面有 %1 處遺漏：</translation>
    </message>
</context>
<context>
    <name>invoice::PageFile</name>
    <message>
        <source>The picture in the page file %1 is damaged</source>
        <translation>頁面檔 %1 中的圖片已損壞</translation>
    </message>
    <message>
        <source>The page file %1 is damaged</source>
        <translation>頁面檔 %1 已損壞</translation>
    </message>
    <message>
        <source>%1 is not a page file of the print preview</source>
        <translation>%1 不是預覽列印的頁面檔</translation>
    </message>
    <message>
        <source>The page file %1 has format version %2; this program reads versions %3 to %4 only</source>
        <translation>頁面檔 %1 的格式版本為 %2；本程式只能讀取版本 %3 到 %4</translation>
    </message>
    <message>
        <source>Cannot write file %1. The pages could not be stored</source>
        <translation>無法寫入檔案 %1。無法儲存頁面</translation>
    </message>
    <message>
        <source>Cannot open file %1. %2</source>
        <translation>無法開啟檔案 %1。%2</translation>
    </message>
</context>
<context>
    <name>invoice::PageView</name>
    <message>
        <source>Not enough memory to lay out page %1 of the preview</source>
        <translation>記憶體不足，無法排版預覽的第 %1 頁</translation>
    </message>
</context>
<context>
    <name>invoice::Picture</name>
    <message>
        <source>Metafile is too complex to draw</source>
        <translation>中繼檔太複雜，無法繪製</translation>
    </message>
    <message>
        <source>it is %1, not a file</source>
        <translation>它是%1，不是檔案</translation>
    </message>
    <message>
        <source>The picture file %1 is too large: %2 MiB, at most %3 MiB</source>
        <translation>圖片檔 %1 太大：%2 MiB，最多 %3 MiB</translation>
    </message>
    <message>
        <source>The picture (%1 × %2 pixels) cannot be saved</source>
        <translation>無法儲存此圖片（%1 × %2 像素）</translation>
    </message>
    <message>
        <source>The picture in the file is damaged</source>
        <translation>檔案中的圖片已損壞</translation>
    </message>
</context>
<context>
    <name>invoice::PreviewWindow</name>
    <message>
        <source>Preview</source>
        <translation>預覽</translation>
    </message>
    <message>
        <source>Thumbnails</source>
        <translation>縮圖</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>尋找</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Fit Page</source>
        <translation>整頁</translation>
    </message>
    <message>
        <source>Fit Width</source>
        <translation>符合寬度</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>縮小</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>縮放</translation>
    </message>
    <message>
        <source>Zoom: type a percentage and Enter</source>
        <translation>縮放：輸入百分比後按 Enter</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>First Page</source>
        <translation>第一頁</translation>
    </message>
    <message>
        <source>Previous Page</source>
        <translation>上一頁</translation>
    </message>
    <message>
        <source>Page number</source>
        <translation>頁碼</translation>
    </message>
    <message>
        <source>Page: type a number and Enter</source>
        <translation>頁碼：輸入數字後按 Enter</translation>
    </message>
    <message>
        <source>Next Page</source>
        <translation>下一頁</translation>
    </message>
    <message>
        <source>Last Page</source>
        <translation>最後一頁</translation>
    </message>
    <message>
        <source>Find in the pages</source>
        <translation>在頁面中尋找</translation>
    </message>
    <message>
        <source>Previous Match (Shift+F3)</source>
        <translation>上一個符合項目（Shift+F3）</translation>
    </message>
    <message>
        <source>Next Match (F3)</source>
        <translation>下一個符合項目（F3）</translation>
    </message>
    <message>
        <source>Close the Search Bar</source>
        <translation>關閉搜尋列</translation>
    </message>
    <message>
        <source>Search wrapped</source>
        <translation>已從頭繼續搜尋</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>找不到</translation>
    </message>
    <message>
        <source>Not found yet</source>
        <translation>尚未找到</translation>
    </message>
    <message>
        <source>Match %1 of %2 (page %3)</source>
        <translation>第 %1 個符合項目，共 %2 個（第 %3 頁）</translation>
    </message>
    <message>
        <source>%1 matches</source>
        <translation>%1 個符合項目</translation>
    </message>
    <message>
        <source>Printer Setup…</source>
        <translation>印表機設定…</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>列印</translation>
    </message>
    <message>
        <source>Print (%1): %2</source>
        <translation>列印（%1）：%2</translation>
    </message>
    <message>
        <source>Invoice page files (*.ipf)</source>
        <translation>發票頁面檔 (*.ipf)</translation>
    </message>
    <message>
        <source>Save Pages…</source>
        <translation>儲存頁面…</translation>
    </message>
    <message>
        <source>Save Pages</source>
        <translation>儲存頁面</translation>
    </message>
    <message>
        <source>Load Pages…</source>
        <translation>載入頁面…</translation>
    </message>
    <message>
        <source>Load Pages</source>
        <translation>載入頁面</translation>
    </message>
    <message>
        <source>Export PDF…</source>
        <translation>匯出 PDF…</translation>
    </message>
    <message>
        <source>Export to PDF</source>
        <translation>匯出為 PDF</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation>PDF 檔案 (*.pdf)</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>第 %1 頁，共 %2 頁</translation>
    </message>
    <message>
        <source>Generating page 1 …</source>
        <translation>正在產生第 1 頁…</translation>
    </message>
    <message>
        <source>Page %1 of %2, generating %3 …</source>
        <translation>第 %1 頁，共 %2 頁，正在產生第 %3 頁…</translation>
    </message>
    <message>
        <source>of %1</source>
        <translation>/ %1</translation>
    </message>
    <message>
        <source>No printer is installed. Install a printer to print the invoice, or export it to PDF</source>
        <translation>未安裝任何印表機。請安裝印表機以列印發票，或將發票匯出為 PDF</translation>
    </message>
</context>
<context>
    <name>invoice::PrintJob</name>
    <message>
        <source>The printer is busy with another print; try again when it has finished</source>
        <translation>印表機正在處理另一個列印；請在完成後再試一次</translation>
    </message>
    <message>
        <source>The invoice has %1 pages; the page range of the printer holds none of them</source>
        <translation>發票共 %1 頁；印表機的頁碼範圍不包含其中任何一頁</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>列印</translation>
    </message>
    <message>
        <source>Printing page 1 of %1…</source>
        <translation>正在列印第 1 頁，共 %1 頁…</translation>
    </message>
    <message>
        <source>The printer %1 did not take the print. %2</source>
        <translation>印表機 %1 未接受此列印。%2</translation>
    </message>
    <message>
        <source>No printer is chosen</source>
        <translation>未選擇印表機</translation>
    </message>
    <message>
        <source>The print file could not be made. %1</source>
        <translation>無法產生列印檔。%1</translation>
    </message>
    <message>
        <source>Cannot create file %1. %2</source>
        <translation>無法建立檔案 %1。%2</translation>
    </message>
    <message>
        <source>The print cannot be made on %1 paper</source>
        <translation>無法在 %1 紙張上列印</translation>
    </message>
    <message>
        <source>The print file could not be made</source>
        <translation>無法產生列印檔</translation>
    </message>
    <message>
        <source>A new page could not be started on the printer</source>
        <translation>無法在印表機上開始新的一頁</translation>
    </message>
    <message>
        <source>The printer could not complete the print</source>
        <translation>印表機無法完成列印</translation>
    </message>
    <message>
        <source>Cannot write file %1. %2</source>
        <translation>無法寫入檔案 %1。%2</translation>
    </message>
    <message>
        <source>The print file could not be written. %1</source>
        <translation>無法寫入列印檔。%1</translation>
    </message>
    <message>
        <source>1 copy</source>
        <translation>1 份</translation>
    </message>
    <message>
        <source>%1 copies</source>
        <translation>%1 份</translation>
    </message>
    <message>
        <source>all pages</source>
        <translation>全部頁面</translation>
    </message>
    <message>
        <source>all pages (the page range %1 is not in this invoice)</source>
        <translation>全部頁面（此發票沒有頁碼範圍 %1）</translation>
    </message>
    <message>
        <source>pages %1</source>
        <translation>第 %1 頁</translation>
    </message>
    <message>
        <source>page %1</source>
        <translation>第 %1 頁</translation>
    </message>
    <message>
        <source>the page shown</source>
        <translation>目前顯示的頁面</translation>
    </message>
    <message>
        <source>to the file %1</source>
        <translation>輸出至檔案 %1</translation>
    </message>
    <message>
        <source>with no printer chosen</source>
        <translation>未選擇印表機</translation>
    </message>
    <message>
        <source>on %1</source>
        <translation>印表機 %1</translation>
    </message>
    <message>
        <source>%1 of %2 %3</source>
        <translation>%2，%1，%3</translation>
    </message>
    <message>
        <source>1 page</source>
        <translation>1 頁</translation>
    </message>
    <message>
        <source>%1 pages</source>
        <translation>%1 頁</translation>
    </message>
    <message>
        <source>Written to %1: %2 of %3</source>
        <translation>已寫入 %1：%3，%2</translation>
    </message>
    <message>
        <source>Sent to %1: %2 of %3</source>
        <translation>已送至 %1：%3，%2</translation>
    </message>
    <message>
        <source>The printer %1 has no Letter paper: the invoice prints whole on %2, at %3 %</source>
        <translation>印表機 %1 沒有 Letter 紙張：發票將以 %3 % 完整印在 %2 上</translation>
    </message>
    <message>
        <source>The page range %1 is not in this invoice of %2 %3; all pages are printed</source>
        <translation>此發票共 %2 %3，沒有頁碼範圍 %1；將列印全部頁面</translation>
    </message>
    <message>
        <source>page</source>
        <translation>頁</translation>
    </message>
    <message>
        <source>pages</source>
        <translation>頁</translation>
    </message>
    <message>
        <source>Printer Setup</source>
        <translation>印表機設定</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>The invoice is a portrait form: it prints portrait</source>
        <translation>發票是直式表單：一律直向列印</translation>
    </message>
    <message>
        <source>Sending the print to the printer…</source>
        <translation>正在將列印送至印表機…</translation>
    </message>
    <message>
        <source>Printing page %1 of %2…</source>
        <translation>正在列印第 %1 頁，共 %2 頁…</translation>
    </message>
    <message>
        <source>The printer %1 cannot be used</source>
        <translation>無法使用印表機 %1</translation>
    </message>
    <message>
        <source>printing through CUPS</source>
        <translation>透過 CUPS 列印</translation>
    </message>
</context>
<context>
    <name>invoice::Report</name>
    <message>
        <source>the total cannot be worked out to the cent</source>
        <translation>總金額無法精確計算到分</translation>
    </message>
    <message>
        <source>A new page could not be started on the output device</source>
        <translation>無法在輸出裝置上開始新的一頁</translation>
    </message>
    <message>
        <source>The output device could not be opened for drawing</source>
        <translation>無法開啟輸出裝置進行繪製</translation>
    </message>
    <message>
        <source>The output could not be completed</source>
        <translation>無法完成輸出</translation>
    </message>
    <message>
        <source>The PDF could not be completed</source>
        <translation>無法完成 PDF</translation>
    </message>
    <message>
        <source>The PDF writer refuses the invoice&apos;s page</source>
        <translation>PDF 寫入器拒絕發票的頁面</translation>
    </message>
    <message>
        <source>Cannot write file %1. %2</source>
        <translation>無法寫入檔案 %1。%2</translation>
    </message>
    <message>
        <source>The PDF writer&apos;s output has an unexpected form (%1)</source>
        <translation>PDF 寫入器的輸出格式不如預期（%1）</translation>
    </message>
    <message>
        <source>The PDF&apos;s fonts could not be made</source>
        <translation>無法製作 PDF 的字型</translation>
    </message>
    <message>
        <source>The marks picture of an invoice after the first cannot be drawn in a PDF whose first invoice has none</source>
        <translation>第一張發票沒有嘜頭圖片的 PDF 中，無法繪製之後發票的嘜頭圖片</translation>
    </message>
</context>
<context>
    <name>invoice::ReportElements</name>
    <message>
        <source>rule</source>
        <translation>線條</translation>
    </message>
    <message>
        <source>company name</source>
        <translation>公司名稱</translation>
    </message>
    <message>
        <source>company address</source>
        <translation>公司地址</translation>
    </message>
    <message>
        <source>&quot;Consignee&quot; caption</source>
        <translation>「Consignee」標籤</translation>
    </message>
    <message>
        <source>&quot;Shipped by&quot; caption</source>
        <translation>「Shipped by」標籤</translation>
    </message>
    <message>
        <source>carrier</source>
        <translation>運送工具</translation>
    </message>
    <message>
        <source>&quot;Shipped from&quot; caption</source>
        <translation>「Shipped from」標籤</translation>
    </message>
    <message>
        <source>&quot;Final Destination&quot; caption</source>
        <translation>「Final Destination」標籤</translation>
    </message>
    <message>
        <source>&quot;Mark &amp; Nos&quot; heading</source>
        <translation>「Mark &amp; Nos」欄標題</translation>
    </message>
    <message>
        <source>&quot;Description of goods&quot; heading</source>
        <translation>「Description of goods」欄標題</translation>
    </message>
    <message>
        <source>&quot;Quantity&quot; heading</source>
        <translation>「Quantity」欄標題</translation>
    </message>
    <message>
        <source>title</source>
        <translation>標題</translation>
    </message>
    <message>
        <source>invoice number</source>
        <translation>發票號碼</translation>
    </message>
    <message>
        <source>port of loading</source>
        <translation>裝貨港</translation>
    </message>
    <message>
        <source>&quot;Invoice No&quot; caption</source>
        <translation>「Invoice No」標籤</translation>
    </message>
    <message>
        <source>&quot;Date&quot; caption</source>
        <translation>「Date」標籤</translation>
    </message>
    <message>
        <source>date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>&quot;Unit Price&quot; heading</source>
        <translation>「Unit Price」欄標題</translation>
    </message>
    <message>
        <source>&quot;Amount&quot; heading</source>
        <translation>「Amount」欄標題</translation>
    </message>
    <message>
        <source>&quot;Remark&quot; heading</source>
        <translation>「Remark」欄標題</translation>
    </message>
    <message>
        <source>goods</source>
        <translation>貨品</translation>
    </message>
    <message>
        <source>&quot;P.O.No. P / N&quot; heading</source>
        <translation>「P.O.No. P / N」欄標題</translation>
    </message>
    <message>
        <source>marks picture</source>
        <translation>嘜頭圖片</translation>
    </message>
    <message>
        <source>&quot;PCS&quot; heading</source>
        <translation>「PCS」欄標題</translation>
    </message>
    <message>
        <source>&quot;Buyer&quot; caption</source>
        <translation>「Buyer」標籤</translation>
    </message>
    <message>
        <source>buyer address line 1</source>
        <translation>買方地址第 1 行</translation>
    </message>
    <message>
        <source>buyer address line 2</source>
        <translation>買方地址第 2 行</translation>
    </message>
    <message>
        <source>buyer address line 3</source>
        <translation>買方地址第 3 行</translation>
    </message>
    <message>
        <source>consignee address line 1</source>
        <translation>收貨人地址第 1 行</translation>
    </message>
    <message>
        <source>consignee address line 2</source>
        <translation>收貨人地址第 2 行</translation>
    </message>
    <message>
        <source>consignee address line 3</source>
        <translation>收貨人地址第 3 行</translation>
    </message>
    <message>
        <source>P.O. number</source>
        <translation>訂單號碼</translation>
    </message>
    <message>
        <source>part number</source>
        <translation>料號</translation>
    </message>
    <message>
        <source>quantity</source>
        <translation>數量</translation>
    </message>
    <message>
        <source>price</source>
        <translation>單價</translation>
    </message>
    <message>
        <source>amount</source>
        <translation>金額</translation>
    </message>
    <message>
        <source>total quantity</source>
        <translation>總數量</translation>
    </message>
    <message>
        <source>total amount</source>
        <translation>總金額</translation>
    </message>
    <message>
        <source>signature company name</source>
        <translation>簽名欄公司名稱</translation>
    </message>
    <message>
        <source>&quot;SAY TOTAL USD DOLLARS&quot; caption</source>
        <translation>「SAY TOTAL USD DOLLARS」標籤</translation>
    </message>
    <message>
        <source>amount in words</source>
        <translation>大寫金額</translation>
    </message>
    <message>
        <source>remark</source>
        <translation>備註</translation>
    </message>
</context>
<context>
    <name>invoice::Thumbnails</name>
    <message>
        <source>Page %1</source>
        <translation>第 %1 頁</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>頁面</translation>
    </message>
</context>
</TS>
