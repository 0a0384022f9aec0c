/*
 * Declares a static-only holder of the product key and of the folders init derives from it. Its
 * private constructor keeps any instance from being made, although the class derives QObject.
 */
#pragma once

#include <QObject>
#include <QString>

// The product id and the folders derived from it; filled once at start-up, then only read.
class QGlobal : public QObject
{
    Q_OBJECT

public:
    // Must run before any getter; calling it again recomputes every path from the new key.
    static void init(const QString& productKey);

    static QString appDataPath();
    static QString productKey();
    static QString appDirPath();
    static QString imgPath();
    static QString downloadPath();
    static QString userDataPath();
    static QString pelmarDynamicPath();
    static QString pelmarStaticPath();
    static QString qoravelDynamicPath();
    static QString qoravelStaticPath();

private:
    QGlobal() = default;

    static QString m_productKey;
    static QString m_appDataPath;
    static QString m_imgPath;
    static QString m_userDataPath;
    static QString m_downloadPath;
    static QString m_pelmarDynamicPath;
    static QString m_pelmarStaticPath;
    static QString m_qoravelDynamicPath;
    static QString m_qoravelStaticPath;
    static QString m_appDirPath;
};
