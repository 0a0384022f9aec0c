#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Starts the stand-in outside services (build/bin/services/tevrano_services.py) for one test: free ports on
// their loopback addresses, a test CA and server certificate, the test's NSS database, and a settings file
// (TEVRANO_CONFIG) that points the programs at them. Everything goes away with the object.
class TestServices
{
public:
    // A stall or hold fault's "seconds" for a hold that lasts until the test lets it go (releaseStalls, clearFaults):
    // beyond every wait, so that no outcome depends on when a hold would end by itself.
    static constexpr int HeldSeconds = 3600;

    struct Options
    {
        // Sets HOME to a folder of the test and trusts the test CA in $HOME/.pki/nssdb (for WebEngine).
        bool nssDatabase = true;
        // Writes the settings file and points TEVRANO_CONFIG at it.
        bool writeConfig = true;
        // Leaves the CA out of the settings file (to show that an unknown CA is refused).
        bool trustCa = true;
    };

    TestServices();
    ~TestServices();

    bool start();
    bool start(const Options& options);
    void stop();
    QString errorString() const { return m_error; }

    // "http://127.0.0.21:40123" for a service name (driverapi, updateapi, filehost, control, ...).
    QString url(const QString& service) const;
    QString host(const QString& service) const;
    QStringList serviceNames() const;

    QString caFile() const;
    QString configPath() const;
    // Files put here are served by the file host under /files/.
    QString filesDir() const;
    QString logPath() const;
    QString homeDir() const;
    QString updateCredentialName() const;
    QString updateCredentialValue() const;

    // Adds or replaces settings and rewrites the settings file.
    bool setConfigValue(const QString& key, const QJsonValue& value);

    // Fault switches: {"service": "filehost", "path": "/files/a.bin", "kind": "drop", "after": 1000, "times": 1}.
    bool addFault(const QJsonObject& fault);
    bool clearFaults();
    // Lets every stalled or held response go.
    bool releaseStalls();

    // The requests so far in the order they came, optionally only one service's and one path's. (The log has
    // them as their answers ended: one the client gave up on may end after the client's next request.)
    QList<QJsonObject> requests(const QString& service = QString(), const QString& path = QString()) const;
    // Connections to a service that ended before any request, as when the client refuses the server's
    // certificate or host name.
    int connectionsWithoutRequest(const QString& service) const;

private:
    bool command(const QJsonObject& cmd);
    bool writeConfigFile();
    bool makeNssDatabase();

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QJsonObject m_services;
    QJsonObject m_config;
    QString m_error;
    Options m_options;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
    bool m_homeChanged = false;
    bool m_configChanged = false;
};
