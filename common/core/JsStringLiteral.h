#pragma once

#include <QString>

// The text as the inside of a quoted JavaScript string, safe in single or double quotes and inside a
// <script> element: quotes, backslashes, line breaks (also U+2028/U+2029), control characters, '<' and lone
// surrogate halves are escaped, so the script's string holds exactly the text. Both programs put outside text
// into page scripts through this.
QString jsStringLiteral(const QString& text);
