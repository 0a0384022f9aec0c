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

// The bound of a wait for something bound to happen (a signal, a page, a process): long enough that only a
// hang reaches it on a loaded machine, times the suite's time scale (TEVRANO_TIME_SCALE, 3 in the sanitizer
// build, where instrumented code runs slower). Outcomes are decided by what happens, never by this bound.
int waitMs();
// A bound of the test's own (a wait that is longer by design, or a pause that only lets more happen), scaled
// the same way.
int scaledMs(int ms);
// The file's modification time as an HTTP date, as a server sends it in Last-Modified.
QString httpDateOf(const QString& path);
// True once this process runs the browser engine: its start makes the engine's input-output thread at once, and
// nothing else in a test process bears that thread's name.
bool browserEngineStarted();
} // namespace TestSupport
