#pragma once

#include <QObject>

// Each test class of the executable, run in turn by main().
QObject* createUtilitiesTest();
QObject* createJsonTest();
QObject* createLogSettingsTest();
QObject* createIdentityTest();
QObject* createScaleTest();
QObject* createStyleTest();
QObject* createWorkersTest();
QObject* createDatabaseTest();
QObject* createCrashTest();
QObject* createAppTaskTest();
