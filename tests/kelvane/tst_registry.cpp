/*
 * Checks the registry-backed settings class against a simulated machine kept as JSON in a per-test
 * temporary folder. Before each test, init points WINSIM_MACHINE at a new file and writes an empty
 * object into it. Each test writes through one RegistrySettings and reads back through the same
 * object or a second one on the same key. Together they cover default values addressed by ".",
 * case-insensitive names, recursive listing and removal, refused writes, and typed values.
 */
#include "Machine.h"
#include "RegistrySettings.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using WinSim::RegistrySettings;

// The native-format settings semantics the association library relies on.
class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Resetting deletes the previous QTemporaryDir, which removes its folder, so no machine
        // file carries over between tests.
        dir.reset(new QTemporaryDir);
        qputenv("WINSIM_MACHINE", dir->filePath(QStringLiteral("machine.json")).toUtf8());
        QVERIFY(WinSim::Machine::write(QJsonObject()));
    }

    void dotAddressesTheDefaultValue()
    {
        RegistrySettings settings(QStringLiteral("HKEY_CLASSES_ROOT\\File7z\\"));
        // The name "." addresses the key's default value.
        settings.setValue(QStringLiteral("."), QStringLiteral("压缩包"));
        settings.setValue(QStringLiteral("shell/open/command/."), QStringLiteral("cmd"));
        RegistrySettings again(QStringLiteral("HKEY_CLASSES_ROOT\\File7z\\"));
        // The default value written as "." reads back under the name "Default".
        QCOMPARE(again.value(QStringLiteral("Default")).toString(), QStringLiteral("压缩包"));
        // A trailing "." after a backslash-separated subpath reads that subkey's default value.
        QCOMPARE(again.value(QStringLiteral("shell\\open\\command\\.")).toString(), QStringLiteral("cmd"));
        RegistrySettings command(QStringLiteral("HKEY_CLASSES_ROOT\\File7z\\shell\\open\\command"));
        // Seen from the subkey itself, the default value is listed as the child key ".".
        QCOMPARE(command.childKeys(), QStringList {QStringLiteral(".")});
    }

    void allKeysListsValuesOfEverySubkey()
    {
        RegistrySettings settings(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Classes\\.zip\\"));
        QVERIFY(settings.allKeys().isEmpty());
        settings.setValue(QStringLiteral("."), QStringLiteral("File7z"));
        settings.beginGroup(QStringLiteral("OpenWithProgids"));
        // A value holding an empty string still counts as a key.
        settings.setValue(QStringLiteral("Other.zip"), QString());
        settings.endGroup();
        QStringList keys = settings.allKeys();
        // Sorted, so the comparison does not depend on the order allKeys returns.
        keys.sort();
        // Values in subkeys are listed with "/" between the group and the name.
        QCOMPARE(keys, (QStringList {QStringLiteral("."), QStringLiteral("OpenWithProgids/Other.zip")}));
        QCOMPARE(settings.childGroups(), QStringList {QStringLiteral("OpenWithProgids")});
    }

    void namesIgnoreCase()
    {
        RegistrySettings settings(QStringLiteral("HKEY_CLASSES_ROOT\\.ZIP\\"));
        settings.setValue(QStringLiteral("Content Type"), QStringLiteral("application/zip"));
        // A lower-case root with no trailing backslash still reaches the key written as
        // "HKEY_CLASSES_ROOT\\.ZIP\\".
        RegistrySettings lower(QStringLiteral("hkey_classes_root\\.zip"));
        QCOMPARE(lower.value(QStringLiteral("content type")).toString(), QStringLiteral("application/zip"));
    }

    void removeDeletesValueAndSubkey()
    {
        RegistrySettings settings(QStringLiteral("HKEY_CLASSES_ROOT\\.zip\\"));
        settings.setValue(QStringLiteral("OpenWithProgids/Other.zip"), QString());
        // Places a value beneath Other.zip, so it exists both as a value name and as a subkey.
        settings.setValue(QStringLiteral("OpenWithProgids/Other.zip/x"), QStringLiteral("deep"));
        settings.setValue(QStringLiteral("Keep"), QStringLiteral("1"));
        // Removing the name drops the value and the whole subkey beneath it, but leaves "Keep".
        settings.remove(QStringLiteral("OpenWithProgids/Other.zip"));
        QCOMPARE(settings.allKeys(), QStringList {QStringLiteral("Keep")});
    }

    void refusedWriteSetsAccessError()
    {
        // Injected failure code 5 on writes under this root must surface as AccessError.
        QVERIFY(WinSim::Machine::setFailure(QStringLiteral("RegWrite:HKEY_CLASSES_ROOT"), 5));
        RegistrySettings refused(QStringLiteral("HKEY_CLASSES_ROOT\\File7z\\"));
        refused.setValue(QStringLiteral("."), QStringLiteral("x"));
        QCOMPARE(refused.status(), QSettings::AccessError);
        // The refused write stores nothing.
        QVERIFY(refused.allKeys().isEmpty());
        // The failure is scoped to HKEY_CLASSES_ROOT, so writes under HKEY_CURRENT_USER still
        // succeed.
        RegistrySettings other(QStringLiteral("HKEY_CURRENT_USER\\Software\\x\\"));
        other.setValue(QStringLiteral("."), QStringLiteral("x"));
        QCOMPARE(other.status(), QSettings::NoError);
    }

    void valuesKeepTheirType()
    {
        RegistrySettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Tevrano\\"));
        settings.setValue(QStringLiteral("count"), 7);
        settings.setValue(QStringLiteral("list"), QStringList {QStringLiteral("a"), QStringLiteral("b")});
        // An int stays an int when read back, rather than coming back as a string.
        QCOMPARE(settings.value(QStringLiteral("count")).type(), QVariant::Int);
        QCOMPARE(settings.value(QStringLiteral("count")).toInt(), 7);
        QCOMPARE(settings.value(QStringLiteral("list")).toStringList(), (QStringList {"a", "b"}));
        // A missing name yields the default passed to value().
        QCOMPARE(settings.value(QStringLiteral("missing"), QStringLiteral("dflt")).toString(), QStringLiteral("dflt"));
    }

private:
    QScopedPointer<QTemporaryDir> dir;
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
