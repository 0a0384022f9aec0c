#pragma once

#include <QString>

class QCommonMethod
{
public:
    // Opens the maker's page for "home", "tutorial" or "chatwithus" (other keys are ignored). Here the request
    // is recorded in the simulated machine's journal instead of reaching the maker's site.
    static void openUrl(const QString& key, const QString& param);
};
