#pragma once

#include <QString>
#include <QStringView>

namespace invoice {

// The free face installed with the program that stands in for a Windows face name, or an empty
// string for a name it does not know. Names are matched without case, as Windows matches face
// names. The one table of the program: the report's faces, the main window's and a marks
// metafile's all go through it.
//   AR PL UMing TW    細明體, 新細明體, MingLiU, PMingLiU
//   AR PL UKai TW     標楷體, DFKai-SB, KaiU
//   AR PL UMing CN    宋体, 新宋体, SimSun, NSimSun
//   Liberation Sans   Arial, Helvetica, MS Sans Serif, Microsoft Sans Serif, Tahoma, Verdana,
//                     Segoe UI
//   Liberation Serif  Times New Roman, Times, MS Serif, Georgia, Symbol (its text drawn as the
//                     Unicode characters it shows)
//   Liberation Mono   Courier New, Courier, Consolas, Lucida Console
QString freeFace(QStringView windowsFace);

// The face to draw a face name with: its free face, or the name itself when it has none.
QString substituteFace(const QString& face);

}  // namespace invoice
