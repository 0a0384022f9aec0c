#pragma once

#include <QString>
#include <QTemporaryDir>

// Helpers every test executable may use.
namespace TestSupport
{
// Folder of the built programs and libraries (build/bin).
QString binDir();
// Root of the source tree.
QString sourceDir();
// A fresh temporary folder that lives as long as the returned object.
QTemporaryDir* makeTempDir(QObject* owner = nullptr);
// Writes bytes to a file, creating its folder; returns false on failure.
bool writeFile(const QString& path, const QByteArray& data);
// Reads a whole file; empty when it cannot be read.
QByteArray readFile(const QString& path);
// The file's modification time as an HTTP date, as a server sends it in Last-Modified.
QString httpDateOf(const QString& path);
} // namespace TestSupport
