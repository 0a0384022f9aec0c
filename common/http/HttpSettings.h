#pragma once

#include <QString>

// The settings of the HTTP layer and the driver service requests, read from the programs' configuration file:
// outside addresses and credentials are never built in.
class HttpSettings
{
public:
    // Extra trusted CA (PEM) for https transfers; empty: the system's authorities only.
    static QString caFile();
    // Base of the driver service's API, ending in "/" ("api/Tevrano/query" and the like are appended).
    static QString driverApiBase();
    // Scheme, host and port of the second API host (update report).
    static QString updateApiBase();
    // The update report's credential header.
    static QString updateCredentialName();
    static QString updateCredentialValue();
    // The maker's file host (host name only).
    static QString fileHost();
    // Whole-transfer limit of the driver query, in seconds.
    static int driverQueryTimeout();
};
