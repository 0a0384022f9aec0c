#pragma once

#include <QString>
#include <QStringList>

// Where the links an unpack left really lead, as the kernel resolves them, apart from the unpacker's own
// judgement of them.
namespace LinkCheck {
// Every link below root (walked by raw names; a folder the walk cannot open is opened up for it first) whose
// landing is not strictly inside root: realpath of the link or, for one that dangles, where a file created
// through it would land. Each as "<path below root> -> <landing>", names in their readable form (UTF-8, else
// GBK).
QStringList leadingOut(const QString& root);
// The path part of an entry of leadingOut.
QString linkOf(const QString& entry);
} // namespace LinkCheck
